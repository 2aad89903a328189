import { beforeEach, describe, expect, it } from 'vitest';
import { freshStorage } from '../../test/memory-storage';
import { buildDrawing, drawingPreview } from './drawing';
import { cleanSignature, workingSize, type Pixels } from './image-cleaning';
import { fitDrawing } from './placing';
import { SignatureStore } from './signature-store';

const drawn = { kind: 'drawn' as const, name: '  ', strokes: [[[0, 0], [1, 1]]] as [number, number][][], aspect: 3 };

describe('saved signatures', () => {
  beforeEach(() => {
    freshStorage();
  });

  it('names, keeps and forgets signatures across runs', () => {
    const store = new SignatureStore();
    const first = store.add(drawn, new Date('2026-12-17T10:00:00Z'));
    expect(first.written).toBe(true);
    expect(first.entry.name).toBe('Signature 1');
    expect(first.entry.createdAt).toBe('2026-12-17T10:00:00.000Z');
    expect(first.entry.id).toMatch(/^1797501600000-[0-9a-z]{6}$/);
    const typed = store.add({ kind: 'typed', name: '', path: 'M0 0 L1 1', aspect: 2, text: ' Ann ', font: 'Caveat' });
    expect(typed.entry.name).toBe('Ann');
    store.setLastUsed(typed.entry.id);

    const nextRun = new SignatureStore();
    expect(nextRun.list().map((s) => s.name)).toEqual(['Signature 1', 'Ann']);
    expect(nextRun.lastUsed()).toBe(typed.entry.id);
    nextRun.delete(typed.entry.id);
    expect(nextRun.lastUsed()).toBeNull();
    expect(new SignatureStore().list()).toHaveLength(1);
  });

  it('reads an unreadable list as empty', () => {
    localStorage.setItem('velmora.signatures', '{oops');
    expect(new SignatureStore().list()).toEqual([]);
  });

  it('keeps a signature for the run when storage refuses it', () => {
    freshStorage(true);
    const store = new SignatureStore();
    const { entry, written } = store.add(drawn);
    expect(written).toBe(false);
    expect(store.find(entry.id)).toEqual(entry);
  });
});

describe('placing a drawing', () => {
  it('fills the width of a box of its own proportions', () => {
    const placed = fitDrawing([[[0, 0], [1, 1]]], 3, [0, 0, 180, 60]);
    expect(placed.strokes).toEqual([[[0, 60], [180, 0]]]);
    expect(placed.rect).toEqual([-2, -2, 182, 62]);
  });

  it('is centred vertically in a tall box with its full width', () => {
    const placed = fitDrawing([[[0, 0], [1, 1]]], 2, [100, 100, 200, 400]);
    expect(placed.strokes).toEqual([[[100, 275], [200, 225]]]);
  });

  it('is centred horizontally in a wide box with its full height', () => {
    const placed = fitDrawing([[[0.5, 0.5]]], 1, [0, 0, 300, 100]);
    expect(placed.strokes).toEqual([[[150, 50]]]);
  });
});

/** A white picture with black ink at the given pixels. */
function inkOnPaper(width: number, height: number, ink: [number, number][]): Pixels {
  const data = new Uint8ClampedArray(width * height * 4).fill(255);
  for (const [x, y] of ink) data.set([0, 0, 0, 255], (y * width + x) * 4);
  return { data, width, height };
}

const alphaAt = (p: Pixels, x: number, y: number) => p.data[(y * p.width + x) * 4 + 3];

describe('cleaning a picture of a signature', () => {
  const picture = inkOnPaper(20, 10, [
    [8, 4],
    [9, 4],
    [10, 5],
  ]);

  it('cuts the ink out with a 2-pixel margin and makes the paper transparent', () => {
    const cleaned = cleanSignature(picture, { removeBackground: true, threshold: 200 })!;
    // Ink spans x 8..10, y 4..5; the margin adds 2 on every side.
    expect([cleaned.width, cleaned.height]).toEqual([7, 6]);
    expect(alphaAt(cleaned, 2, 2)).toBe(255);
    expect(alphaAt(cleaned, 4, 3)).toBe(255);
    expect(alphaAt(cleaned, 0, 0)).toBe(0);
    expect(alphaAt(cleaned, 6, 5)).toBe(0);
  });

  it.each([
    [0, 0],
    [4, 4],
  ])('keeps the paper when asked, and clips the margin at the picture\'s edge (ink at %i, %i)', (x, y) => {
    const cleaned = cleanSignature(inkOnPaper(5, 5, [[x, y]]), { removeBackground: false, threshold: 200 })!;
    expect([cleaned.width, cleaned.height]).toEqual([3, 3]);
    expect(alphaAt(cleaned, 2, 2)).toBe(255);
  });

  it('fades pixels just darker than the threshold and finds nothing in blank paper', () => {
    const grey = inkOnPaper(3, 1, [[1, 0]]);
    grey.data.set([180, 180, 180, 255], 0);
    const cleaned = cleanSignature(grey, { removeBackground: true, threshold: 200 })!;
    // Luminance 180 lies 20 under the threshold: half its alpha stays.
    expect(alphaAt(cleaned, 0, 0)).toBe(128);
    expect(cleanSignature(inkOnPaper(4, 4, []), { removeBackground: true, threshold: 250 })).toBeNull();
  });

  it('grows the margin with large ink and works on at most 1200 pixels', () => {
    const wide = inkOnPaper(400, 10, [
      [50, 5],
      [349, 5],
    ]);
    // 2 % of a 300-pixel ink box is 6.
    expect(cleanSignature(wide, { removeBackground: false, threshold: 200 })!.width).toBe(312);
    expect(workingSize(4000, 1000)).toEqual({ width: 1200, height: 300 });
    expect(workingSize(300, 5000)).toEqual({ width: 72, height: 1200 });
    expect(workingSize(50, 20)).toEqual({ width: 50, height: 20 });
  });
});

describe('a drawing from the pad', () => {
  it('becomes points of its own box, without strokes of a single point', () => {
    const drawn = buildDrawing(
      [
        [
          [24, 100],
          [224, 150],
        ],
        [[300, 10]],
      ],
      'Mine',
    );
    expect(drawn).toEqual({ kind: 'drawn', name: 'Mine', strokes: [[[0, 0], [1, 1]]], aspect: 4 });
  });

  it('keeps a straight line from dividing by zero', () => {
    const drawn = buildDrawing([[[10, 50], [110, 50]]], '');
    expect(drawn.aspect).toBe(100);
    expect(drawn.strokes).toEqual([[[0, 0], [1, 0]]]);
  });

  it('draws its preview in a box 100 wide', () => {
    expect(drawingPreview([[[0, 0], [0.5, 1]]], 3)).toEqual({ viewBox: '0 0 100 33.3', path: 'M0 0 L50 33.3' });
  });
});
