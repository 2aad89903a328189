// What a page hands the features and what they hand it: the page a layer lies
// on, the gestures made on it, where the view should turn to, and links.
import type { Rect } from '../bridge/types';
import type { AnnotationRecord } from './gestures';
import { rectToBox } from './gestures';

/** The page a page layer lies on, as the page view shows it. */
export interface PageFrame {
  pageIndex: number;
  widthPt: number;
  heightPt: number;
  /** Layout pixels per page point. */
  scale: number;
  busy: boolean;
  activeTool: string;
  /** The page's pixels, once drawn. */
  canvas: HTMLCanvasElement | null;
}

/** The CSS box of a page rectangle on `page`, grown by `grow` pixels each side. */
export function boxStyle(page: Pick<PageFrame, 'scale' | 'heightPt'>, rect: Rect, grow = 0): string {
  const box = rectToBox(rect, page.scale, page.heightPt);
  return `left:${box.left - grow}px;top:${box.top - grow}px;width:${box.width + 2 * grow}px;height:${box.height + 2 * grow}px`;
}

/** What a gesture on a page comes to, with the tool it was made with; colours are the feature's to add. */
export type PageAction = { page: number; tool: string } & (
  | { kind: 'tap'; x: number; y: number }
  | { kind: 'selectText'; rect: Rect }
  | { kind: 'annotation'; record: AnnotationRecord }
  | { kind: 'move'; x: number; y: number; dx: number; dy: number }
  | { kind: 'placeSignature'; rect: Rect }
  | { kind: 'createField'; rect: Rect; fieldKind: 'text' | 'checkbox'; tapped: boolean }
  | { kind: 'redact'; rect: Rect }
  | { kind: 'cropArea'; rect: Rect }
);

/** A place the document view turns to: the top of `top` on page `pageIndex` (the page's top when null). */
export interface PageFocus {
  pageIndex: number;
  top: number | null;
  /** Tells a second request for the same place from the first. */
  nonce?: number;
}

export interface PageField {
  key: string;
  name: string;
  kind: 'text' | 'checkbox';
  value: string;
  checked: boolean;
  rect: Rect;
  readOnly: boolean;
}

export interface PageLink {
  pageIndex: number;
  rect: Rect;
  label: string;
}
