// The run view's words and rules, computed from rows and reports as a run sends them.
import { describe, expect, it } from 'vitest';
import type { FlowFileResult, FlowNote, FlowRunReport, FlowStep } from './model';
import { canStartRun, noteLabel, noteSentence, pagePhrase, resultLines, runErrorText, runHeadline, type RunRow } from './run';

const note = (kind: string, detail: Record<string, unknown> = {}, step = 0): FlowNote => ({ step, detail: { kind, ...detail } });

function result(overrides: Partial<FlowFileResult> = {}): FlowFileResult {
  return {
    inputs: ['a.pdf'],
    ok: true,
    error: null,
    pendingMerge: false,
    outputName: 'a-processed.pdf',
    outputKind: 'pdf',
    outputSize: 2048,
    location: '/out/a-processed.pdf',
    notes: [],
    ...overrides,
  };
}

const report = (results: FlowFileResult[], cancelled = false): FlowRunReport => ({ results, cancelled, summaryLocation: null });

describe('note sentences', () => {
  it.each([
    [note('rotated', { pages: 3, degrees: 90 }), 'Rotated 3 page(s) by 90°'],
    // Sizes: bytes below 1 KiB, whole KB to the nearest, MB with one decimal.
    [note('compressed', { before: 1_572_864, after: 1536, imagesReduced: 0 }), 'Compressed 1.5 MB → 2 KB'],
    [note('compressed', { before: 1023, after: 900, imagesReduced: 2, dpi: null }), 'Compressed 1023 B → 900 B; 2 image(s) reduced to 0 dpi'],
    [note('compressed', { before: 24_576, after: 26_624, imagesReduced: 0 }), 'Compressed 24 KB → 26 KB (larger than the original)'],
    [
      note('redacted', { total: 3, byCategory: [{ category: 'email', count: 2 }, { category: 'term', count: 1 }], pages: [1, 4] }),
      'Redacted 3 item(s) — Email addresses: 2, Words: 1 (pages 1, 4)',
    ],
    [note('pagesWithoutText', { pages: [2] }), 'No text to search on page 2 — scanned pages need OCR first'],
    [note('numbered', { pages: 1, first: '7', last: '7' }), 'Numbered 1 page (7)'],
    [note('numbered', { pages: 4, first: 'ABC-000001', last: 'ABC-000004' }), 'Numbered 4 pages (ABC-000001 – ABC-000004)'],
    [note('propertiesSet', { fields: [] }), 'Properties unchanged'],
    [note('propertiesSet', { fields: ['author', 'custom'] }), 'Set Author, custom'],
    [note('merged', { files: 3, pages: 9, leftOut: 0 }), 'Merged 3 file(s) into 9 page(s)'],
    [note('merged', { files: 2, pages: 5, leftOut: 1 }), 'Merged 2 file(s) into 5 page(s); 1 left out after failing'],
    [{ step: 0, detail: { kind: 'somethingNew' }, text: 'Did something new.' }, 'Did something new.'],
  ])('%j reads %s', (given, sentence) => {
    expect(noteSentence(given)).toBe(sentence);
  });

  it('names pages as one or several', () => {
    expect(pagePhrase([5])).toBe('page 5');
    expect(pagePhrase([1, 2, 10])).toBe('pages 1, 2, 10');
  });

  it('labels a note by its step, and a note past the steps as the merge', () => {
    const steps: FlowStep[] = [{ op: 'rotate', pages: 'all', degrees: 90 }, { op: 'merge' }];
    expect(noteLabel(steps, note('rotated', {}, 0))).toBe('Rotate pages');
    expect(noteLabel(steps, note('merged', {}, 1))).toBe('Merge into one');
    expect(noteLabel(steps, note('numbered', {}, 5))).toBe('Merge into one');
  });
});

