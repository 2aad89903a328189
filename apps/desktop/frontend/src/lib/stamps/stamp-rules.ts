// What the page-numbers and watermark dialogs compute: the first label, the
// colour, the records they hand over, the logo's size and bytes, and where
// the preview draws its tiles.

// Page numbers ------------------------------------------------------------------

export type NumberingMode = 'pageNumbers' | 'bates';
export type Anchor = 'topLeft' | 'topCenter' | 'topRight' | 'bottomLeft' | 'bottomCenter' | 'bottomRight';
export type StampFont = 'helvetica' | 'helveticaBold' | 'timesRoman' | 'timesBold' | 'courier';

/** The corners and edge middles a number can stand at, with their labels, in the order offered. */
export const ANCHORS: readonly (readonly [Anchor, string])[] = [
  ['topLeft', 'Top left'],
  ['topCenter', 'Top centre'],
  ['topRight', 'Top right'],
  ['bottomLeft', 'Bottom left'],
  ['bottomCenter', 'Bottom centre'],
  ['bottomRight', 'Bottom right'],
];

export interface NumberingFields {
  mode: NumberingMode;
  prefix: string;
  startAt: number;
  digits: number;
  suffix: string;
  anchor: Anchor;
  font: StampFont;
  fontSize: number;
  margin: number;
  /** "#rrggbb" as the colour picker gives it. */
  color: string;
}

export const NUMBERING_START: Readonly<NumberingFields> = {
  mode: 'pageNumbers',
  prefix: '',
  startAt: 1,
  digits: 0,
  suffix: '',
  anchor: 'bottomCenter',
  font: 'helvetica',
  fontSize: 10,
  margin: 24,
  color: '#000000',
};

/**
 * The fields after a switch of tab: each mode brings its own position, size and
 * digits. A Bates number carries no page-number suffix (" of 4"), and a page
 * number no Bates prefix.
 */
export function withMode(fields: NumberingFields, mode: NumberingMode): NumberingFields {
  if (mode === 'bates') return { ...fields, mode, anchor: 'bottomRight', fontSize: 9, digits: 6, margin: 24, suffix: '' };
  return { ...fields, mode, anchor: 'bottomCenter', fontSize: 10, digits: 0, margin: 24, prefix: '' };
}

/** What the first stamped page reads. */
export function firstLabel(fields: Pick<NumberingFields, 'prefix' | 'startAt' | 'digits' | 'suffix'>): string {
  const digits = Number.isFinite(fields.digits) ? Math.max(0, Math.trunc(fields.digits)) : 0;
  return fields.prefix + String(fields.startAt).padStart(digits, '0') + fields.suffix;
}

/** Red, green and blue from 0 to 1 of a hexadecimal colour; black when it does not read. */
export function hexColour(text: string): [number, number, number] {
  let hex = text.trim().replace(/^#/, '');
  if (/^[0-9a-f]{3}$/i.test(hex)) hex = [...hex].map((d) => d + d).join('');
  if (!/^[0-9a-f]{6}$/i.test(hex)) return [0, 0, 0];
  return [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16) / 255) as [number, number, number];
}

export function canNumber(fields: NumberingFields, busy: boolean): boolean {
  return !busy && firstLabel(fields).trim() !== '';
}

/** The keys of "number_pages_cmd" besides the handle: every page, fully opaque. */
export function numberingRecord(fields: NumberingFields): Record<string, unknown> {
  return {
    pages: null,
    prefix: fields.prefix,
    suffix: fields.suffix,
    startAt: fields.startAt,
    digits: fields.digits,
    anchor: fields.anchor,
    margin: fields.margin,
    font: fields.font,
    fontSize: fields.fontSize,
    color: hexColour(fields.color),
    opacity: 1,
  };
}

// Watermark -----------------------------------------------------------------------

export type WatermarkLocation = 'full' | 'top' | 'bottom' | 'top-bottom';

export interface WatermarkLogo {
  base64: string;
  width: number;
  height: number;
  name: string;
}

export interface WatermarkFields {
  text: string;
  location: WatermarkLocation;
  orientationDeg: 45 | 0;
  opacity: number;
  textScale: number;
  density: number;
  logo: WatermarkLogo | null;
}

