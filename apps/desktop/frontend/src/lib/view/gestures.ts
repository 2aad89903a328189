// What a pointer gesture on a page means for the active tool, in page points
// (origin bottom-left, y upwards). The page view records the points; these
// functions decide what the gesture comes to.
import type { Rect } from '../bridge/types';

export interface Point {
  x: number;
  y: number;
}

export const TAP_TOOLS = ['select', 'erase', 'note', 'editText'] as const;
export const MOVE_TOOLS = ['moveText', 'moveImage'] as const;
export const AREA_TOOLS = ['redact', 'addTextField', 'addCheckbox', 'signature', 'crop', 'rectangle', 'ellipse'] as const;
/** Screen distance in layout pixels up to which a press and release is a tap. */
export const TAP_SLOP = 10;

export function isTapTool(tool: string): boolean {
  return (TAP_TOOLS as readonly string[]).includes(tool);
}

export function isMoveTool(tool: string): boolean {
  return (MOVE_TOOLS as readonly string[]).includes(tool);
}

export function isAreaTool(tool: string): boolean {
  return (AREA_TOOLS as readonly string[]).includes(tool);
}

/** A pointer position relative to the page box, in page points. */
export function toPagePoint(offsetX: number, offsetY: number, pxPerPt: number, heightPt: number): Point {
  return { x: offsetX / pxPerPt, y: heightPt - offsetY / pxPerPt };
}

/** The box of a page rectangle on the page, in layout pixels. */
export function rectToBox(rect: Rect, pxPerPt: number, heightPt: number) {
  const [x0, y0, x1, y1] = rect;
  return { left: x0 * pxPerPt, top: (heightPt - y1) * pxPerPt, width: (x1 - x0) * pxPerPt, height: (y1 - y0) * pxPerPt };
}

export function spanRect(a: Point, b: Point): Rect {
  return [Math.min(a.x, b.x), Math.min(a.y, b.y), Math.max(a.x, b.x), Math.max(a.y, b.y)];
}

/** With Shift held, a move keeps to its dominant axis. */
export function constrainToAxis(start: Point, current: Point): Point {
  const dx = current.x - start.x;
  const dy = current.y - start.y;
  return Math.abs(dx) >= Math.abs(dy) ? { x: current.x, y: start.y } : { x: start.x, y: current.y };
}

/** A signature box of at most 180 × 60 points centred on a tap, kept inside the page. */
export function defaultSignatureBox(at: Point, widthPt: number, heightPt: number): Rect {
  const w = Math.min(180, widthPt);
  const h = Math.min(60, heightPt);
  const x0 = Math.min(Math.max(at.x - w / 2, 0), widthPt - w);
  const y0 = Math.min(Math.max(at.y - h / 2, 0), heightPt - h);
  return [x0, y0, x0 + w, y0 + h];
}

/** A new field's rectangle with its top-left corner at the press. */
export function defaultFieldRect(at: Point, kind: 'text' | 'checkbox'): Rect {
  const [w, h] = kind === 'text' ? [160, 22] : [14, 14];
  return [at.x, at.y - h, at.x + w, at.y];
}

export interface AnnotationRecord {
  rect: Rect;
  color: unknown;
  opacity: number;
  annotation: Record<string, unknown>;
}

export type DragOutcome =
  | { kind: 'none' }
  | { kind: 'placeSignature'; rect: Rect }
  | { kind: 'deselectField' }
  | { kind: 'createField'; rect: Rect; fieldKind: 'text' | 'checkbox'; tapped: boolean }
  | { kind: 'redact'; rect: Rect }
  | { kind: 'cropArea'; rect: Rect }
  | { kind: 'annotation'; record: AnnotationRecord };

/** What releasing a drag (not a move, a tap or an ink stroke) comes to. */
export function finishDrag(options: {
  tool: string;
  start: Point;
  current: Point;
  widthPt: number;
  heightPt: number;
  color: unknown;
  /** A tap with a field tool then lets go of the picked field rather than make one. */
  fieldPicked?: boolean;
}): DragOutcome {
  const { tool, start, current, color } = options;
  const rect = spanRect(start, current);
  const w = rect[2] - rect[0];
  const h = rect[3] - rect[1];
  const moved = Math.hypot(w, h) > 3;
  const boxed = w > 2 && h > 2;
  const fieldKind = tool === 'addCheckbox' ? 'checkbox' : 'text';
  if (tool === 'signature' && !boxed && !moved) {
    return { kind: 'placeSignature', rect: defaultSignatureBox(start, options.widthPt, options.heightPt) };
  }
  if ((tool === 'addTextField' || tool === 'addCheckbox') && !boxed && !moved) {
    return options.fieldPicked
      ? { kind: 'deselectField' }
      : { kind: 'createField', rect: defaultFieldRect(start, fieldKind), fieldKind, tapped: true };
  }
  if (!(isAreaTool(tool) ? boxed : moved)) return { kind: 'none' };
  switch (tool) {
    case 'redact':
      return { kind: 'redact', rect };
    case 'addTextField':
    case 'addCheckbox':
      return { kind: 'createField', rect, fieldKind, tapped: false };
    case 'signature':
      return { kind: 'placeSignature', rect };
    case 'crop':
      return { kind: 'cropArea', rect };
    case 'rectangle':
    case 'ellipse':
      return {
        kind: 'annotation',
        record: { rect, color, opacity: 1, annotation: { kind: tool === 'rectangle' ? 'square' : 'circle', lineWidth: 2 } },
      };
    default: {
      const kind = tool === 'highlight' ? 'highlight' : tool === 'underline' ? 'underline' : 'strikeOut';
      return {
        kind: 'annotation',
        record: { rect, color, opacity: tool === 'highlight' ? 0.4 : 1, annotation: { kind, quads: [rect] } },
      };
    }
  }
}

/** The record of a finished ink stroke: its bounds grown by 2 points. */
export function inkRecord(points: Point[], color: unknown): AnnotationRecord {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  return {
    rect: [Math.min(...xs) - 2, Math.min(...ys) - 2, Math.max(...xs) + 2, Math.max(...ys) + 2],
    color,
    opacity: 1,
    annotation: { kind: 'ink', strokes: [points.map((p) => [p.x, p.y])] },
  };
}

/** The label beside a move, e.g. "→ 12  ↓ 3 pt". */
export function moveLabel(dx: number, dy: number): string {
  return `${dx >= 0 ? '→' : '←'} ${Math.round(Math.abs(dx))}  ${dy >= 0 ? '↑' : '↓'} ${Math.round(Math.abs(dy))} pt`;
}
