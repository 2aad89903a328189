import { describe, expect, it } from 'vitest';
import {
  clickSelect,
  draggedPages,
  dragText,
  dropPositionAt,
  initialSplitChoice,
  partPages,
  readCropNumbers,
  reorderForDrop,
  splitModeOf,
  toggleSelect,
  type PageSelection,
} from './page-rules';

const sel = (pages: number[], anchor: number | null): PageSelection => ({ pages, anchor });

describe('selecting rows', () => {
  it.each([
    ['a plain click selects the page alone', sel([1, 4], 1), 3, {}, sel([3], 3)],
    ['Shift from anchor 2 to page 5 selects 2 to 5', sel([2], 2), 5, { shift: true }, sel([2, 3, 4, 5], 2)],
    ['Shift upwards selects the range below the anchor', sel([5], 5), 2, { shift: true }, sel([2, 3, 4, 5], 5)],
    ['Shift with Command adds the range', sel([0, 2], 2), 5, { shift: true, mod: true }, sel([0, 2, 3, 4, 5], 2)],
    ['Shift without an anchor is a plain click', sel([], null), 3, { shift: true }, sel([3], 3)],
    ['Command adds a page and makes it the anchor', sel([1], 1), 4, { mod: true }, sel([1, 4], 4)],
    ['Command on a selected page removes it, anchor moves there', sel([1, 4], 1), 4, { mod: true }, sel([1], 4)],
  ])('%s', (_, before, index, keys, after) => {
    expect(clickSelect(before, index, { shift: false, mod: false, ...keys })).toEqual(after);
  });

  it('the check box toggles its page and makes it the anchor', () => {
    expect(toggleSelect(sel([3], 3), 1)).toEqual(sel([1, 3], 1));
    expect(toggleSelect(sel([1, 3], 1), 3)).toEqual(sel([1], 3));
  });
});

describe('dragging rows', () => {
  it('drags the selection from a selected row, else that row alone, as 1-based text', () => {
    expect(draggedPages(sel([1, 3], 1), 3)).toEqual([1, 3]);
    expect(draggedPages(sel([1, 3], 1), 2)).toEqual([2]);
    expect(dragText([1, 3])).toBe('2,4');
  });

  it('drops before a row in its upper half and after it in its lower half', () => {
    expect(dropPositionAt(2, 10, 40)).toBe(2);
    expect(dropPositionAt(2, 20, 40)).toBe(3);
  });

  it.each([
    ['pages 1 and 3 onto the top of row 0', [1, 3], 0, [1, 3, 0, 2, 4], [0, 1]],
    ['page 0 past the last page', [0], 5, [1, 2, 3, 4, 0], [4]],
    ['pages 0 and 4 into the middle', [0, 4], 3, [1, 2, 0, 4, 3], [2, 3]],
    ['page 4 onto the top of row 1', [4], 1, [0, 4, 1, 2, 3], [1]],
  ])('%s', (_, dragged, position, newOrder, moved) => {
    expect(reorderForDrop(5, dragged, position)).toEqual({
      newOrder,
      selection: { pages: moved, anchor: moved[0] },
    });
  });

  it('sends nothing when the pages land where they were', () => {
    expect(reorderForDrop(5, [1], 1)).toBeNull();
    expect(reorderForDrop(5, [1], 2)).toBeNull();
    expect(reorderForDrop(5, [1, 2], 3)).toBeNull();
  });
});

describe('crop by numbers', () => {
  it.each([
    ['10,10,400,500', { kind: 'ok', rect: [10, 10, 400, 500] }],
    [' 10 , 10.5 , 400 , 500 ', { kind: 'ok', rect: [10, 10.5, 400, 500] }],
    ['10,10,400', { kind: 'notFourNumbers' }],
    ['10,10,400,500,600', { kind: 'notFourNumbers' }],
    ['10,,400,500', { kind: 'notFourNumbers' }],
    ['10,ten,400,500', { kind: 'notFourNumbers' }],
    ['10 10 400 500', { kind: 'notFourNumbers' }],
    // Inverted or flat boxes would crop the page away.
    ['400,10,10,500', { kind: 'emptyBox' }],
    ['10,500,400,10', { kind: 'emptyBox' }],
    ['10,10,400,10', { kind: 'emptyBox' }],
    ['10,10,10.5,500', { kind: 'emptyBox' }],
  ])('%j reads as %j', (text, expected) => {
    expect(readCropNumbers(text)).toEqual(expected);
  });
});

describe('split dialog', () => {
  it('opens on "at pages" only when the selection holds a page other than the first', () => {
    expect(initialSplitChoice([])).toBe('everyN');
    expect(initialSplitChoice([0])).toBe('everyN');
    expect(initialSplitChoice([0, 3])).toBe('atPages');
  });

  it.each([
    ['2', 2],
    ['2.9', 2],
    ['', 0],
    ['-3', 0],
    ['abc', 0],
  ])('pages per file %j plans with n %d', (perFile, n) => {
    expect(splitModeOf('everyN', { perFile, ranges: '', selected: [] })).toEqual({ kind: 'everyN', n });
  });

  it('sends the ranges as typed and the selection as the starts', () => {
    const inputs = { perFile: '1', ranges: ' 1-3; 5 ', selected: [2, 4] };
    expect(splitModeOf('ranges', inputs)).toEqual({ kind: 'ranges', spec: ' 1-3; 5 ' });
    expect(splitModeOf('atPages', inputs)).toEqual({ kind: 'atPages', starts: [2, 4] });
  });

  it.each([
    [[0, 1, 2], '1–3'],
    [[4], '5'],
    [[2, 1, 0], '3, 2, 1'],
    [[0, 2], '1, 3'],
  ])('part %j shows as %s', (part, text) => {
    expect(partPages(part)).toBe(text);
  });
});
