// Long lists keep only the rows near the screen in the page: the rows' tops are
// known from their heights, so the scroll height stays real (spacers stand in
// for the rows that are not built) and a row is found without measuring.

/** Where each row starts: `starts[i]` is the top of row i, `starts[n]` the list's height. */
export function rowStarts(heights: readonly number[]): Float64Array {
  const starts = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i++) starts[i + 1] = starts[i] + Math.max(0, heights[i]);
  return starts;
}

/** The row that holds the offset `y` (the last row for offsets past the end; 0 for an empty list). */
export function rowAt(starts: Float64Array, y: number): number {
  const count = starts.length - 1;
  if (count <= 0) return 0;
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle] <= y) low = middle;
    else high = middle - 1;
  }
  return low;
}

export interface VisibleRange {
  /** The first row built. */
  start: number;
  /** One past the last row built. */
  end: number;
  /** The height of the rows above `start`. */
  before: number;
  /** The height of the rows from `end` on. */
  after: number;
}

/**
 * The rows to build for a viewport that shows `[top, top + height)`, with
 * `margin` pixels more on each side so that a short scroll finds rows ready.
 */
export function visibleRange(starts: Float64Array, top: number, height: number, margin: number): VisibleRange {
  const count = starts.length - 1;
  const total = count > 0 ? starts[count] : 0;
  if (count <= 0) return { start: 0, end: 0, before: 0, after: 0 };
  const start = rowAt(starts, Math.max(0, top - margin));
  const end = Math.min(count, rowAt(starts, Math.max(0, top + height + margin)) + 1);
  return { start, end, before: starts[start], after: total - starts[end] };
}

/**
 * How a jump from `from` to `to` moves in a viewport `height` high: a few
 * screens glide; a longer one lands at once. Gliding over hundreds of pages
 * takes seconds, builds and drops every page on the way, and each asks for its
 * pixels, so the page jumped to waits behind theirs and shows blank.
 */
export function scrollBehaviour(from: number, to: number, height: number): ScrollBehavior {
  return Math.abs(to - from) > 3 * height ? 'auto' : 'smooth';
}
