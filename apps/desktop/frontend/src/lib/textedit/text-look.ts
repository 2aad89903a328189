// How the page's own text is found under a tap and drawn again in an editor
// laid over it: the records the back end lists, the look of each run in web
// fonts, the target an edit works on, where the editor goes on the page, and
// the texts a user sees when an edit is refused. Everything here is plain
// computation; the drawing context and the tile are handed in.
import type { Rect } from '../bridge/types';

export interface TextRunDto {
  index: number;
  text: string;
  rect: Rect;
  isEditable: boolean;
  fontFamily: string;
  bold: boolean;
  italic: boolean;
  serif: boolean;
  monospace: boolean;
  color?: [number, number, number] | null;
  baseline: number;
  drawnSize: number;
}

export interface ParagraphDto {
  index: number;
  text: string;
  pieces: { text: string; runIndex: number }[];
  runIndices: number[];
  rect: Rect;
  left: number;
  firstBaseline: number;
  leading: number;
  width: number;
}

export interface ImagePlacementDto {
  index: number;
  rect: Rect;
}

export interface TextLook {
  family: string;
  weight: 400 | 700;
  italic: boolean;
  sizePt: number;
  color: string;
  sample: { text: string; widthPt: number } | null;
}

export interface TextPiece {
  text: string;
  look: TextLook;
}

export interface EditTarget {
  pageIndex: number;
  kind: 'run' | 'paragraph';
  index: number;
  text: string;
  pieces: TextPiece[];
  look: TextLook;
  left: number;
  firstBaseline: number;
  lineHeight: number;
  width: number;
  mask: Rect;
  clickAt: { x: number; y: number };
}

const SERIF = '"Times New Roman", Times, serif';
const SANS = 'Helvetica, Arial, sans-serif';
const MONO = '"Courier New", Courier, monospace';

/** A PDF font name as a family name: "GillSans-Bold" is "Gill Sans", "ArialMT" is "Arial". */
export function cleanFontName(name: string): string {
  let base = name.split(/[-,]/, 1)[0];
  for (const suffix of ['PSMT', 'PS', 'MT']) {
    if (base.endsWith(suffix)) {
      base = base.slice(0, -suffix.length);
      break;
    }
  }
  return base.replace(/([a-z])([A-Z])/g, '$1 $2').trim();
}

/** The web view's font-family list for a run's font. */
export function fontFamilyList(run: Pick<TextRunDto, 'fontFamily' | 'serif' | 'monospace'>): string {
  const name = run.fontFamily.toLowerCase();
  if (run.monospace || name.startsWith('courier')) return MONO;
  if (name.startsWith('times')) return SERIF;
  if (name.startsWith('helvetica') || name.startsWith('arial')) return SANS;
  const generic = run.serif ? SERIF : SANS;
  const clean = cleanFontName(run.fontFamily);
  if (clean === '' || !/^[A-Za-z0-9 ]+$/.test(clean)) return generic;
  const squeezed = clean.replace(/ /g, '');
  return [`"${clean}"`, ...(squeezed !== clean ? [`"${squeezed}"`] : []), generic].join(', ');
}

/** rgb(R, G, B) of colour components in 0..1, each clamped; black without a colour. */
export function colourText(color: readonly number[] | null | undefined): string {
  const channels = color ?? [0, 0, 0];
  const byte = (c: number) => Math.round(Math.min(1, Math.max(0, c)) * 255);
  return `rgb(${byte(channels[0])}, ${byte(channels[1])}, ${byte(channels[2])})`;
}

export function runLook(run: TextRunDto): TextLook {
  return {
    family: fontFamilyList(run),
    weight: run.bold ? 700 : 400,
    italic: run.italic,
    sizePt: run.drawnSize,
    color: colourText(run.color),
    sample: run.text.trim() === '' ? null : { text: run.text, widthPt: run.rect[2] - run.rect[0] },
  };
}

function holds(rect: Rect, x: number, y: number, slack: number): boolean {
  return x >= rect[0] - slack && x <= rect[2] + slack && y >= rect[1] - slack && y <= rect[3] + slack;
}

const area = (rect: Rect) => (rect[2] - rect[0]) * (rect[3] - rect[1]);

/** How far outside its box a press still hits a run or an image, in points. */
export const HIT_SLACK = 2;

/** The smallest-area entry whose box holds the point with the slack; the earlier one on equal areas. */
export function smallestHit<T extends { rect: Rect }>(list: readonly T[], x: number, y: number): T | null {
  let best: T | null = null;
  for (const entry of list) {
    if (holds(entry.rect, x, y, HIT_SLACK) && (best === null || area(entry.rect) < area(best.rect))) best = entry;
  }
  return best;
}

export type TargetFinding = { kind: 'none' } | { kind: 'notEditable' } | { kind: 'target'; target: EditTarget };

