// The open documents as every feature sees them: the tabs and the current
// document, the busy flag, the error banner, the active tool, the open panels
// and running commands, the one way an edit runs, and the events the lists
// of each feature reload on. The editor owns the desk and works the tabs;
// a feature is handed the desk as a `DocumentContext` and nothing more.
import { SvelteSet } from 'svelte/reactivity';
import type { Backend } from '../bridge/backend';
import { errorText } from '../bridge/errors';
import type { OpenedDocumentInfo } from '../bridge/types';
import { readStored, writeStored } from '../storage';
import { EditTrail, EVERY_PAGE, PagePixels, type PageChange } from '../view/page-pixels';
import { clampZoom, fitToWidth, NARROW_WIDTH, zoomIn, zoomOut } from '../view/zoom';

/**
 * One open document. Its record is only ever replaced whole, so it is kept
 * as given rather than made deeply reactive: a long document's page list would
 * otherwise cost a signal per page on every read.
 */
export class OpenTab {
  doc: OpenedDocumentInfo;
  filePath: string;
  zoom = $state(1);
  currentPage = $state(0);
  /** Which revision's pixels each page shows. */
  pixels: PagePixels;
  /** The pages each edit of this tab touched, for undo and redo. */
  readonly trail = new EditTrail();
  /** Set as the tab starts to close: answers that come after have no tab to show them. */
  closed = false;

  constructor(doc: OpenedDocumentInfo, filePath: string) {
    this.doc = $state.raw(doc);
    this.filePath = $state(filePath);
    this.pixels = $state.raw(new PagePixels(doc.handle, doc.page_count));
  }
}

/** The window's tabs by document handle, in order, and the active one: a page loaded again restores them so. */
export const TABS_KEY = 'velmora.tabs';

interface RememberedTabs {
  handles: number[];
  active: number | null;
}

function rememberedTabs(): RememberedTabs {
  try {
    const stored = (JSON.parse(readStored(TABS_KEY, 'session') ?? 'null') ?? {}) as Partial<RememberedTabs>;
    const handles: unknown[] = Array.isArray(stored.handles) ? stored.handles : [];
    return {
      handles: handles.filter((handle): handle is number => typeof handle === 'number'),
      active: typeof stored.active === 'number' ? stored.active : null,
    };
  } catch {
    return { handles: [], active: null };
  }
}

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

type Listeners = { [K in keyof DocumentEvents]: DocumentEvents[K][] };

export interface EditOptions {
  /** The pages the edit touches; without it every page is drawn anew and the history is forgotten. */
  change?: PageChange;
  /** A command id shown in the running set while the edit runs. */
  running?: string;
  /** The tab the edit is for, the active one unless told. */
  tab?: OpenTab;
  /** The answer is a new file at this path and opens as a tab of its own; the document stays as it was. */
  newTab?: string;
  /** Where a failure's text goes instead of the error banner. */
  onError?: (message: string) => void;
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

export class DocumentDesk implements DocumentContext {
  tabs = $state<OpenTab[]>([]);
  activeIndex = $state(-1);
  error = $state<string | null>(null);
  windowWidth = $state(typeof window === 'undefined' ? 1100 : window.innerWidth);
  readonly open = new SvelteSet<string>();
  readonly running = new SvelteSet<string>();
  readonly shell: ShellHooks;
  readonly #backend: Pick<Backend, 'closeDocument'>;
  #busy = $state(false);
  #tool = $state('select');
  /** Who waits for the running operation to end (a copy being saved, say). */
  #idleWaiters: (() => void)[] = [];
  readonly #listeners: Listeners = { documentChanged: [], shown: [], edited: [], toolChanged: [] };
  /** The tabs as the page had them before it was loaded again. */
  readonly remembered = rememberedTabs();

  constructor(shell: ShellHooks, backend: Pick<Backend, 'closeDocument'>) {
    this.shell = shell;
    this.#backend = backend;
  }

  get activeTab(): OpenTab | undefined {
    return this.tabs[this.activeIndex];
  }

  get doc(): OpenedDocumentInfo | null {
    return this.activeTab?.doc ?? null;
  }

  get path(): string | null {
    return this.activeTab?.filePath ?? null;
  }

  get narrow(): boolean {
    return this.windowWidth <= NARROW_WIDTH;
  }

  get zoom(): number {
    return this.activeTab?.zoom ?? 1;
  }

  get currentPage(): number {
    return this.activeTab?.currentPage ?? 0;
  }

  setZoom(zoom: number): void {
    const tab = this.activeTab;
    if (tab) tab.zoom = clampZoom(zoom);
  }

  zoomIn(): void {
    this.setZoom(zoomIn(this.zoom));
  }

  zoomOut(): void {
    this.setZoom(zoomOut(this.zoom));
  }

  resetZoom(): void {
    this.setZoom(1);
  }

  setCurrentPage(index: number): void {
    const tab = this.activeTab;
    if (tab) tab.currentPage = index;
  }

  setWindowWidth(width: number): void {
    this.windowWidth = width;
  }

  /** On a narrow window the active tab's document fits its width. */
  fit(): void {
    const tab = this.activeTab;
    const first = tab?.doc.page_sizes[0];
    if (tab && first && this.narrow) tab.zoom = fitToWidth(this.windowWidth, first.width);
  }

  /** Makes tab `index` the active one. */
  activate(index: number): void {
    this.activeIndex = index;
    this.rememberTabs();
    this.fit();
  }

  /** Adds a tab for `doc` and makes it the active one. */
  addTab(doc: OpenedDocumentInfo, path: string): void {
    this.tabs.push(new OpenTab(doc, path));
    this.activate(this.tabs.length - 1);
  }

