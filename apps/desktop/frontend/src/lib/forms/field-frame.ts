// The field editor's frame: moving and resizing a picked field by dragging or
// with the arrow keys, and what its toolbar offers.
import type { Rect } from '../bridge/types';
import { inkPalette, type Colour } from '../ui/colours';

/** The smallest side a resized field keeps, in points. */
export const MIN_SIDE = 8;
/** Pixels the pointer must travel (across plus down) before a release counts as a drag. */
export const DRAG_SLOP = 2;

/** The frame moved by an offset in points (dy upwards), kept on the page. */
export function movedRect(rect: Rect, dx: number, dy: number, widthPt: number, heightPt: number): Rect {
  const [x0, y0, x1, y1] = rect;
  const mx = Math.min(Math.max(dx, -x0), widthPt - x1);
  const my = Math.min(Math.max(dy, -y0), heightPt - y1);
  return [x0 + mx, y0 + my, x1 + mx, y1 + my];
}

/** The frame resized by its corner by an offset in points (dy upwards), its top-left corner kept. */
export function resizedRect(rect: Rect, dx: number, dy: number, widthPt: number, kind: 'text' | 'checkbox'): Rect {
  const [x0, y0, x1, y1] = rect;
  let width = Math.min(Math.max(x1 - x0 + dx, MIN_SIDE), widthPt - x0);
  let height = Math.min(Math.max(y1 - y0 - dy, MIN_SIDE), y1);
  if (kind === 'checkbox') width = height = Math.max(width, height);
  return [x0, y1 - height, x0 + width, y1];
}

/** A pointer offset in pixels as points, page y upwards. */
export function pointsMoved(dxPx: number, dyPx: number, pxPerPt: number): [number, number] {
  return [dxPx / pxPerPt, -dyPx / pxPerPt];
}

/** The rectangle an arrow key moves the field to (1 point, 10 with Shift), or null for another key. */
export function nudgedRect(rect: Rect, key: string, shift: boolean): Rect | null {
  const step = shift ? 10 : 1;
  const [dx, dy] =
    key === 'ArrowLeft' ? [-step, 0] : key === 'ArrowRight' ? [step, 0] : key === 'ArrowUp' ? [0, step] : key === 'ArrowDown' ? [0, -step] : [0, 0];
  if (dx === 0 && dy === 0) return null;
  return [rect[0] + dx, rect[1] + dy, rect[2] + dx, rect[3] + dy];
}

const SIZES = [8, 9, 10, 11, 12, 14, 16, 18, 20, 24];

/** The sizes offered: Auto (0), the usual ones, and the field's own among them in order. */
export function sizeChoices(current: number | undefined): number[] {
  const sizes = [...SIZES];
  if (current !== undefined && current > 0 && !sizes.includes(current)) {
    sizes.push(current);
    sizes.sort((a, b) => a - b);
  }
  return [0, ...sizes];
}

/** The ink palette's entry for a colour within 0.01 on every component, else the colour itself. */
export function swatchColour(colour: Colour): Colour {
  const entry = inkPalette.find((swatch) => swatch.colour.every((c, i) => Math.abs(c - colour[i]) < 0.01));
  return entry ? entry.colour : colour;
}

/** The toolbar's top: 28 pixels above the frame, or 10 below it when the frame is within 44 pixels of the page's top. */
export function toolbarTop(frameTop: number, frameHeight: number): number {
  return frameTop < 44 ? frameTop + frameHeight + 10 : frameTop - 28;
}