/** What a tap at (x, y) of page `pageIndex` edits, given the page's runs and paragraphs. */
export function pickEditTarget(
  pageIndex: number,
  runs: readonly TextRunDto[],
  paragraphs: readonly ParagraphDto[],
  x: number,
  y: number,
): TargetFinding {
  const run = smallestHit(runs, x, y);
  const paragraph = run
    ? paragraphs.find((p) => p.runIndices.includes(run.index))
    : paragraphs.find((p) => holds(p.rect, x, y, 0));
  const clickAt = { x, y };
  if (paragraph) {
    const looks = new Map<number, TextLook>();
    for (const index of paragraph.runIndices) {
      const source = runs.find((r) => r.index === index);
      if (source) looks.set(index, runLook(source));
    }
    const fallback = run ? runLook(run) : [...looks.values()][0];
    const pieces = paragraph.pieces.map((piece) => ({ text: piece.text, look: looks.get(piece.runIndex) ?? fallback }));
    const [x0, y0, x1, y1] = paragraph.rect;
    return {
      kind: 'target',
      target: {
        pageIndex,
        kind: 'paragraph',
        index: paragraph.index,
        text: paragraph.text,
        pieces,
        look: dominantLook(pieces) ?? fallback ?? runLook(blankRun),
        left: paragraph.left,
        firstBaseline: paragraph.firstBaseline,
        lineHeight: paragraph.leading,
        width: paragraph.width,
        mask: [x0 - 1, y0, Math.max(x1, paragraph.left + paragraph.width) + 1, y1 + 1],
        clickAt,
      },
    };
  }
  if (!run) return { kind: 'none' };
  if (!run.isEditable) return { kind: 'notEditable' };
  const look = runLook(run);
  const [x0, , x1, y1] = run.rect;
  return {
    kind: 'target',
    target: {
      pageIndex,
      kind: 'run',
      index: run.index,
      text: run.text,
      pieces: [{ text: run.text, look }],
      look,
      left: x0,
      firstBaseline: run.baseline,
      lineHeight: 1.25 * run.drawnSize,
      width: x1 - x0,
      mask: [x0 - 1, run.baseline - 0.25 * run.drawnSize, x1 + 1, y1 + 1],
      clickAt,
    },
  };
}

const blankRun: TextRunDto = {
  index: -1,
  text: '',
  rect: [0, 0, 0, 0],
  isEditable: true,
  fontFamily: '',
  bold: false,
  italic: false,
  serif: false,
  monospace: false,
  color: null,
  baseline: 0,
  drawnSize: 12,
};

/** The look that covers the most characters of the pieces; the one met first on a tie. */
export function dominantLook(pieces: readonly TextPiece[]): TextLook | null {
  const counts = new Map<TextLook, number>();
  for (const piece of pieces) counts.set(piece.look, (counts.get(piece.look) ?? 0) + piece.text.length);
  let best: TextLook | null = null;
  for (const [look, count] of counts) if (best === null || count > counts.get(best)!) best = look;
  return best;
}

// Refusals ------------------------------------------------------------------------

export const SUBSET_MESSAGE =
  "Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.";
export const STANDARD_FONT_MESSAGE =
  "Can't use these characters: {chars}. This text is in a standard PDF font, which only covers Western European letters — try different wording.";
export const TOO_LONG_MESSAGE = 'Too long for this line: it would run past the edge of the page. Shorten it.';
export const NO_ROOM_MESSAGE =
  "The paragraph would grow into what's below it, and there's no room on this page to move that down. Shorten it.";
export const NOT_EDITABLE_MESSAGE =
  "This text can't be edited: its font has no character map, which usually means icons or symbols rather than words.";

/**
 * The message a user sees for a refused edit, with the characters it names,
 * or the back end's own text when it is none of the known refusals.
 * `translate` fills the chosen language's text.
 */
export function friendlyEditError(
  message: string,
  translate: (text: string, values?: Record<string, string>) => string = fill,
): string {
  const subset = /no glyph for:?\s*([\s\S]*)$/.exec(message);
  if (subset) return translate(SUBSET_MESSAGE, { chars: subset[1].trim() });
  const standard = /have no character for:?\s*([\s\S]*?)(?:\(without an embedded font[\s\S]*)?$/.exec(message);
  if (standard) return translate(STANDARD_FONT_MESSAGE, { chars: standard[1].trim() });
  if (message.includes('too long for its line')) return translate(TOO_LONG_MESSAGE);
  if (message.includes('no room on this page')) return translate(NO_ROOM_MESSAGE);
  return message;
}

function fill(text: string, values: Record<string, string> = {}): string {
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => values[name] ?? whole);
}

// Reading and pasting -------------------------------------------------------------

/** The editor's rendered text as the text to save: one kind of line break, plain spaces, no trailing breaks; a run is one line. */
export function editorText(rendered: string, kind: EditTarget['kind']): string {
  const text = rendered.replace(/\r\n?/g, '\n').replace(/\u00a0/g, ' ').replace(/\n+$/, '');
  return kind === 'run' ? text.replace(/\n/g, ' ') : text;
}

