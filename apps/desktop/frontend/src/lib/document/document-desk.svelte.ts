// The open documents: the tabs and the current document, the busy flag, the
// error banner, the active tool, the open panels and running commands, the one
// way an edit runs, and the events the lists of each feature reload on. The
// editor owns the desk and works the tabs; a feature is handed the desk as a
// `DocumentContext` and nothing more.
import { SvelteSet } from 'svelte/reactivity';
import type { Backend } from '../bridge/backend';
import { errorText } from '../bridge/errors';
import type { OpenedDocumentInfo } from '../bridge/types';
import { readStored, writeStored } from '../storage';
import { EVERY_PAGE, type PageChange } from '../view/page-pixels';
import { clampZoom, fitToWidth, NARROW_WIDTH, zoomIn, zoomOut } from '../view/zoom';
import type { DocumentContext, DocumentEvents, EditOptions, HistoryStep, ShellHooks, TaskOptions } from './context';
import { OpenTab } from './open-tab.svelte';

export { OpenTab };

type Listeners = { [K in keyof DocumentEvents]: DocumentEvents[K][] };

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

export class DocumentDesk implements DocumentContext {
  tabs = $state<OpenTab[]>([]);
  activeIndex = $state(-1);
  #error = $state<string | null>(null);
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

  /** The failure the banner shows, if any. */
  get error(): string | null {
    return this.#error;
  }

  #setBusy(value: boolean): void {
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
    this.#error = error === null ? null : errorText(error);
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

  /**
   * Runs one operation the way every operation on the documents runs: not
   * while another runs, with the banner cleared and the desk busy meanwhile; a
   * failure goes to the banner (or `onError`). Answers the operation's answer,
   * or null.
   */
  async runTask<T>(operation: () => Promise<T | null>, { running, onError }: TaskOptions = {}): Promise<T | null> {
    if (this.busy) return null;
    this.#error = null;
    if (running) this.running.add(running);
    this.#setBusy(true);
    try {
      return await operation();
    } catch (error) {
      if (onError) onError(errorText(error));
      else this.report(error);
      return null;
    } finally {
      if (running) this.running.delete(running);
      this.#setBusy(false);
    }
  }

  async runEdit<T extends OpenedDocumentInfo | { document: OpenedDocumentInfo }>(
    operation: (handle: number) => Promise<T | null>,
    { change, tab = this.activeTab, newTab, step = 'edit', ...options }: EditOptions = {},
  ): Promise<T | null> {
    if (!tab || tab.closed) return null;
    return this.runTask(async () => {
      const before = tab.doc.handle;
      const answer = await operation(before);
      if (answer === null) return null;
      const changed: OpenedDocumentInfo = 'document' in answer ? answer.document : answer;
      if (newTab !== undefined) {
        await this.shell.openTab(changed, newTab);
      } else if (step === 'save') {
        this.setDocument(changed, tab);
      } else {
        // An edit that does not say which pages it touched draws every page anew and forgets the history.
        this.setDocument(changed, tab, change ?? EVERY_PAGE, change || step !== 'edit' ? step : null);
        this.edited(tab, change ?? EVERY_PAGE, before);
      }
      return answer;
    }, options);
  }

}
