// The document as a feature sees it: the context the desk hands every feature,
// the events its lists follow, and the helpers that keep a list of the
// current document.
import type { SvelteSet } from 'svelte/reactivity';
import type { OpenedDocumentInfo } from '../bridge/types';
import type { PageChange } from '../view/page-pixels';
import type { OpenTab } from './open-tab.svelte';

/** Where a change of a tab's document stands in its history. */
export type HistoryStep = 'edit' | 'undo' | 'redo';

/** An edit, undo or redo of the current document: the pages it touched and the handle it was made on. */
export interface Edited {
  change: PageChange;
  before: number;
}

/**
 * How the current document became another: `revision` when the current tab's
 * document got a new handle (an edit, undo, redo or save), `tab` when another
 * tab (or none) is current.
 */
export type DocumentChange = 'revision' | 'tab';

export interface DocumentEvents {
  /** The current document is another one (see `DocumentChange`); `doc` is null once none is open. */
  documentChanged: (how: DocumentChange) => void;
  /** A tab's document has come into view (opened, switched to, restored): its lists load; the editor waits for them. */
  shown: () => Promise<unknown> | void;
  /** An edit, undo or redo of the current document has answered. */
  edited: (edit: Edited) => void;
  /** The active tool is another one. */
  toolChanged: (tool: string) => void;
}

/** How an operation that is not an edit of a tab runs: opening a file, say. */
export interface TaskOptions {
  /** A command id shown in the running set while the operation runs. */
  running?: string;
  /** Where a failure's text goes instead of the error banner. */
  onError?: (message: string) => void;
}

export interface EditOptions extends TaskOptions {
  /** The pages the edit touches; without it every page is drawn anew and the history is forgotten. */
  change?: PageChange;
  /**
   * Where the answer stands in the tab's history: an edit unless told; an undo
   * or a redo moves along it; a save changes the file, not the document, so
   * the lists that follow the document do not reload.
   */
  step?: HistoryStep | 'save';
  /** The tab the edit is for, the active one unless told. */
  tab?: OpenTab;
  /** The answer is a new file at this path and opens as a tab of its own; the document stays as it was. */
  newTab?: string;
}

/** What the desk asks of the window it lives in. */
export interface ShellHooks {
  /** Shows a document that an operation has just opened (a new file) in a tab of its own. */
  openTab(doc: OpenedDocumentInfo, path: string): Promise<void>;
  /** Chooses a tool as a pick from the tool rail would. */
  selectTool(id: string): void;
  /** Opens a catalogue entry as a pick from the menus would. */
  pickEntry(id: string): void;
  scrollToPage(pageIndex: number): void;
  /** Closes the tools sheet of a narrow window. */
  closeToolsSheet(): void;
}

/** The document as a feature sees it. */
export interface DocumentContext {
  readonly doc: OpenedDocumentInfo | null;
  readonly activeTab: OpenTab | undefined;
  /** The active tab's file. */
  readonly path: string | null;
  /** True while a document operation runs: pages ignore pointer input and most actions refuse to start. */
  readonly busy: boolean;
  readonly activeTool: string;
  readonly narrow: boolean;
  /** The page at the top of the document view. */
  readonly currentPage: number;
  /** Panels, bars and dialogs that are open, by command id. */
  readonly open: SvelteSet<string>;
  /** Commands whose operation runs, by command id. */
  readonly running: SvelteSet<string>;
  /** Shows a failure in the error banner (null clears it). */
  report(error: unknown): void;
  /**
   * Runs one operation on the current document the way every edit runs: not
   * without a document or while busy; the answer (or its "document") becomes
   * the document of the tab it was sent for, and the lists reload; a failure
   * goes to the banner. The operation answers null when it ends without an
   * edit (having said why). Answers the operation's answer, or null.
   */
  runEdit<T extends OpenedDocumentInfo | { document: OpenedDocumentInfo }>(
    operation: (handle: number) => Promise<T | null>,
    options?: EditOptions,
  ): Promise<T | null>;
  on<K extends keyof DocumentEvents>(event: K, listener: DocumentEvents[K]): void;
  /** Makes `id` the active tool as it is (the crop tool and its end); a pick as from the tool rail is `shell.selectTool`. */
  setTool(id: string): void;
  readonly shell: ShellHooks;
}

/**
 * Reloads one list of the current document; a failure keeps the old list, and
 * a list of a document that is no longer current is not kept.
 */
export async function reloadList<T>(
  context: Pick<DocumentContext, 'doc'>,
  what: string,
  load: (handle: number) => Promise<T>,
  keep: (list: T) => void,
): Promise<void> {
  const doc = context.doc;
  if (!doc) return;
  try {
    const list = await load(doc.handle);
    if (context.doc?.handle === doc.handle) keep(list);
  } catch (error) {
    console.error(`${what} failed:`, error);
  }
}

/**
 * Keeps a list of the current document: `reload` runs as a document comes
 * into view (the editor waits for it) and after each edit, and `clear` once
 * no document is open.
 */
export function followDocument(
  context: Pick<DocumentContext, 'doc' | 'on'>,
  reload: () => Promise<void>,
  clear: () => void,
): void {
  context.on('shown', reload);
  context.on('edited', () => void reload());
  context.on('documentChanged', () => {
    if (!context.doc) clear();
  });
}