/** Pasted plain text as typed into the editor: in a run, white space holding a line break becomes one space. */
export function pastedText(text: string, kind: EditTarget['kind']): string {
  return kind === 'run' ? text.replace(/\s*[\r\n]\s*/g, ' ') : text;
}

// Placing the editor --------------------------------------------------------------

export interface FontMetrics {
  ascent: number;
  descent: number;
}

export const FALLBACK_METRICS: FontMetrics = { ascent: 0.9, descent: 0.22 };

/** The canvas font of a look at `sizePx`. */
export function canvasFont(look: TextLook, sizePx: number): string {
  return `${look.italic ? 'italic ' : ''}${look.weight} ${sizePx}px ${look.family}`;
}

type Measuring = Pick<CanvasRenderingContext2D, 'font' | 'measureText'>;

/** Ascent and descent of a look's font as fractions of its size, from "Hg" measured at 100 px. */
export function fontMetrics(context: Measuring | null, look: TextLook): FontMetrics {
  if (!context) return FALLBACK_METRICS;
  context.font = canvasFont(look, 100);
  const m = context.measureText('Hg');
  const ascent = m.fontBoundingBoxAscent || m.actualBoundingBoxAscent || 90;
  const descent = m.fontBoundingBoxDescent || m.actualBoundingBoxDescent || 22;
  return { ascent: ascent / 100, descent: descent / 100 };
}

/** Letter spacing (em, four decimals) that makes the web font's sample as wide as the page's. */
export function letterSpacing(context: Measuring | null, look: TextLook): string {
  const sample = look.sample;
  const characters = sample ? [...sample.text].length : 0;
  if (!context || !sample || look.sizePt <= 0 || characters === 0) return '0em';
  context.font = canvasFont(look, look.sizePt);
  const measured = context.measureText(sample.text).width;
  const spacing = Math.min(0.08, Math.max(-0.08, (sample.widthPt - measured) / characters / look.sizePt));
  return `${spacing.toFixed(4)}em`;
}

export interface EditorBox {
  left: number;
  top: number;
  fontSizePx: number;
  lineHeightPx: number;
  /** A paragraph's fixed width; a run's least width. */
  widthPx: number;
}

/** Where the editor stands on the page (layout pixels) so that its first baseline lies on the page's. */
export function editorBox(target: EditTarget, metrics: FontMetrics, pxPerPt: number, heightPt: number): EditorBox {
  const fontSizePx = target.look.sizePt * pxPerPt;
  const lineHeightPx = target.lineHeight * pxPerPt;
  const top =
    (heightPt - target.firstBaseline) * pxPerPt -
    (lineHeightPx - (metrics.ascent + metrics.descent) * fontSizePx) / 2 -
    metrics.ascent * fontSizePx;
  const widthPx = target.width * pxPerPt + (target.kind === 'paragraph' ? 1 : 0);
  return { left: target.left * pxPerPt, top, fontSizePx, lineHeightPx, widthPx };
}

/** The seven points around a mask where the page's background is read. */
export function backgroundSamplePoints(mask: Rect): { x: number; y: number }[] {
  const [x0, y0, x1, y1] = mask;
  const mx = (x0 + x1) / 2;
  const my = (y0 + y1) / 2;
  return [
    { x: x0 - 3, y: my },
    { x: x1 + 3, y: my },
    { x: mx, y: y1 + 2 },
    { x: mx, y: y0 - 2 },
    { x: x0 - 3, y: y1 + 2 },
    { x: x1 + 3, y: y0 - 2 },
    { x: x0 + 2, y: y1 + 2 },
  ];
}

/** Reads one tile pixel as [r, g, b, a]; null when it cannot. */
export type PixelReader = (px: number, py: number) => ArrayLike<number> | null;

/**
 * The page's background around a mask: the colour met most often at the
 * sample points (the first met on a tie), or white without any usable pixel.
 * `tileScale` is the tile's pixel width over its displayed width.
 */
export function backgroundColour(
  mask: Rect,
  tile: { width: number; height: number; scale: number } | null,
  read: PixelReader | null,
  pxPerPt: number,
  heightPt: number,
): string {
  if (!tile || !read) return '#fff';
  const counts = new Map<string, number>();
  try {
    for (const point of backgroundSamplePoints(mask)) {
      const px = Math.round(point.x * pxPerPt * tile.scale);
      const py = Math.round((heightPt - point.y) * pxPerPt * tile.scale);
      if (px < 0 || py < 0 || px >= tile.width || py >= tile.height) continue;
      const pixel = read(px, py);
      if (!pixel || pixel[3] === 0) continue;
      const colour = `rgb(${pixel[0]}, ${pixel[1]}, ${pixel[2]})`;
      counts.set(colour, (counts.get(colour) ?? 0) + 1);
    }
  } catch {
    return '#fff';
  }
  let best: string | null = null;
  for (const [colour, count] of counts) if (best === null || count > counts.get(best)!) best = colour;
  return best ?? '#fff';
}