describe('headline', () => {
  const rows = (...states: RunRow['state'][]): RunRow[] => states.map((state) => ({ name: 'x.pdf', state, result: null }));

  it('follows the rows while running, and the merge once it starts', () => {
    expect(runHeadline({ running: true, merging: false, rows: rows('done', 'running', 'waiting'), report: null })).toBe(
      'Processing 1 of 3…',
    );
    expect(runHeadline({ running: true, merging: true, rows: rows('done', 'done'), report: null })).toBe('Merging…');
  });

  it('counts only results that are outputs of their own, and says when the run was stopped', () => {
    const merged = report([
      result({ pendingMerge: true, location: null }),
      result({ pendingMerge: true, location: null }),
      result({ inputs: ['a.pdf', 'b.pdf'] }),
    ]);
    expect(runHeadline({ running: false, merging: false, rows: rows('done', 'done'), report: merged })).toBe(
      'Done — 1 of 1 written',
    );
    const stopped = report([result(), result({ ok: false, error: 'stopped', outputName: null, location: null })], true);
    expect(runHeadline({ running: false, merging: false, rows: rows('done', 'waiting'), report: stopped })).toBe(
      'Stopped — 1 of 2 written',
    );
  });

  it('reads "Results" after a run the back end refused', () => {
    expect(runHeadline({ running: false, merging: false, rows: rows('waiting'), report: null })).toBe('Results');
  });
});

describe('result lines', () => {
  const steps: FlowStep[] = [{ op: 'compress', level: 'balanced' }, { op: 'merge' }];

  it('shows merged inputs as "into the merge" and adds the merged file after the picked ones', () => {
    const inputs = [
      result({ inputs: ['a.pdf'], pendingMerge: true, location: null }),
      result({ inputs: ['b.pdf'], ok: false, error: 'file is damaged', pendingMerge: false, outputName: null, location: null }),
    ];
    const merged = result({
      inputs: ['a.pdf'],
      outputName: 'a-processed.pdf',
      location: '/out/a-processed (2).pdf',
      outputSize: 1023,
      notes: [note('merged', { files: 1, pages: 2, leftOut: 1 }, 1), note('compressed', { before: 10, after: 5, imagesReduced: 0 }, 7)],
    });
    const rows: RunRow[] = inputs.map((r, i) => ({ name: `${'ab'[i]}.pdf`, state: 'done', result: r }));
    const lines = resultLines(steps, rows, report([...inputs, merged]));

    expect(lines.map((line) => [line.status, line.name, line.outcome, line.openable !== null])).toEqual([
      ['ok', 'a.pdf', 'into the merge', false],
      ['failed', 'b.pdf', '', false],
      ['ok', 'a.pdf', '→ a-processed (2).pdf · 1023 B', true],
    ]);
    expect(lines[1].error).toBe('file is damaged');
    expect(lines[2].notes).toEqual([
      { label: 'Merge into one', sentence: 'Merged 1 file(s) into 2 page(s); 1 left out after failing' },
      { label: 'Merge into one', sentence: 'Compressed 10 B → 5 B' },
    ]);
  });

  it('shows a row without a result by its file name, spinning while it runs', () => {
    const lines = resultLines(steps, [{ name: 'c.pdf', state: 'running', result: null }], null);
    expect(lines).toEqual([{ status: 'running', name: 'c.pdf', outcome: '', error: null, openable: null, notes: [] }]);
  });

  it('offers no Open for a text export', () => {
    const exported = result({ outputKind: 'text', outputName: 'a-processed.txt', location: '/out/a-processed.txt' });
    expect(resultLines(steps, [{ name: 'a.pdf', state: 'done', result: exported }], null)[0].openable).toBeNull();
  });
});

describe('the run button', () => {
  const plain: FlowStep[] = [{ op: 'rotate', pages: 'all', degrees: 90 }];
  const protecting: FlowStep[] = [...plain, { op: 'protect' }];
  const ready = { running: false, files: 2, hasFolder: true, steps: plain, password: '', confirmation: '' };

  it.each([
    ['ready', ready, true],
    ['running', { ...ready, running: true }, false],
    ['no files', { ...ready, files: 0 }, false],
    ['no folder', { ...ready, hasFolder: false }, false],
    ['protect without a password', { ...ready, steps: protecting }, false],
    ['passwords that differ', { ...ready, steps: protecting, password: 'secret', confirmation: 'secreT' }, false],
    ['passwords that match', { ...ready, steps: protecting, password: 'secret', confirmation: 'secret' }, true],
  ])('%s: %s', (_, readiness, enabled) => {
    expect(canStartRun(readiness)).toBe(enabled);
  });
});

it('words a refused run as the command sent it', () => {
  expect(runErrorText({ Io: 'the output folder does not exist' })).toBe('the output folder does not exist');
  expect(runErrorText('Add at least one step.')).toBe('Add at least one step.');
  expect(runErrorText(new Error('lost'))).toBe('lost');
});
