import { describe, expect, it } from 'vitest';
import { rowAt, rowStarts, scrollBehaviour, visibleRange } from './virtual-list';

describe('the rows of a long list', () => {
  const starts = rowStarts([100, 50, 200, 100]); // tops 0, 100, 150, 350; height 450

  it.each([
    [0, 0],
    [99.5, 0],
    [100, 1],
    [349, 2],
    [350, 3],
    [449, 3],
    [10_000, 3],
    [-5, 0],
  ])('offset %d lies in row %d', (y, row) => {
    expect(rowAt(starts, y)).toBe(row);
  });

  it.each([
    // top, height, margin -> start, end, before, after
    [0, 120, 0, { start: 0, end: 2, before: 0, after: 300 }],
    [160, 100, 0, { start: 2, end: 3, before: 150, after: 100 }],
    [160, 100, 60, { start: 1, end: 3, before: 100, after: 100 }],
    [400, 300, 0, { start: 3, end: 4, before: 350, after: 0 }],
  ])('a viewport at %d, %d high, margin %d builds only the rows it reaches', (top, height, margin, range) => {
    const got = visibleRange(starts, top, height, margin);
    expect(got).toEqual(range);
    // The spacers and the built rows always add up to the list's real height.
    expect(got.before + (starts[got.end] - starts[got.start]) + got.after).toBe(450);
  });

  it('builds a handful of rows of 2,000 wherever the viewport is', () => {
    const many = rowStarts(new Array(2000).fill(1072));
    for (const top of [0, 1_000_000, many[2000] - 800]) {
      const { start, end } = visibleRange(many, top, 800, 800);
      expect(end - start).toBeLessThanOrEqual(4);
      expect(many[start]).toBeLessThanOrEqual(top);
      expect(many[end]).toBeGreaterThanOrEqual(Math.min(top + 800, many[2000]));
    }
  });

  it('has nothing to build for an empty list', () => {
    expect(visibleRange(rowStarts([]), 0, 500, 100)).toEqual({ start: 0, end: 0, before: 0, after: 0 });
  });
});

describe('a jump through the list', () => {
  // A find that lands a thousand pages on jumps there at once, so that the
  // pages on the way do not ask for their pixels before the one found.
  it.each([
    [0, 500, 800, 'smooth'],
    [5_000, 2_600, 800, 'smooth'],
    [0, 2_401, 800, 'auto'],
    [1_900_000, 0, 800, 'auto'],
  ])('from %d to %d in a viewport %d high moves %s', (from, to, height, behaviour) => {
    expect(scrollBehaviour(from, to, height)).toBe(behaviour);
  });
});
