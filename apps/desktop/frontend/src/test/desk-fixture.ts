// A desk over a fake back end: the document context a feature is handed, with
// one document open, for tests of the features without the whole editor.
import { expect, vi } from 'vitest';
import { Backend } from '../lib/bridge/backend';
import type { OpenedDocumentInfo } from '../lib/bridge/types';
import { FeatureTable, type FeatureRow } from '../lib/catalog/feature-table';
import { answerDialog, askPrompt, pendingDialog, type PendingDialog } from '../lib/dialogs/dialog-host.svelte';
import type { ShellHooks } from '../lib/document/context';
import { DocumentDesk } from '../lib/document/document-desk.svelte';
import { buildFeatures } from '../lib/shell/features';

let nextHandle = 1;

export function info(path: string, pages = 3, overrides: Partial<OpenedDocumentInfo> = {}): OpenedDocumentInfo {
  return {
    handle: nextHandle++,
    page_count: pages,
    page_sizes: Array.from({ length: pages }, () => ({ width: 612, height: 792 })),
    can_undo: false,
    can_redo: false,
    is_dirty: false,
    file_path: path,
    ...overrides,
  };
}

export type Handler = (args: Record<string, unknown>) => unknown;

/** The answers every editor test needs: opening, closing and the lists that follow a document. */
function listAnswers(picks: unknown[]): Record<string, Handler> {
  return {
    list_page_annotations: () => [],
    list_form_fields_cmd: () => [],
    list_signatures_cmd: () => [],
    document_outline_cmd: () => [],
    'plugin:dialog|open': () => picks.shift() ?? null,
    'plugin:dialog|save': () => picks.shift() ?? null,
  };
}

/** Whether a sent command is one of the list reloads that follow every document. */
export function isListReload(cmd: string): boolean {
  return cmd.startsWith('list_') || cmd === 'document_outline_cmd';
}

/**
 * A back end whose commands are answered by `answers` (an unknown command
 * fails the test), with the lists answered empty and `picks` answering the
 * file choosers in turn; `calls` records what was sent.
 */
export function fakeBackend(answers: Record<string, Handler>, picks: unknown[] = []) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const all = { ...listAnswers(picks), ...answers };
  const backend = new Backend({
    invoke: async <T,>(cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      const answer = all[cmd];
      if (!answer) throw new Error(`unexpected command ${cmd}`);
      return answer(args) as T;
    },
    prompt: askPrompt,
  });
  return { backend, calls };
}

type Feature = { readonly row: FeatureRow };

/** The rows of one feature, or of each feature of a record of them. */
function rowsOf(features: object): FeatureRow[] {
  if ('row' in features) return [(features as Feature).row];
  return Object.values(features).map((feature: Feature) => feature.row);
}

/**
 * A desk with `path` open in one tab and `make`'s features on it; `extra`
 * answers further commands and `picks` answer the file choosers in turn.
 * `sent` lists the commands sent since the open, without the list reloads;
 * `shell` records what the features asked of the window; `run` and `states`
 * are the feature's catalogue entries.
 */
type OpenOptions = [
  extra?: Record<string, Handler>,
  picks?: unknown[],
  options?: { dirty?: boolean; path?: string; pages?: number },
];

export async function openDesk<F extends object>(
  make: (desk: DocumentDesk, backend: Backend) => F,
  ...[extra = {}, picks = [], { dirty = false, path = '/docs/report.pdf', pages = 3 } = {}]: OpenOptions
) {
  const { backend, calls } = fakeBackend(extra, picks);
  const show = async (doc: OpenedDocumentInfo, filePath: string): Promise<void> => {
    desk.addTab(doc, filePath);
    desk.emit('documentChanged', 'tab');
    await Promise.all(desk.emit('shown'));
  };
  const shell = {
    openTab: vi.fn(show),
    selectTool: vi.fn((id: string) => selectTool(id)),
    pickEntry: vi.fn(),
    scrollToPage: vi.fn(),
    closeToolsSheet: vi.fn(),
  } satisfies ShellHooks;
  const desk: DocumentDesk = new DocumentDesk(shell, backend);
  const feature = make(desk, backend);
  await show(info(path, pages, { is_dirty: dirty }), path);
  calls.length = 0;
  const sent = () => calls.filter((call) => !isListReload(call.cmd));
  // The feature's catalogue entries run and show their state as the editor's catalogue would.
  const table = new FeatureTable(rowsOf(feature));
  const run = (id: string) => table.run(id);
  const states = () => table.states(run);
  /** Chooses a tool as the tool rail would, the mode left alone. */
  function selectTool(id: string): void {
    const again = desk.activeTool === id;
    desk.setTool(id);
    table.toolChosen(id, again);
  }
  return { desk, feature, backend, calls, sent, shell, run, states, selectTool };
}

export async function settle() {
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

/** Waits for the pending question, answers it and hands it back. */
export async function answerNext(answer: string | null): Promise<PendingDialog> {
  await settle();
  const dialog = pendingDialog();
  expect(dialog).not.toBeNull();
  answerDialog(answer);
  return dialog!;
}

/** Every feature on a desk with `path` open, as `openDesk` gives them; the features come as `feature`. */
export function openFeatures(...options: OpenOptions) {
  return openDesk(buildFeatures, ...options);
}

/** Holds the desk busy, as an operation that has not answered yet does, until the answer is called. */
export function holdBusy(desk: DocumentDesk): () => void {
  let release = () => {};
  void desk.runTask(() => new Promise<null>((resolve) => (release = () => resolve(null))));
  return () => release();
}