  /**
   * Brings back, as tabs, the documents the session holds that no tab shows:
   * in the order the page had them (documents it did not know come last), with
   * the tab that was active active again, else the last: the document changed
   * last. False when there was none.
   */
  restore(held: readonly OpenedDocumentInfo[]): boolean {
    const missing = held.filter((doc) => !this.tabs.some((tab) => tab.doc.handle === doc.handle));
    if (missing.length === 0) return false;
    const { handles, active } = this.remembered;
    const place = (doc: OpenedDocumentInfo) => {
      const index = handles.indexOf(doc.handle);
      return index < 0 ? handles.length : index;
    };
    missing.sort((a, b) => place(a) - place(b));
    for (const doc of missing) this.tabs.push(new OpenTab(doc, doc.file_path));
    const wasActive = this.tabs.findIndex((tab) => tab.doc.handle === active);
    this.activate(wasActive >= 0 ? wasActive : this.tabs.length - 1);
    return true;
  }

  /** Releases a handle no tab holds any more; a failure is only logged. */
  async closeHandle(handle: number): Promise<void> {
    try {
      await this.#backend.closeDocument(handle);
    } catch (error) {
      console.error(`closeDocument failed for handle ${handle}:`, error);
    }
  }

  /** Closes every open document, so that no working copy outlives the window, and forgets the tabs. */
  async closeAll(): Promise<void> {
    const handles = this.tabs.map((tab) => tab.doc.handle);
    for (const handle of handles) await this.closeHandle(handle);
    this.tabs = [];
    this.activeIndex = -1;
    this.rememberTabs();
  }

  /** Notes the tabs for a page loaded again; called wherever the tabs, their order, their handles or the active one change. */
  rememberTabs(): void {
    const remembered: RememberedTabs = {
      handles: this.tabs.map((tab) => tab.doc.handle),
      active: this.activeTab?.doc.handle ?? null,
    };
    writeStored(TABS_KEY, JSON.stringify(remembered), 'session');
  }

  get busy(): boolean {
    return this.#busy;
  }

  set busy(value: boolean) {
    this.#busy = value;
    if (!value) for (const wake of this.#idleWaiters.splice(0)) wake();
  }

  /** Resolves once no document operation runs. */
  async idle(): Promise<void> {
    while (this.busy) await new Promise<void>((resolve) => this.#idleWaiters.push(resolve));
  }

  get activeTool(): string {
    return this.#tool;
  }

  setTool(id: string): void {
    this.#tool = id;
    this.emit('toolChanged', id);
  }

  report(error: unknown): void {
    this.error = error === null ? null : errorText(error);
  }

  on<K extends keyof DocumentEvents>(event: K, listener: DocumentEvents[K]): void {
    this.#listeners[event].push(listener);
  }

  emit<K extends keyof DocumentEvents>(event: K, ...args: Parameters<DocumentEvents[K]>): unknown[] {
    return this.#listeners[event].map((listener) => (listener as (...a: typeof args) => unknown)(...args));
  }

  /**
   * Makes `doc` the document of `tab` (the active tab unless told): the answer
   * of a command goes to the tab that sent it, even when the user has switched
   * tabs while it ran. A new handle brings new tiles for the pages `change`
   * names (every page unless told). `step` places the change in the tab's
   * history; a change of no known step forgets it, so that undo and redo then
   * draw every page anew rather than a wrong few.
   */
  setDocument(
    doc: OpenedDocumentInfo,
    tab: OpenTab | undefined = this.activeTab,
    change: PageChange = EVERY_PAGE,
    step: HistoryStep | null = null,
  ): void {
    if (!tab) return;
    if (tab.closed) {
      // An edit that answers after its tab was closed brings a handle nothing else would close.
      if (tab.doc.handle !== doc.handle) void this.closeHandle(doc.handle);
      return;
    }
    const handleChanged = tab.doc.handle !== doc.handle;
    tab.pixels = tab.pixels.after(change, doc.handle, doc.page_count);
    if (step === 'edit') tab.trail.edited(change);
    else if (step === 'undo') tab.trail.undone();
    else if (step === 'redo') tab.trail.redone();
    else if (handleChanged) tab.trail.forget();
    tab.doc = doc;
    if (handleChanged) this.rememberTabs();
    if (tab !== this.activeTab) return;
    this.fit();
    if (handleChanged) this.emit('documentChanged', 'revision');
  }

  /** After an edit of `tab` made on handle `before`: the lists that follow the document load again. */
  edited(tab: OpenTab, change: PageChange, before: number): void {
    if (tab === this.activeTab) this.emit('edited', { change, before });
  }

  async runEdit<T extends OpenedDocumentInfo | { document: OpenedDocumentInfo }>(
    operation: (handle: number) => Promise<T | null>,
    { change, running, tab = this.activeTab, newTab, onError }: EditOptions = {},
  ): Promise<T | null> {
    if (!tab || tab.closed || this.busy) return null;
    const before = tab.doc.handle;
    this.error = null;
    if (running) this.running.add(running);
    this.busy = true;
    try {
      const answer = await operation(before);
      if (answer === null) return null;
      const changed: OpenedDocumentInfo = 'document' in answer ? answer.document : answer;
      if (newTab !== undefined) {
        await this.shell.openTab(changed, newTab);
        return answer;
      }
      if (change) this.setDocument(changed, tab, change, 'edit');
      else this.setDocument(changed, tab);
      this.edited(tab, change ?? EVERY_PAGE, before);
      return answer;
    } catch (error) {
      if (onError) onError(errorText(error));
      else this.report(error);
      return null;
    } finally {
      if (running) this.running.delete(running);
      this.busy = false;
    }
  }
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
