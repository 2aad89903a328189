import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PageBitmap } from '../bridge/types';
import {
  NO_CANVAS_CONTEXT,
  NO_LAYOUT,
  ocrRenderWidth,
  PageRecogniser,
  wordsOfResult,
  type EngineResult,
  type EngineWord,
  type PageCanvas,
  type Recogniser,
} from './recognise';

function word(text: string, x0: number, y0: number, x1: number, y1: number, symbols?: EngineWord['symbols']): EngineWord {
  return { text, bbox: { x0, y0, x1, y1 }, confidence: 91, symbols };
}

function result(...lines: EngineWord[][]): EngineResult {
  return { data: { blocks: [{ paragraphs: [{ lines: lines.map((words) => ({ words })) }] }] } };
}

describe('ocrRenderWidth', () => {
  it.each([
    [612, 2550], // Letter at 300 dpi exactly
    [595.276, 2550], // A4 would give 2480
    [200, 2550],
    [800, 3333],
    [700, 2917], // 2916.67 to the nearest pixel
    [960, 4000],
    [1200, 4000],
  ])('a page %s pt wide is recognised %s pixels wide', (points, pixels) => {
    expect(ocrRenderWidth(points)).toBe(pixels);
  });
});

describe('wordsOfResult', () => {
  it('walks blocks, paragraphs, lines and words in order and converts boxes to left/top/width/height', () => {
    const words = wordsOfResult({
      data: {
        blocks: [
          {
            paragraphs: [
              {
                lines: [
                  {
                    words: [
                      word('Hi', 10, 20, 40, 50, [
                        { text: 'H', bbox: { x0: 10, y0: 20, x1: 24, y1: 50 } },
                        { text: 'i', bbox: { x0: 26, y0: 20, x1: 40, y1: 50 } },
                      ]),
                    ],
                  },
                  { words: null },
                ],
              },
              {},
            ],
          },
          { paragraphs: [{ lines: [{ words: [word('there', 100, 200, 160, 230)] }] }] },
        ],
      },
    });
    expect(words).toEqual([
      {
        text: 'Hi',
        left: 10,
        top: 20,
        width: 30,
        height: 30,
        confidence: 91,
        chars: [
          { text: 'H', left: 10, width: 14 },
          { text: 'i', left: 26, width: 14 },
        ],
      },
      { text: 'there', left: 100, top: 200, width: 60, height: 30, confidence: 91, chars: [] },
    ]);
  });

  it('drops words of spaces only and keeps the spaces around a word', () => {
    const words = wordsOfResult(result([word('   ', 0, 0, 5, 5), word('', 0, 0, 1, 1), word(' ok ', 6, 0, 20, 5)]));
    expect(words.map((w) => w.text)).toEqual([' ok ']);
  });

  it('fails without a block list, and answers none for an empty one', () => {
    expect(() => wordsOfResult({ data: { blocks: null } })).toThrow(NO_LAYOUT);
    expect(() => wordsOfResult({ data: {} })).toThrow(NO_LAYOUT);
    expect(wordsOfResult({ data: { blocks: [] } })).toEqual([]);
  });
});

/** A recogniser that answers `answer` and notes what it was made for and whether it was ended. */
class FakeRecogniser implements Recogniser {
  terminated = 0;
  seen: PageCanvas[] = [];
  constructor(
    readonly codes: string[],
    private readonly answer: EngineResult = result([word('word', 1, 2, 3, 4)]),
    private readonly failTerminate = false,
  ) {}
  async recognize(image: PageCanvas, _options: object, output: { blocks: boolean }) {
    expect(output).toEqual({ blocks: true });
    this.seen.push(image);
    return this.answer;
  }
  async terminate() {
    this.terminated++;
    if (this.failTerminate) throw new Error('already gone');
  }
}

/** A canvas that keeps what was put into it. */
function fakeCanvas(width: number, height: number, withContext = true) {
  const drawn: { data: Uint8ClampedArray; width: number; height: number }[] = [];
  const canvas = {
    width,
    height,
    drawn,
    getContext: () => (withContext ? { putImageData: (image: (typeof drawn)[number]) => drawn.push(image) } : null),
  };
  return canvas as unknown as PageCanvas & { drawn: typeof drawn };
}

