// What a page shows over its pixels that the features hand it: the form
// fields it lets the user fill and pick, and the links it follows.
import type { Rect } from '../bridge/types';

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
