import { describe, expect, it } from 'vitest';
import {
  addStep,
  flowIssues,
  moveStep,
  newFlowId,
  readStoredFlows,
  searchLibrary,
  stepSummary,
  storedText,
  withFlowSaved,
} from './flow-rules';
import { flowTemplates, stepByOp, type FlowStep, type SavedFlow } from './model';

const step = (op: string, options: Record<string, unknown> = {}): FlowStep =>
  ({ ...stepByOp(op)!.create(), ...options }) as FlowStep;
const ops = (steps: FlowStep[]) => steps.map((entry) => entry.op);

describe('flowIssues', () => {
  it.each([
    ['an empty flow', [], [{ step: null, code: 'empty' }]],
    ['a step after an export', [step('exportText'), step('compress')], [{ step: 1, code: 'afterExport' }]],
    [
      'every step after a password, and a second export after it',
      [step('protect'), step('compress'), step('exportText')],
      [
        { step: 1, code: 'afterProtect' },
        { step: 2, code: 'afterProtect' },
      ],
    ],
    ['a second merge', [step('merge'), step('rotate'), step('merge')], [{ step: 2, code: 'secondMerge' }]],
    [
      'a redact step with only blank words and no category',
      [step('redact', { categories: ['term'], terms: ['  ', ''] })],
      [{ step: 0, code: 'nothingToFind' }],
    ],
    ['a redact step with a word', [step('redact', { categories: [], terms: ['', 'Acme'] })], []],
    ['a blank watermark', [step('watermark', { text: '   ' })], [{ step: 0, code: 'emptyWatermark' }]],
    ['a quarter turn the other way round', [step('rotate', { degrees: -90 })], [{ step: 0, code: 'badRotation' }]],
    ['a rotation by 270', [step('rotate', { degrees: 270 })], []],
  ])('%s', (_name, steps, expected) => {
    expect(flowIssues(steps as FlowStep[])).toEqual(expected);
  });

  it('finds nothing wrong with the templates', () => {
    for (const template of flowTemplates) expect(flowIssues(template.steps())).toEqual([]);
  });
});

describe('stepSummary', () => {
  it.each([
    ['numbering in each file', step('numberPages', { prefix: 'ABC-', startAt: 7, digits: 6 }), 'From ABC-000007 in each file'],
    [
      'numbering across files',
      step('numberPages', { startAt: 12, suffix: ')', continueAcrossFiles: true }),
      'From 12), continuing across files',
    ],
    ['properties not touched', step('setProperties'), 'Nothing set yet'],
    [
      'properties set and cleared',
      step('setProperties', { title: '{name} report', author: '', keywords: 'q3' }),
      'Title: {name} report · Author cleared · Keywords: q3',
    ],
    ['a rotation', step('rotate', { degrees: 180, pages: 'odd' }), '180° clockwise, odd pages'],
    [
      'a redaction with words',
      step('redact', { categories: ['phone', 'term', 'iban'], terms: ['a', ' ', 'b'] }),
      'Phone numbers, IBANs, 2 word(s)',
    ],
    ['a watermark', step('watermark', { text: 'DRAFT' }), '“DRAFT”'],
    ['a flatten of nothing', step('flatten', { annotations: false, formFields: false }), ''],
  ])('%s', (_name, record, expected) => {
    expect(stepSummary(record)).toBe(expected);
  });
});