const bitmap: PageBitmap = { width: 2, height: 1, rgba: new Uint8Array([1, 2, 3, 255, 4, 5, 6, 255]) };

describe('PageRecogniser', () => {
  let made: FakeRecogniser[];
  let canvases: ReturnType<typeof fakeCanvas>[];

  beforeEach(() => {
    made = [];
    canvases = [];
    // ImageData is the page's; Node has none.
    vi.stubGlobal(
      'ImageData',
      class {
        constructor(
          readonly data: Uint8ClampedArray,
          readonly width: number,
          readonly height: number,
        ) {}
      },
    );
  });

  afterEach(() => vi.unstubAllGlobals());

  function recogniser(overrides: Partial<ConstructorParameters<typeof PageRecogniser>[0]> = {}) {
    return new PageRecogniser({
      makeRecogniser: async (codes) => {
        const made1 = new FakeRecogniser(codes);
        made.push(made1);
        return made1;
      },
      makeCanvas: (width, height) => {
        const canvas = fakeCanvas(width, height);
        canvases.push(canvas);
        return canvas;
      },
      ...overrides,
    });
  }

  it('draws the bitmap unscaled into a canvas of its size and recognises that canvas', async () => {
    const page = recogniser();
    const words = await page.recognise(bitmap);
    expect(made.map((r) => r.codes)).toEqual([['eng']]);
    expect(canvases).toHaveLength(1);
    expect(canvases[0]).toMatchObject({ width: 2, height: 1 });
    expect([...canvases[0].drawn[0].data]).toEqual([...bitmap.rgba]);
    expect(made[0].seen).toEqual([canvases[0]]);
    expect(words.map((w) => w.text)).toEqual(['word']);
  });

  it('keeps one recogniser per language string and replaces it for another', async () => {
    const page = recogniser();
    await page.recognise(bitmap, 'jpn+eng');
    await page.recognise(bitmap, 'jpn+eng');
    expect(made.map((r) => r.codes)).toEqual([['jpn', 'eng']]);

    await page.recognise(bitmap, 'eng');
    expect(made.map((r) => r.codes)).toEqual([['jpn', 'eng'], ['eng']]);
    expect(made[0].terminated).toBe(1);
    expect(made[1].terminated).toBe(0);
    expect(made[0].seen).toHaveLength(2);
    expect(made[1].seen).toHaveLength(1);
  });

  it('ignores a recogniser that fails to end when it is replaced', async () => {
    const page = recogniser({
      makeRecogniser: async (codes) => {
        const r = new FakeRecogniser(codes, undefined, true);
        made.push(r);
        return r;
      },
    });
    await page.recognise(bitmap, 'deu');
    await expect(page.recognise(bitmap, 'fra')).resolves.toHaveLength(1);
    expect(made[0].terminated).toBe(1);
  });

  it('tries again after a recogniser could not be made', async () => {
    let attempts = 0;
    const page = recogniser({
      makeRecogniser: async (codes) => {
        attempts++;
        if (attempts === 1) throw new Error('trained data for xyz could not be loaded');
        return new FakeRecogniser(codes);
      },
    });
    await expect(page.recognise(bitmap, 'eng')).rejects.toThrow('trained data for xyz could not be loaded');
    await expect(page.recognise(bitmap, 'eng')).resolves.toHaveLength(1);
    expect(attempts).toBe(2);
  });

  it('fails with its own texts without a drawing context or without a layout', async () => {
    const noContext = recogniser({ makeCanvas: (w, h) => fakeCanvas(w, h, false) });
    await expect(noContext.recognise(bitmap)).rejects.toThrow(NO_CANVAS_CONTEXT);

    const noLayout = recogniser({ makeRecogniser: async (codes) => new FakeRecogniser(codes, { data: { blocks: null } }) });
    await expect(noLayout.recognise(bitmap)).rejects.toThrow(NO_LAYOUT);
  });
});
