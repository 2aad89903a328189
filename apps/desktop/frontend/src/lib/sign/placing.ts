// Where a saved signature goes on the page: a drawing fitted into the box the
// user tapped or dragged, keeping its proportions and centred.

import type { Rect } from '../bridge/types';

/** The ink strokes of a drawing fitted into `box` (page space, y upwards) and their bounds grown by 2 points. */
export function fitDrawing(
  strokes: readonly (readonly [number, number])[][],
  aspect: number,
  box: Rect,
): { strokes: [number, number][][]; rect: Rect } {
  const [x0, y0, x1, y1] = box;
  const boxWidth = x1 - x0;
  const boxHeight = y1 - y0;
  let width = boxHeight * aspect;
  let height = boxHeight;
  if (aspect > boxWidth / boxHeight) {
    width = boxWidth;
    height = boxWidth / aspect;
  }
  const left = x0 + (boxWidth - width) / 2;
  const bottom = y0 + (boxHeight - height) / 2;
  const placed = strokes.map((stroke) =>
    stroke.map(([px, py]): [number, number] => [left + px * width, bottom + (1 - py) * height]),
  );
  const xs = placed.flat().map((p) => p[0]);
  const ys = placed.flat().map((p) => p[1]);
  const rect: Rect = [Math.min(...xs) - 2, Math.min(...ys) - 2, Math.max(...xs) + 2, Math.max(...ys) + 2];
  return { strokes: placed, rect };
}
