// Text recognition inside the page: Tesseract's WebAssembly build runs in a
// web worker, loaded with its trained data from the program's own "/ocr"
// files (never from the network), and turns one page bitmap into positioned
// words. Loaded on first use, so the engine costs nothing until then.
import { createWorker } from 'tesseract.js';
import type { PageBitmap } from '../bridge/types';
import { DEFAULT_OCR_LANG, languageCodes } from './languages';
import type { RecognisedWord } from './ocr-types';

export { DEFAULT_OCR_LANG } from './languages';

export const NO_CANVAS_CONTEXT = 'could not get a 2d context to hand the page to OCR';
export const NO_LAYOUT = 'the recogniser returned no layout for this page — OCR cannot place text without it';

interface Box {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** The parts of the engine's block output that are read. */
export interface EngineWord {
  text: string;
  bbox: Box;
  confidence: number;
  symbols?: { text: string; bbox: Box }[] | null;
}

export interface EngineBlock {
  paragraphs?: { lines?: { words?: EngineWord[] | null }[] | null }[] | null;
}

export interface EngineResult {
  data: { blocks?: EngineBlock[] | null };
}

/** A recogniser made for one set of languages. */
export interface Recogniser {
  recognize(image: PageCanvas, options: object, output: { blocks: boolean }): Promise<EngineResult>;
  terminate(): Promise<unknown>;
}

export type PageCanvas = HTMLCanvasElement | OffscreenCanvas;

export interface RecogniserDeps {
  makeRecogniser: (codes: string[]) => Promise<Recogniser>;
  makeCanvas: (width: number, height: number) => PageCanvas;
}

/** Engine mode 1: the LSTM recogniser only, which the integer models are made for. */
const LSTM_ONLY = 1;

function makeTesseract(codes: string[]): Promise<Recogniser> {
  const recogniser = createWorker(codes, LSTM_ONLY, {
    workerPath: '/ocr/worker.min.js',
    corePath: '/ocr/',
    langPath: '/ocr',
    gzip: false,
    // The data is in the program itself; a second copy in the page's storage would only cost space.
    cacheMethod: 'none',
    // The worker is loaded from the program's own scheme, like the page.
    workerBlobURL: false,
  });
  return recogniser as unknown as Promise<Recogniser>;
}

function makeCanvas(width: number, height: number): PageCanvas {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(width, height);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

/** Width in pixels at which a page is recognised: 300 dpi, held between 2550 and 4000 pixels. */
export function ocrRenderWidth(pageWidthPt: number): number {
  const width = Math.floor((pageWidthPt / 72) * 300 + 0.5);
  return Math.min(4000, Math.max(2550, width));
}

/** The words of a block result in reading order; blank words are dropped, the others kept as recognised. */
export function wordsOfResult(result: EngineResult): RecognisedWord[] {
  const blocks = result.data?.blocks;
  if (!Array.isArray(blocks)) throw new Error(NO_LAYOUT);
  const words: RecognisedWord[] = [];
  for (const block of blocks) {
    for (const paragraph of block.paragraphs ?? []) {
      for (const line of paragraph.lines ?? []) {
        for (const word of line.words ?? []) {
          if (word.text.trim() === '') continue;
          const { x0, y0, x1, y1 } = word.bbox;
          words.push({
            text: word.text,
            left: x0,
            top: y0,
            width: x1 - x0,
            height: y1 - y0,
            confidence: word.confidence,
            chars: (word.symbols ?? []).map((symbol) => ({
              text: symbol.text,
              left: symbol.bbox.x0,
              width: symbol.bbox.x1 - symbol.bbox.x0,
            })),
          });
        }
      }
    }
  }
  return words;
}

/**
 * Recognises page bitmaps, keeping at most one recogniser: it stays for later
 * pages and runs in the same language and is replaced when another is asked for.
 */
export class PageRecogniser {
  readonly #deps: RecogniserDeps;
  #cached: { lang: string; recogniser: Promise<Recogniser> } | null = null;

  constructor(deps: RecogniserDeps) {
    this.#deps = deps;
  }

  #recogniserFor(lang: string): Promise<Recogniser> {
    if (this.#cached && this.#cached.lang !== lang) {
      const old = this.#cached.recogniser;
      this.#cached = null;
      old.then((recogniser) => recogniser.terminate()).catch(() => {});
    }
    if (!this.#cached) {
      const entry = { lang, recogniser: this.#deps.makeRecogniser(languageCodes(lang)) };
      this.#cached = entry;
      // A recogniser that could not be made is forgotten, so the next call tries again.
      entry.recogniser.catch(() => {
        if (this.#cached === entry) this.#cached = null;
      });
    }
    return this.#cached.recogniser;
  }

  async recognise(bitmap: PageBitmap, lang: string = DEFAULT_OCR_LANG): Promise<RecognisedWord[]> {
    const recogniser = await this.#recogniserFor(lang);
    const canvas = this.#deps.makeCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
    if (!context) throw new Error(NO_CANVAS_CONTEXT);
    // A view of the tile's own bytes: the canvas takes its copy, so none is made here.
    const rgba = new Uint8ClampedArray(bitmap.rgba.buffer as ArrayBuffer, bitmap.rgba.byteOffset, bitmap.rgba.length);
    const pixels = new ImageData(rgba, bitmap.width, bitmap.height);
    context.putImageData(pixels, 0, 0);
    return wordsOfResult(await recogniser.recognize(canvas, {}, { blocks: true }));
  }
}

const pageRecogniser = new PageRecogniser({ makeRecogniser: makeTesseract, makeCanvas });

/** The words of one page bitmap, recognised in `lang`. */
export function recognisePage(bitmap: PageBitmap, lang: string = DEFAULT_OCR_LANG): Promise<RecognisedWord[]> {
  return pageRecogniser.recognise(bitmap, lang);
}
