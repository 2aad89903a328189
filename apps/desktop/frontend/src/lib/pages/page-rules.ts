// The rules of the pages panel that do not depend on the page: selecting rows,
// where dragged rows land, reading typed crop numbers and describing a split
// plan. Page indices are 0-based; texts show them 1-based.
import type { Rect } from '../bridge/types';

export interface PageSelection {
  /** Selected page indices, ascending, without repeats. */
  pages: number[];
  anchor: number | null;
}

export const NO_SELECTION: PageSelection = { pages: [], anchor: null };

function sorted(pages: Iterable<number>): number[] {
  return [...new Set(pages)].sort((a, b) => a - b);
}

function span(from: number, to: number): number[] {
  const [low, high] = from <= to ? [from, to] : [to, from];
  return Array.from({ length: high - low + 1 }, (_, i) => low + i);
}

/** Every page of a document of `pageCount` pages, as Mod+A selects them. */
export function selectAll(pageCount: number): PageSelection {
  return pageCount > 0 ? { pages: span(0, pageCount - 1), anchor: 0 } : NO_SELECTION;
}

/** A click on a row's thumbnail, with the modifier keys held. */
export function clickSelect(
  selection: PageSelection,
  index: number,
  keys: { shift: boolean; mod: boolean },
): PageSelection {
  if (keys.shift && selection.anchor !== null) {
    const range = span(selection.anchor, index);
    return { pages: sorted(keys.mod ? [...selection.pages, ...range] : range), anchor: selection.anchor };
  }
  if (keys.mod) return toggleSelect(selection, index);
  return { pages: [index], anchor: index };
}

/** The row's check box: toggles its page, which becomes the anchor. */
export function toggleSelect(selection: PageSelection, index: number): PageSelection {
  const pages = selection.pages.includes(index)
    ? selection.pages.filter((page) => page !== index)
    : sorted([...selection.pages, index]);
  return { pages, anchor: index };
}

/** The pages a drag from row `index` carries: the selection when the row is in it, else the row alone. */
export function draggedPages(selection: PageSelection, index: number): number[] {
  return selection.pages.includes(index) ? [...selection.pages] : [index];
}

/** The plain text a drag carries: the 1-based page numbers joined by ",". */
export function dragText(pages: readonly number[]): string {
  return pages.map((page) => page + 1).join(',');
}

/** Over a row: a drop before it in its upper half, after it in its lower half. */
export function dropPositionAt(index: number, offsetY: number, rowHeight: number): number {
  return offsetY < rowHeight / 2 ? index : index + 1;
}

export interface Reorder {
  newOrder: number[];
  /** The moved pages at their new places, with the anchor on the first. */
  selection: PageSelection;
}

/**
 * Dropping `dragged` (ascending) at `position` (0..pageCount): the other pages
 * keep their order, the dragged ones go in before the first other page at or
 * after the position. Null when nothing moves.
 */
export function reorderForDrop(pageCount: number, dragged: readonly number[], position: number): Reorder | null {
  const moving = new Set(dragged);
  const rest = Array.from({ length: pageCount }, (_, i) => i).filter((page) => !moving.has(page));
  const k = rest.filter((page) => page < position).length;
  const newOrder = [...rest.slice(0, k), ...dragged, ...rest.slice(k)];
  if (newOrder.every((page, i) => page === i)) return null;
  return {
    newOrder,
    selection: { pages: dragged.map((_, i) => k + i), anchor: k },
  };
}

/** Whether deleting `count` pages would leave the document without any. */
export function deleteLeavesNoPage(count: number, pageCount: number): boolean {
  return count >= pageCount;
}

export type CropNumbers =
  | { kind: 'ok'; rect: Rect }
  | { kind: 'notFourNumbers' }
  | { kind: 'emptyBox' };

/** Smallest side of a crop box, in points; the back end keeps nothing smaller either. */
export const MIN_CROP_SIDE = 1;

/**
 * Reads "left,bottom,right,top" as typed. A box whose right edge is not at
 * least a point past its left edge, or whose top is not a point above its
 * bottom, is refused rather than sent: it would crop the page away.
 */
export function readCropNumbers(text: string): CropNumbers {
  const parts = text.split(',').map((part) => part.trim());
  const numbers = parts.map((part) => (part === '' ? Number.NaN : Number(part)));
  if (numbers.length !== 4 || numbers.some((n) => !Number.isFinite(n))) return { kind: 'notFourNumbers' };
  const [left, bottom, right, top] = numbers;
  if (right - left < MIN_CROP_SIDE || top - bottom < MIN_CROP_SIDE) return { kind: 'emptyBox' };
  return { kind: 'ok', rect: [left, bottom, right, top] };
}

export type SplitChoice = 'everyN' | 'ranges' | 'atPages';

export type SplitMode =
  | { kind: 'everyN'; n: number }
  | { kind: 'ranges'; spec: string }
  | { kind: 'atPages'; starts: number[] };

/** The split dialog opens on "at pages" when the selection holds a page other than the first. */
export function initialSplitChoice(selected: readonly number[]): SplitChoice {
  return selected.some((page) => page !== 0) ? 'atPages' : 'everyN';
}

/** The mode record of the dialog's inputs; "pages per file" drops its fraction and is never below 0. */
export function splitModeOf(
  choice: SplitChoice,
  inputs: { perFile: string; ranges: string; selected: readonly number[] },
): SplitMode {
  switch (choice) {
    case 'everyN': {
      const n = Math.floor(Number(inputs.perFile));
      return { kind: 'everyN', n: Number.isFinite(n) && n > 0 ? n : 0 };
    }
    case 'ranges':
      return { kind: 'ranges', spec: inputs.ranges };
    case 'atPages':
      return { kind: 'atPages', starts: [...inputs.selected] };
  }
}

/** The pages of one part as shown: "3–5" for a run of consecutive pages, else "1, 4, 2". */
export function partPages(part: readonly number[]): string {
  const consecutive = part.length > 1 && part.every((page, i) => i === 0 || page === part[i - 1] + 1);
  if (consecutive) return `${part[0] + 1}–${part[part.length - 1] + 1}`;
  return part.map((page) => page + 1).join(', ');
}

/** The 1-based pages of a selection, as the split dialog names them. */
export function pageList(pages: readonly number[]): string {
  return pages.map((page) => page + 1).join(', ');
}
