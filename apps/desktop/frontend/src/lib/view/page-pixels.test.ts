import { describe, expect, it } from 'vitest';
import { EditTrail, EVERY_PAGE, PagePixels, reorderChange, touchedPages } from './page-pixels';

const keys = (pixels: PagePixels, count: number) => Array.from({ length: count }, (_, index) => pixels.key(index));

describe('the pixels each page shows', () => {
  it('gives an edit\'s handle to the pages it touched and keeps the others\'', () => {
    const opened = new PagePixels(1, 4);
    expect(keys(opened, 4)).toEqual(['1:0', '1:1', '1:2', '1:3']);
    const rotated = opened.after({ pages: [2] }, 2, 4);
    expect(keys(rotated, 4)).toEqual(['1:0', '1:1', '2:2', '1:3']);
    // Pages that come or go: every page from the first one touched, and as many as the document now has.
    expect(keys(rotated.after({ from: 1 }, 3, 3), 3)).toEqual(['1:0', '3:1', '3:2']);
    expect(keys(rotated.after({ from: 3 }, 4, 6), 6)).toEqual(['1:0', '1:1', '2:2', '4:3', '4:4', '4:5']);
    expect(keys(rotated.after(EVERY_PAGE, 5, 4), 4)).toEqual(['5:0', '5:1', '5:2', '5:3']);
    // Indices outside the document are ignored.
    expect(keys(opened.after({ pages: [-1, 7] }, 6, 4), 4)).toEqual(keys(opened, 4));
  });

  it('lists the pages a change touched within the document', () => {
    expect(touchedPages({ pages: [3, 1, 3, -1, 9] }, 5)).toEqual([1, 3]);
    expect(touchedPages({ from: 2 }, 4)).toEqual([2, 3]);
    expect(touchedPages(EVERY_PAGE, 2)).toEqual([0, 1]);
    expect(touchedPages({ from: 6 }, 4)).toEqual([]);
  });

  it('counts as touched by a reordering only the pages that moved', () => {
    expect(reorderChange([0, 2, 1, 3])).toEqual({ pages: [1, 2] });
    expect(reorderChange([0, 1])).toEqual({ pages: [] });
  });
});

describe('the trail of edits', () => {
  it('lets undo and redo touch the pages of the edit they take back or make again', () => {
    const trail = new EditTrail();
    trail.edited({ pages: [3] });
    trail.edited({ from: 5 });
    expect(trail.nextUndo).toEqual({ from: 5 });
    trail.undone();
    expect(trail.nextUndo).toEqual({ pages: [3] });
    expect(trail.nextRedo).toEqual({ from: 5 });
    trail.redone();
    expect(trail.nextUndo).toEqual({ from: 5 });
    // A new edit ends the redo.
    trail.undone();
    trail.edited({ pages: [1] });
    expect(trail.nextRedo).toBe(EVERY_PAGE);
  });

  it('counts an edit it does not know (made before the page was loaded or forgotten) as touching every page', () => {
    const trail = new EditTrail();
    trail.edited({ pages: [2] });
    trail.edited({ pages: [4] });
    trail.undone();
    trail.forget();
    expect(trail.nextRedo).toBe(EVERY_PAGE);
    expect(trail.nextUndo).toBe(EVERY_PAGE);
    trail.undone();
    expect(trail.nextRedo).toBe(EVERY_PAGE);
    trail.redone();
    expect(trail.nextUndo).toBe(EVERY_PAGE);
  });
});