describe('adding, moving and removing steps', () => {
  it('puts a new step before a final export or password, but appends another final step', () => {
    const steps = [step('rotate'), step('exportText')];
    expect(addStep(steps, stepByOp('compress')!)).toBe(1);
    expect(ops(steps)).toEqual(['rotate', 'compress', 'exportText']);
    expect(addStep(steps, stepByOp('exportMarkdown')!)).toBe(3);
    expect(ops(steps)).toEqual(['rotate', 'compress', 'exportText', 'exportMarkdown']);
    expect(flowIssues(steps)).toEqual([{ step: 3, code: 'afterExport' }]);

    const locked = [step('protect')];
    addStep(locked, stepByOp('watermark')!);
    expect(ops(locked)).toEqual(['watermark', 'protect']);
  });

  it('gives each added step a fresh record', () => {
    const steps: FlowStep[] = [];
    addStep(steps, stepByOp('redact')!);
    addStep(steps, stepByOp('redact')!);
    (steps[0] as { categories: string[] }).categories.push('iban');
    expect((steps[1] as { categories: string[] }).categories).toEqual(['email', 'phone']);
  });

  it('keeps the expanded editor with its step when steps move', () => {
    const fresh = () => [step('rotate'), step('compress'), step('merge'), step('flatten')];
    const cases: [from: number, to: number, expanded: number | null, after: number | null][] = [
      [1, 3, 1, 3], // the expanded step itself
      [0, 2, 2, 1], // a step from above moved past it
      [3, 0, 1, 2], // a step from below moved before it
      [2, 3, 0, 0], // a move elsewhere
      [1, 1, 1, 1], // no move
      [3, 4, 3, 3], // outside the list
      [0, 1, null, null],
    ];
    for (const [from, to, expanded, after] of cases) {
      const steps = fresh();
      const openStep = expanded === null ? null : steps[expanded];
      const answer = moveStep(steps, from, to, expanded);
      expect(answer).toBe(after);
      if (openStep) expect(steps[answer!]).toBe(openStep);
    }
  });
});

it('searches the library by translated label or detail, hiding empty groups', () => {
  expect(searchLibrary('  ').map((group) => group.steps.length)).toEqual([4, 3, 5]);
  expect(searchLibrary(' BATES ').flatMap((group) => group.steps.map((entry) => entry.op))).toEqual(['numberPages']);
  expect(searchLibrary('ends the flow').map((group) => group.label)).toEqual(['Save']);
  expect(searchLibrary('nothing like this')).toEqual([]);
});

it('makes flow ids from the time and a random fraction', () => {
  expect(newFlowId(1_700_000_000_000, 0.123456789)).toBe(`flow-${(1_700_000_000_000).toString(36)}-4fzzzx`);
  expect(newFlowId()).toMatch(/^flow-[0-9a-z]+-[0-9a-z]{1,6}$/);
});

describe('saved flows', () => {
  const flow = (id: string, name: string): SavedFlow => ({
    id,
    name,
    steps: [step('compress')],
    output: { pattern: '{name}-processed.pdf', onConflict: 'keepBoth' },
    updatedAt: 1,
  });

  it('replaces a saved flow by id or appends a new one, trimming its name', () => {
    const list = [flow('a', 'First'), flow('b', 'Second')];
    const edited = { ...flow('b', '  Renamed  '), steps: [] };
    const saved = withFlowSaved(list, edited, 50);
    expect(saved.map((entry) => [entry.id, entry.name, entry.updatedAt])).toEqual([
      ['a', 'First', 1],
      ['b', 'Renamed', 50],
    ]);
    expect(saved[1]).not.toBe(edited);
    expect(withFlowSaved(list, flow('c', '   '), 60).map((entry) => entry.name)).toEqual(['First', 'Second', 'Untitled flow']);
  });

  it('writes the list as one versioned record and reads it back', () => {
    const list = [flow('a', 'First')];
    const text = storedText(list);
    expect(text).toBe(JSON.stringify({ version: 1, flows: list }));
    expect(readStoredFlows(text)).toEqual({ ok: true, flows: list });
    expect(readStoredFlows('{"version":7,"flows":[]}')).toEqual({ ok: true, flows: [] });
  });

  it('treats no file as no flows but says why other text cannot be read', () => {
    expect(readStoredFlows(null)).toEqual({ ok: true, flows: [] });
    for (const text of ['{"flows":', '{"version":1}', '{"flows":{}}', 'null', '[]']) {
      expect(readStoredFlows(text).ok).toBe(false);
    }
  });
});
