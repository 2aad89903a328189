// Texts and small rules of the find bar and of find and redact: the count,
// the summaries, the page lists, the terms and the stored box fill.
import type { OutsideContent, RedactCategory, RedactionCandidate } from '../bridge/types';
import { translate } from '../i18n/locale.svelte';
import { readStored, writeStored } from '../storage';

export interface ScanRequest {
  categories: RedactCategory[];
  terms: string[];
  matchCase: boolean;
  wholeWord: boolean;
}

/** The categories in the order the panel lists them, with their check-box labels and row tags. */
export const CATEGORIES: readonly { id: RedactCategory; label: string; tag: string }[] = [
  { id: 'email', label: 'Email addresses', tag: 'Email' },
  { id: 'phone', label: 'Phone numbers', tag: 'Phone' },
  { id: 'ssn', label: 'US Social Security numbers', tag: 'SSN' },
  { id: 'card', label: 'Payment card numbers', tag: 'Card' },
  { id: 'iban', label: 'IBANs', tag: 'IBAN' },
];

/** What each place outside the page text is called in the panel. */
export const OUTSIDE_PLACES: Readonly<Record<OutsideContent['place'], string>> = {
  outline: 'Bookmark',
  info: 'Document properties',
  xmp: 'XMP metadata',
  annotation: 'Comments',
  formField: 'Form fields',
  structure: 'Tag description',
  pageLabel: 'Page label',
  attachmentName: 'Attachment name',
  attachment: 'Attachment content',
  link: 'Link address',
  destination: 'Named destination',
  javascript: 'Script',
  action: 'Action',
  pageData: 'Page data',
};

export function categoryTag(category: RedactionCandidate['category']): string {
  return CATEGORIES.find((entry) => entry.id === category)?.tag ?? 'Word';
}

/** The find bar's count; not looked up. */
export function hitCount(hits: number, active: number, truncated: boolean, busy: boolean, searched: boolean): string {
  if (hits > 0) return `${active + 1} of ${hits}${truncated ? '+' : ''}`;
  if (busy) return '…';
  return searched ? 'No matches' : '';
}

/** How much of the document a running search has gone through, in whole percent (rounded down). */
export function searchedPercent(searched: number, total: number): number {
  return total > 0 ? Math.min(100, Math.floor((searched * 100) / total)) : 0;
}

/** One step through `count` hits from `active`, wrapping around; -1 without hits. */
export function stepHit(active: number, count: number, by: 1 | -1): number {
  if (count === 0) return -1;
  return (((active + by) % count) + count) % count;
}

/** The terms of the panel's text area: its lines, trimmed, without the empty ones. */
export function termsOf(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

/** 1-based pages in ascending order, runs of consecutive pages as "first–last", joined by ", ". */
export function pageRuns(pageIndices: readonly number[]): string {
  const pages = [...new Set(pageIndices)].sort((a, b) => a - b).map((index) => index + 1);
  const runs: string[] = [];
  for (let i = 0; i < pages.length; ) {
    let j = i;
    while (j + 1 < pages.length && pages[j + 1] === pages[j] + 1) j++;
    runs.push(i === j ? `${pages[i]}` : `${pages[i]}–${pages[j]}`);
    i = j + 1;
  }
  return runs.join(', ');
}

export function scanSummary(candidates: readonly { pageIndex: number }[]): string {
  const n = candidates.length;
  if (n === 0) return translate('No matches.');
  const pages = new Set(candidates.map((candidate) => candidate.pageIndex)).size;
  if (n === 1) return translate('1 match on 1 page');
  if (pages === 1) return translate('{n} matches on 1 page', { n });
  return translate('{n} matches on {pages} pages', { n, pages });
}

/** The warning about pages without text, or null when every page has some. */
export function noTextWarning(pagesWithoutText: readonly number[], pageCount: number): string | null {
  const missing = new Set(pagesWithoutText);
  if (missing.size === 0) return null;
  if (missing.size >= pageCount) {
    return translate(
      'This document has no text layer — it is images of pages, so nothing in it can be found. Run OCR first, or draw boxes with the Redact tool.',
    );
  }
  const pages = pageRuns([...missing]);
  if (missing.size === 1) {
    return translate(
      'Page {pages} has no text layer (a scanned image), so nothing on it can be found. Run OCR first, or draw boxes with the Redact tool.',
      { pages },
    );
  }
  return translate(
    'Pages {pages} have no text layer (scanned images), so nothing on them can be found. Run OCR first, or draw boxes with the Redact tool.',
    { pages },
  );
}

export const REDACT_QUESTION =
  "The text is removed from the document, not covered over, and can't be recovered from the saved file. Afterwards the saved file is read back to check that none of it can still be found.";

/**
 * The question before a redaction of `listed` chosen matches, and of the
 * `unlisted` ones past the scan's limit that further passes remove too.
 */
export function redactQuestion(listed: number, unlisted: number): { message: string; title: string; confirmLabel: string } {
  const total = listed + unlisted;
  const question = translate(REDACT_QUESTION);
  return {
    message:
      unlisted > 0
        ? `${question} ${translate('{remaining} of them are not listed; further passes find and remove those too.', { remaining: unlisted })}`
        : question,
    title: redactItems(total, true),
    confirmLabel: redactItems(total),
  };
}

/** "Redact 1 item" or "Redact {n} items", with or without the question mark. */
export function redactItems(n: number, question = false): string {
  if (n === 1) return translate(question ? 'Redact 1 item?' : 'Redact 1 item');
  return translate(question ? 'Redact {n} items?' : 'Redact {n} items', { n });
}

export function redactedItems(n: number): string {
  return n === 1 ? translate('Redacted 1 item.') : translate('Redacted {n} items.', { n });
}

/** The distinct 1-based pages of `areas` in order of first appearance, joined by ", ". */
export function pagesInOrder(areas: readonly { pageIndex: number }[]): string {
  return [...new Set(areas.map((area) => area.pageIndex + 1))].join(', ');
}

// The redaction box's fill -----------------------------------------------------

export type RedactFill = 'white' | 'black';
export const REDACT_FILL_KEY = 'velmora.redactFill';

export function storedFill(): RedactFill {
  return readStored(REDACT_FILL_KEY) === 'black' ? 'black' : 'white';
}

export function storeFill(fill: RedactFill): void {
  writeStored(REDACT_FILL_KEY, fill);
}

export function fillColour(fill: RedactFill): [number, number, number] {
  return fill === 'black' ? [0, 0, 0] : [1, 1, 1];
}
