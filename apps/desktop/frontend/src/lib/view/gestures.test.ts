import { describe, expect, it } from 'vitest';
import type { Rect } from '../bridge/types';
import { defaultSignatureBox, finishDrag, rectToBox, spanRect, toPagePoint, type Point } from './gestures';

// A letter page (612 × 792 pt). Layout pixels run right and down from the page
// box's top-left corner; page points run right and up from its bottom-left.
const W = 612;
const H = 792;
const ZOOM_100 = 96 / 72; // layout pixels per point at 100 %

function expectRect(actual: Rect, expected: Rect) {
  actual.forEach((value, i) => expect(value, `rect[${i}] of ${actual}`).toBeCloseTo(expected[i], 6));
}

describe('toPagePoint', () => {
  it.each([
    { at: 'top-left corner', px: [0, 0], pxPerPt: 1, pt: [0, H] },
    { at: 'bottom-left corner', px: [0, H], pxPerPt: 1, pt: [0, 0] },
    { at: 'bottom-right corner', px: [W, H], pxPerPt: 1, pt: [W, 0] },
    { at: '100 pt in, 100 pt down', px: [100, 100], pxPerPt: 1, pt: [100, H - 100] },
    { at: 'the same spot at 200 %', px: [200, 200], pxPerPt: 2, pt: [100, H - 100] },
    { at: 'the same spot at 25 %', px: [25, 25], pxPerPt: 0.25, pt: [100, H - 100] },
    { at: 'the page centre at 100 %', px: [408, 528], pxPerPt: ZOOM_100, pt: [306, 396] },
    { at: 'the bottom-right corner at 100 %', px: [816, 1056], pxPerPt: ZOOM_100, pt: [W, 0] },
  ])('$at', ({ px, pxPerPt, pt }) => {
    const point = toPagePoint(px[0], px[1], pxPerPt, H);
    expect(point.x).toBeCloseTo(pt[0], 6);
    expect(point.y).toBeCloseTo(pt[1], 6);
  });

  it('is undone by rectToBox at any zoom', () => {
    const rect: Rect = [72, 144, 360, 504];
    for (const pxPerPt of [0.25, 1, ZOOM_100, 4]) {
      const box = rectToBox(rect, pxPerPt, H);
      // The box's top-left corner is the rectangle's left and top edges.
      const topLeft = toPagePoint(box.left, box.top, pxPerPt, H);
      const bottomRight = toPagePoint(box.left + box.width, box.top + box.height, pxPerPt, H);
      expectRect(spanRect(topLeft, bottomRight), rect);
      expect(topLeft.y).toBeCloseTo(504, 6);
    }
  });
});

describe('a dragged rectangle', () => {
  const corners: Record<string, Point> = {
    topLeft: { x: 72, y: 504 },
    topRight: { x: 360, y: 504 },
    bottomLeft: { x: 72, y: 144 },
    bottomRight: { x: 360, y: 144 },
  };

  it.each([
    ['top-left', 'bottom-right', 'topLeft', 'bottomRight'],
    ['bottom-right', 'top-left', 'bottomRight', 'topLeft'],
    ['top-right', 'bottom-left', 'topRight', 'bottomLeft'],
    ['bottom-left', 'top-right', 'bottomLeft', 'topRight'],
  ])('from %s to %s crops the same box', (_from, _to, start, current) => {
    const outcome = finishDrag({
      tool: 'crop',
      start: corners[start],
      current: corners[current],
      widthPt: W,
      heightPt: H,
      color: null,
      fieldPicked: false,
    });
    expect(outcome).toEqual({ kind: 'cropArea', rect: [72, 144, 360, 504] });
  });

  it('from screen pixels, drawn upwards and to the left at 100 %, is the box in page points', () => {
    // Pressed 360 pt in and 648 pt down (y 144), released 72 pt in and 288 pt down (y 504).
    const start = toPagePoint(360 * ZOOM_100, 648 * ZOOM_100, ZOOM_100, H);
    const current = toPagePoint(72 * ZOOM_100, 288 * ZOOM_100, ZOOM_100, H);
    const outcome = finishDrag({ tool: 'crop', start, current, widthPt: W, heightPt: H, color: null, fieldPicked: false });
    expect(outcome.kind).toBe('cropArea');
    if (outcome.kind === 'cropArea') expectRect(outcome.rect, [72, 144, 360, 504]);
  });

  it.each([
    ['2 points wide', { x: 74, y: 504 }],
    ['2 points tall', { x: 360, y: 146 }],
  ])('only %s is no crop', (_what, current) => {
    const start = { x: 72, y: 144 };
    const outcome = finishDrag({ tool: 'crop', start, current, widthPt: W, heightPt: H, color: null, fieldPicked: false });
    expect(outcome).toEqual({ kind: 'none' });
  });
});

describe('a signature tap', () => {
  it.each([
    { at: 'the middle', tap: { x: 306, y: 396 }, page: [W, H], box: [216, 366, 396, 426] },
    { at: 'the top-right corner', tap: { x: 605, y: 790 }, page: [W, H], box: [432, 732, 612, 792] },
    { at: 'the bottom-left corner', tap: { x: 3, y: 1 }, page: [W, H], box: [0, 0, 180, 60] },
    { at: 'the top-right corner of a narrow page', tap: { x: 145, y: 195 }, page: [150, 200], box: [0, 140, 150, 200] },
    { at: 'a page smaller than the box', tap: { x: 50, y: 20 }, page: [100, 40], box: [0, 0, 100, 40] },
  ])('at $at places a box inside the page', ({ tap, page, box }) => {
    expectRect(defaultSignatureBox(tap, page[0], page[1]), box as Rect);
    const outcome = finishDrag({
      tool: 'signature',
      start: tap,
      current: tap,
      widthPt: page[0],
      heightPt: page[1],
      color: null,
      fieldPicked: false,
    });
    expect(outcome.kind).toBe('placeSignature');
    if (outcome.kind === 'placeSignature') expectRect(outcome.rect, box as Rect);
  });
});

describe('a form field tap', () => {
  it.each([
    { tool: 'addTextField', fieldKind: 'text', size: [160, 22] },
    { tool: 'addCheckbox', fieldKind: 'checkbox', size: [14, 14] },
  ])('with $tool puts the new field below and right of the press', ({ tool, fieldKind, size }) => {
    // A press 150 layout pixels in and 300 down at 100 %: the page point (112.5, 567).
    const press = toPagePoint(150, 300, ZOOM_100, H);
    const outcome = finishDrag({
      tool,
      start: press,
      current: press,
      widthPt: W,
      heightPt: H,
      color: null,
      fieldPicked: false,
    });
    expect(outcome.kind).toBe('createField');
    if (outcome.kind !== 'createField') return;
    expect(outcome.fieldKind).toBe(fieldKind);
    expectRect(outcome.rect, [112.5, 567 - size[1], 112.5 + size[0], 567]);
    // On screen the field's box starts at the press and grows down the page.
    const box = rectToBox(outcome.rect, ZOOM_100, H);
    expect(box.left).toBeCloseTo(150, 6);
    expect(box.top).toBeCloseTo(300, 6);
    expect(box.height).toBeCloseTo(size[1] * ZOOM_100, 6);
  });
});