export const WATERMARK_START: Readonly<WatermarkFields> = {
  text: 'CONFIDENTIAL',
  location: 'full',
  orientationDeg: 45,
  opacity: 0.4,
  textScale: 1,
  density: 0.6,
  logo: null,
};

/** The longer side of a logo is brought down to this many pixels. */
export const LOGO_MAX_SIDE = 512;

export function logoSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, LOGO_MAX_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** Standard base64 of the bytes, turned into text a chunk at a time so a large picture cannot overflow the stack. */
export function bytesToBase64(bytes: Uint8Array | Uint8ClampedArray): string {
  const CHUNK = 32768;
  let text = '';
  for (let at = 0; at < bytes.length; at += CHUNK) {
    text += String.fromCharCode(...bytes.subarray(at, at + CHUNK));
  }
  return btoa(text);
}

export function canApplyWatermark(fields: WatermarkFields, busy: boolean): boolean {
  return !busy && (fields.text.trim() !== '' || fields.logo !== null);
}

/** The record of "apply_watermark_cmd" besides the handle; the logo keys only with a logo. */
export function watermarkRecord(fields: WatermarkFields): Record<string, unknown> {
  const record: Record<string, unknown> = {
    text: fields.text.trim(),
    location: fields.location,
    orientationDeg: fields.orientationDeg,
    opacity: fields.opacity,
    textScale: fields.textScale,
    density: fields.density,
  };
  if (fields.logo) {
    record.logoRgbaBase64 = fields.logo.base64;
    record.logoWidth = fields.logo.width;
    record.logoHeight = fields.logo.height;
  }
  return record;
}

export interface PreviewLayout {
  tileWidth: number;
  tileHeight: number;
  /** Tile centres, band by band, row by row. */
  centres: { x: number; y: number }[];
}

/** Where the preview's tiles go on a canvas of `width` × `height` pixels. */
export function previewLayout(width: number, height: number, location: WatermarkLocation, density: number): PreviewLayout {
  const w = Math.max(40, Math.round(0.16 * (width / 2)));
  const h = Math.max(24, Math.round(w / 2));
  const strip = (edge: number) => ({ x: 0, width, height: edge });
  let bands: { x: number; y: number; width: number; height: number }[];
  if (location === 'top') bands = [{ ...strip(Math.min(h, height)), y: 0 }];
  else if (location === 'bottom') bands = [{ ...strip(Math.min(h, height)), y: height - Math.min(h, height) }];
  else if (location === 'top-bottom') {
    const g = Math.min(h, Math.floor(height / 2));
    bands = [{ ...strip(g), y: 0 }, { ...strip(g), y: height - g }];
  } else bands = [{ x: 0, y: 0, width, height }];
  const d = Math.min(3, Math.max(0.15, density));
  const gx = w / 2 / d;
  const gy = h / 2 / d;
  const sx = w + gx;
  const sy = h + gy;
  const centres: { x: number; y: number }[] = [];
  for (const band of bands) {
    // Whole cells only, the grid centred in its band, as the page gets them:
    // a last column or row rounded up would be cut off at the edge.
    const columns = Math.max(1, Math.floor(band.width / sx));
    const rows = Math.max(1, Math.floor(band.height / sy));
    const x0 = band.x + (band.width - columns * sx) / 2;
    const y0 = band.y + (band.height - rows * sy) / 2;
    for (let r = 0; r < rows; r++) {
      for (let c = 0; c < columns; c++) {
        centres.push({ x: x0 + gx / 2 + c * sx + w / 2, y: y0 + gy / 2 + r * sy + h / 2 });
      }
    }
  }
  return { tileWidth: w, tileHeight: h, centres };
}

/** The preview's text size in a tile: the room left by the logo, the tile's width per character, the scale. */
export function previewTextSize(tileWidth: number, roomHeight: number, characters: number, textScale: number): number {
  return Math.max(10, Math.min(0.7 * roomHeight, (tileWidth / Math.max(1, characters)) * 1.7)) * textScale;
}
