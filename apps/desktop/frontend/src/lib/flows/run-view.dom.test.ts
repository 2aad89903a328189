// @vitest-environment happy-dom
// The run view mounted in a simulated document over a Backend that answers
// pickers at once and runs a flow as the test tells it.
import { flushSync, mount, unmount, type ComponentProps } from 'svelte';
import { afterEach, expect, it, vi } from 'vitest';
import type { Backend } from '../bridge/backend';
import type { FlowRun } from '../bridge/types';
import { settle as drain } from '../../test/editor-fixture';
import FlowRunView from './FlowRunView.svelte';
import { defaultFlowOutput, type FlowFileResult, type FlowRunReport, type FlowStep, type SavedFlow } from './model';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

const byId = <T extends HTMLElement>(id: string) => document.querySelector<T>(`[data-testid="${id}"]`);
const allById = (id: string) => [...document.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
const textOf = (id: string) => byId(id)?.textContent?.replace(/\s+/g, ' ').trim();
const settle = async () => {
  await drain();
  flushSync();
};

function savedFlow(steps: FlowStep[]): SavedFlow {
  return { id: 'flow-1', name: 'Share', steps, output: defaultFlowOutput(), updatedAt: 1 };
}

function outcome(name: string, overrides: Partial<FlowFileResult> = {}): FlowFileResult {
  const stem = name.replace(/\.pdf$/, '');
  return {
    inputs: [name],
    ok: true,
    error: null,
    pendingMerge: false,
    outputName: `${stem}-processed.pdf`,
    outputKind: 'pdf',
    outputSize: 1536,
    location: `/out/${stem}-processed.pdf`,
    notes: [],
    ...overrides,
  };
}

/** A Backend whose run waits until the test settles it, keeping what it was sent. */
function fakeBackend(paths: string[]) {
  const run: {
    request?: FlowRun;
    progress?: (record: unknown) => void;
    signal?: AbortSignal;
    finish?: (report: FlowRunReport) => void;
    fail?: (error: unknown) => void;
  } = {};
  const backend = {
    flowOutputKinds: () => ['folder'],
    pickOpenPaths: vi.fn(async () => paths),
    releasePicks: vi.fn(),
    pickFlowOutputFolder: vi.fn(async () => ({ key: '/out', name: 'out' })),
    runFlow: vi.fn((request: FlowRun, onProgress: (record: unknown) => void, signal?: AbortSignal) => {
      Object.assign(run, { request, progress: onProgress, signal });
      return new Promise((resolve, reject) => Object.assign(run, { finish: resolve, fail: reject }));
    }),
    flowOutputToOpen: (result: FileResultLike) => (result.ok && result.outputKind === 'pdf' ? result.location : null),
  };
  return { backend, run };
}
type FileResultLike = { ok: boolean; outputKind?: string | null; location?: string | null };

function mountView(flow: SavedFlow, backend: object) {
  const props = {
    flow,
    backend: backend as unknown as Backend,
    onOpenOutput: vi.fn(),
    onRunningChange: vi.fn(),
    onError: vi.fn(),
  };
  mounted = mount(FlowRunView, { target: document.body, props: props as ComponentProps<typeof FlowRunView> });
  flushSync();
  return props;
}

async function pickFilesAndFolder() {
  byId('flow-run-pick')!.click();
  await settle();
  byId('flow-run-choose-folder')!.click();
  await settle();
}

const lineStates = () => allById('flow-run-line').map((li) => li.dataset.status);

it('runs over the picked files, follows the progress, stops on request and shows the report', async () => {
  const steps: FlowStep[] = [
    { op: 'redact', categories: ['email'], terms: [], matchCase: false, wholeWord: false, fill: 'white' },
    { op: 'compress', level: 'balanced' },
  ];
  const { backend, run } = fakeBackend(['/in/a.pdf', 'C:\\in\\b.pdf', '/in/c.pdf/']);
  const props = mountView(savedFlow(steps), backend);
  expect(props.onError).toHaveBeenCalledWith(null);
  expect(textOf('flow-run-steps')).toBe('Find & redact → Compress');
  expect(byId<HTMLButtonElement>('flow-run-start')!.disabled).toBe(true);

  await pickFilesAndFolder();
  expect(allById('flow-run-file').map((li) => li.textContent!.trim())).toEqual(['a.pdf', 'b.pdf', 'c.pdf']);
  expect(textOf('flow-run-folder')).toBe('out');
  byId<HTMLButtonElement>('flow-run-start')!.click();
  await settle();

  // Only the flow's name, steps and output settings go out, and no password.
  expect(run.request).toEqual({
    flow: { name: 'Share', steps, output: defaultFlowOutput() },
    inputs: ['/in/a.pdf', 'C:\\in\\b.pdf', '/in/c.pdf/'],
    output: { kind: 'folder', key: '/out', name: 'out' },
  });
  expect(props.onRunningChange).toHaveBeenLastCalledWith(true);
  // The pressed button went away with the picking blocks; the view keeps the focus.
  expect(document.activeElement).toBe(byId('flow-run-view'));
  expect(textOf('flow-run-headline')).toBe('Processing 0 of 3…');
  expect(byId('flow-run-start')).toBeNull();

  run.progress!({ kind: 'fileStarted', index: 0, total: 3, name: 'a.pdf' });
  flushSync();
  expect(lineStates()).toEqual(['running', 'waiting', 'waiting']);
  const done = outcome('a.pdf', {
    notes: [{ step: 0, detail: { kind: 'redacted', total: 2, byCategory: [{ category: 'email', count: 2 }], pages: [1] } }],
  });
  run.progress!({ kind: 'fileFinished', index: 0, total: 3, result: done });
  run.progress!({ kind: 'fileFinished', index: 9, total: 3, result: done });
  flushSync();
  expect(lineStates()).toEqual(['ok', 'waiting', 'waiting']);
  expect(textOf('flow-run-headline')).toBe('Processing 1 of 3…');

  // Stop while the second file runs: it finishes (here failing), the third never starts.
  run.progress!({ kind: 'fileStarted', index: 1, total: 3, name: 'b.pdf' });
  const stop = byId<HTMLButtonElement>('flow-run-stop')!;
  stop.click();
  flushSync();
  expect(run.signal!.aborted).toBe(true);
  expect(stop.disabled).toBe(true);
  const failed = outcome('b.pdf', { ok: false, error: 'the file is damaged', outputName: null, location: null });
  run.progress!({ kind: 'fileFinished', index: 1, total: 3, result: failed });

  run.finish!({ results: [done, failed], cancelled: true, summaryLocation: '/out/redaction-summary.txt' });
  await settle();
  expect(props.onRunningChange).toHaveBeenLastCalledWith(false);
  expect(textOf('flow-run-headline')).toBe('Stopped — 1 of 2 written');
  expect(textOf('flow-run-summary')).toBe('Summary of what was redacted: /out/redaction-summary.txt');
  expect(lineStates()).toEqual(['ok', 'failed', 'waiting']);
  const [first, second, third] = allById('flow-run-line').map((li) => li.textContent!.replace(/\s+/g, ' '));
  expect(first).toContain('→ a-processed.pdf · 2 KB');
  expect(first).toContain('Find & redact Redacted 2 item(s) — Email addresses: 2 (page 1)');
  expect(second).toContain('the file is damaged');
  expect(allById('flow-run-line')[1].classList.contains('failed')).toBe(true);
  expect(third.trim()).toBe('c.pdf');
  expect(backend.releasePicks).toHaveBeenCalledWith(['/in/a.pdf', 'C:\\in\\b.pdf', '/in/c.pdf/']);

  // Open hands the written PDF to the shell; only the written file has the button.
  expect(allById('flow-run-open')).toHaveLength(1);
  byId('flow-run-open')!.click();
  expect(props.onOpenOutput).toHaveBeenCalledWith('/out/a-processed.pdf');

  // Run again starts afresh: nothing picked, the folder kept.
  byId('flow-run-again')!.click();
  flushSync();
  expect(byId('flow-run-results')).toBeNull();
  expect(byId('flow-run-files')).toBeNull();
  expect(textOf('flow-run-folder')).toBe('out');
});

it('asks a protecting flow for a confirmed password, sends it, and forgets it after a refused run', async () => {
  const { backend, run } = fakeBackend(['/in/a.pdf']);
  const props = mountView(savedFlow([{ op: 'protect' }]), backend);
  await pickFilesAndFolder();
  const start = byId<HTMLButtonElement>('flow-run-start')!;
  expect(textOf('flow-run-password-hint')).toBe('Enter the password the outputs will need.');

  const type = (id: string, value: string) => {
    const field = byId<HTMLInputElement>(id)!;
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
  };
  type('flow-run-password', 'open sesame');
  type('flow-run-confirm', 'open sesam');
  expect(textOf('flow-run-password-hint')).toBe("The passwords don't match.");
  expect(start.disabled).toBe(true);
  type('flow-run-confirm', 'open sesame');
  expect(textOf('flow-run-password-hint')).toBe('Used for this run only, and never saved.');
  expect(start.disabled).toBe(false);

  start.click();
  await settle();
  expect(run.request!.password).toBe('open sesame');
  run.fail!({ Io: 'the output folder is not writable' });
  await settle();
  expect(props.onError).toHaveBeenLastCalledWith('the output folder is not writable');
  expect(textOf('flow-run-headline')).toBe('Results');
  expect(lineStates()).toEqual(['waiting']);

  byId('flow-run-again')!.click();
  flushSync();
  expect(props.onError).toHaveBeenLastCalledWith(null);
  expect(byId<HTMLInputElement>('flow-run-password')!.value).toBe('');
  expect(byId<HTMLInputElement>('flow-run-confirm')!.value).toBe('');
});

it('says so when the redaction summary could not be written', async () => {
  const redact: FlowStep = { op: 'redact', categories: ['email'], terms: [], matchCase: false, wholeWord: false, fill: 'white' };
  const { backend, run } = fakeBackend(['/in/a.pdf']);
  mountView(savedFlow([redact]), backend);
  await pickFilesAndFolder();
  byId('flow-run-start')!.click();
  await settle();
  const written = outcome('a.pdf');
  run.progress!({ kind: 'fileFinished', index: 0, total: 1, result: written });
  run.finish!({
    results: [written],
    cancelled: false,
    summaryLocation: null,
    summaryError: 'Could not write redaction-summary.txt: the disk is full',
  });
  await settle();
  expect(textOf('flow-run-headline')).toBe('Done — 1 of 1 written');
  expect(byId('flow-run-summary')).toBeNull();
  expect(textOf('flow-run-summary-error')).toBe('Could not write redaction-summary.txt: the disk is full');
});

it('keeps the folder when a folder pick is cancelled, and shows a picker failure in the error line', async () => {
  const { backend } = fakeBackend(['/in/a.pdf']);
  const props = mountView(savedFlow([{ op: 'rotate', pages: 'all', degrees: 90 }]), backend);
  await pickFilesAndFolder();
  backend.pickFlowOutputFolder.mockResolvedValueOnce(null as never);
  byId('flow-run-choose-folder')!.click();
  await settle();
  expect(textOf('flow-run-folder')).toBe('out');

  backend.pickOpenPaths.mockRejectedValueOnce(new Error('the file chooser is unavailable'));
  byId('flow-run-pick')!.click();
  await settle();
  expect(props.onError).toHaveBeenLastCalledWith('the file chooser is unavailable');
  expect(allById('flow-run-file')).toHaveLength(1);
});
