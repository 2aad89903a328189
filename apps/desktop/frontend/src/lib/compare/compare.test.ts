import { describe, expect, it } from 'vitest';
import { openEditor, settle } from '../../test/editor-fixture';
import { openFeatures } from '../../test/desk-fixture';
import type { Rect } from '../bridge/types';
import { activeOutlineIndex } from '../contents/outline';
import { buildEntries, refinedRects, type CompareEntry, type CompareReport } from './compare-entries';

const letter = (n: number) => Array.from({ length: n }, () => ({ width: 612, height: 792 }));
const run = (text: string, rect: Rect) => ({ text, rect });
const pixelPage = (pageIndex: number, differingPixels = 0, bbox: Rect | null = null) => ({
  pageIndex,
  differingPixels,
  totalPixels: differingPixels ? 800 * 1035 : 0,
  bbox,
});

describe('compare entries', () => {
  it('pages of the other document only are missing, disabled past this document', () => {
    const report: CompareReport = {
      pageCountA: 5,
      pageCountB: 3,
      textPages: [],
      pixelPages: [0, 1, 2, 3, 4].map((p) => pixelPage(p)),
    };
    const entries = buildEntries(report, letter(5));
    expect(entries.map((e) => [e.pageIndex, e.kind, e.navigable])).toEqual([
      [3, 'missing', true],
      [4, 'missing', true],
    ]);
    const reverse = buildEntries({ ...report, pageCountA: 3, pageCountB: 5 }, letter(3));
    expect(reverse.map((e) => [e.pageIndex, e.kind, e.navigable])).toEqual([
      [3, 'missing', false],
      [4, 'missing', false],
    ]);
  });

  it('a pixel box becomes page points with y flipped', () => {
    const report: CompareReport = { pageCountA: 1, pageCountB: 1, textPages: [], pixelPages: [pixelPage(0, 40, [100, 200, 300, 400])] };
    const [entry] = buildEntries(report, letter(1));
    expect(entry.kind).toBe('pixels');
    const s = 612 / 800;
    expect(s).toBe(0.765);
    expect(entry.rects).toEqual([[100 * s, 792 - 400 * s, 300 * s, 792 - 200 * s]]);
  });

  it('a page with text changes lists only them, in page order, each boxed by its removed runs', () => {
    const report: CompareReport = {
      pageCountA: 3,
      pageCountB: 3,
      textPages: [
        {
          pageIndex: 2,
          added: ['new words'],
          removed: ['old', 'text'],
          changes: [
            { removed: [run('old', [72, 700, 90, 712]), run('text', [95, 698, 120, 710])], added: [run('new words', [72, 700, 130, 712])] },
            { removed: [], added: [run('tail', [72, 100, 90, 110])] },
          ],
        },
      ],
      pixelPages: [pixelPage(0, 5, [0, 0, 1, 1]), pixelPage(1), pixelPage(2, 9, [0, 0, 4, 4])],
    };
    const entries = buildEntries(report, letter(3));
    expect(entries.map((e) => [e.pageIndex, e.kind])).toEqual([
      [0, 'pixels'],
      [2, 'text'],
      [2, 'text'],
    ]);
    expect(entries[1]).toMatchObject({ removed: 'old text', added: 'new words', rects: [[72, 698, 120, 712]], navigable: true });
    expect(entries[2]).toMatchObject({ removed: '', added: 'tail', rects: [[72, 100, 90, 110]] });
  });

  it('the refining hit shares a line with the change and starts nearest its left edge', () => {
    const entry: CompareEntry = { pageIndex: 1, kind: 'text', removed: 'fox', added: 'cat', rects: [[200, 700, 230, 712]], navigable: true };
    const hits = [
      { pageIndex: 0, quads: [[200, 700, 230, 712] as Rect] },
      { pageIndex: 1, quads: [[200, 600, 230, 612] as Rect] },
      { pageIndex: 1, quads: [[60, 701, 90, 711] as Rect] },
      { pageIndex: 1, quads: [[190, 701, 220, 711] as Rect] },
    ];
    expect(refinedRects(entry, hits)).toEqual([[190, 701, 220, 711]]);
    expect(refinedRects(entry, hits.slice(0, 2))).toBeNull();
  });
});

describe('comparing from the editor', () => {
  const report: CompareReport = {
    pageCountA: 3,
    pageCountB: 3,
    textPages: [{ pageIndex: 1, added: ['cat'], removed: ['fox'], changes: [{ removed: [run('fox', [200, 700, 230, 712])], added: [run('cat', [200, 700, 230, 712])] }] }],
    pixelPages: [],
  };

  it('compares the file on disk with the picked one and outlines the refined change', async () => {
    const { desk, feature: features, run, sent } = await openFeatures(
      {
        compare_documents_cmd: () => report,
        search_document_cmd: () => ({ hits: [{ pageIndex: 1, quads: [[198, 701, 228, 711]] }], truncated: false }),
      },
      ['/docs/other.pdf'],
    );
    run('compare');
    await settle();
    const commands = () => sent().filter((call) => !call.cmd.startsWith('plugin:'));
    expect(commands()[0]).toEqual({
      cmd: 'compare_documents_cmd',
      args: { request: { pathA: '/docs/report.pdf', pathB: '/docs/other.pdf', pixelTargetWidth: 800 } },
    });
    expect(features.compare.shown?.otherName).toBe('other.pdf');
    const [entry] = buildEntries(report, desk.doc!.page_sizes);
    await features.compare.select(0, entry);
    expect(commands()[1].args).toEqual({ request: { handle: desk.doc!.handle, query: 'fox', matchCase: true, wholeWord: false } });
    expect(features.compare.highlight).toMatchObject({ pageIndex: 1, rects: [[198, 701, 228, 711]] });
    features.compare.close();
    expect(features.compare.shown).toBeNull();
    expect(features.compare.highlight).toBeNull();
  });

  it('a failed comparison shows its text and opens no panel; a failed search keeps the change box', async () => {
    const { desk, feature: features, run } = await openFeatures(
      {
        compare_documents_cmd: () => {
          throw { Io: 'No such file or directory' };
        },
      },
      ['/docs/gone.pdf'],
    );
    run('compare');
    await settle();
    expect(features.compare.shown).toBeNull();
    expect(desk.error).toContain('No such file or directory');

    const entry = buildEntries(report, desk.doc!.page_sizes)[0];
    await features.compare.select(0, entry);
    expect(features.compare.highlight?.rects).toEqual([[200, 700, 230, 712]]);
  });
});

describe('contents', () => {
  it('marks the last bookmark at or before the current page', () => {
    const entries = [
      { pageIndex: 0 },
      { pageIndex: null },
      { pageIndex: 2 },
      { pageIndex: 6 },
    ];
    expect(activeOutlineIndex(entries, 4)).toBe(2);
    expect(activeOutlineIndex(entries, 0)).toBe(0);
    expect(activeOutlineIndex([{ pageIndex: 3 }], 1)).toBe(-1);
  });
});
