// The editor's state and operations: the open tabs, the current document, the
// mode and tool, the busy flags and the lists that follow the document. It is
// the only place that replaces the current document; the views read it and
// call its operations.
import { SvelteSet } from 'svelte/reactivity';
import type { Backend } from '../bridge/backend';
import { errorText } from '../bridge/errors';
import { baseName } from '../bridge/text';
import type {
  AnnotationSummary,
  FormField,
  OpenedDocumentInfo,
  OutlineEntry,
  RecentEntry,
  SignatureInfo,
} from '../bridge/types';
import {
  findCommand,
  findEntry,
  findTool,
  modeOffersTool,
  storedMode,
  storeMode,
  UNAVAILABLE,
  type CommandStates,
  type ModeId,
} from '../catalog/catalog';
import { commandStates } from '../catalog/command-states';
import { askConfirm, pendingDialog } from '../dialogs/dialog-host.svelte';
import { AnnotationWork } from '../annotate/annotation-work.svelte';
import { CompareWork } from '../compare/compare-work.svelte';
import { captureRecentThumbnail } from '../home/capture';
import { clearThumbnails, removeThumbnail } from '../home/recent-thumbnails';
import { translate } from '../i18n/locale.svelte';
import { ExportWork } from '../export/export-work.svelte';
import { RedactWork } from '../find/redact-work.svelte';
import { SearchWork } from '../find/search-work.svelte';
import { OcrWork } from '../ocr/ocr-work.svelte';
import { FormWork } from '../forms/form-work.svelte';
import { PageWork } from '../pages/page-work.svelte';
import { SignatureWork } from '../sign/signature-work.svelte';
import { readStored, writeStored } from '../storage';
import { EditTrail, EVERY_PAGE, PagePixels, touchedPages, type PageChange } from '../view/page-pixels';
import { PropertyWork } from '../properties/property-work.svelte';
import { CopyWork } from '../copies/copy-work.svelte';
import { StampWork } from '../stamps/stamp-work.svelte';
import { SHIFT_HINT, TextEditWork } from '../textedit/text-edit-work.svelte';
import { clampZoom, fitToWidth, NARROW_WIDTH, zoomIn, zoomOut } from '../view/zoom';
import { checkUnsaved } from './close-flow';
import { isPdfPath, isPicturePath, openFailureText } from './open-failure';
import { showToast } from './toast.svelte';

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

/** Where a change of a tab's document stands in its history. */
export type HistoryStep = 'edit' | 'undo' | 'redo';

export interface ScrollRequest {
  pageIndex: number;
  nonce: number;
}

/** Entries of the catalogue whose feature works in this version. */
const WORKING_ENTRIES: ReadonlySet<string> = new Set([
  'select',
  'saveAs',
  'print',
  'pages',
  'merge',
  'erase',
  'highlight',
  'underline',
  'strikeOut',
  'note',
  'ink',
  'rectangle',
  'ellipse',
  'comments',
  'removeMarkup',
  'flatten',
  'forms',
  'fillSign',
  'addTextField',
  'addCheckbox',
  'word',
  'excel',
  'pageImages',
  'markdown',
  'text',
  'imagesToPdf',
  'find',
  'findRedact',
  'redact',
  'editText',
  'moveText',
  'moveImage',
  'ocr',
  'compare',
  'outline',
  'flows',
  'signature',
  'signatures',
  'properties',
  'numbering',
  'watermark',
  'compress',
  'password',
]);

export function isWorkingEntry(id: string): boolean {
  return WORKING_ENTRIES.has(id);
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

/** How many pages' annotations are asked for at once. */
const ANNOTATION_PAGES_AT_ONCE = 16;

/** Waits two display frames and one more turn of the event loop, so the page view is laid out. */
function afterLayout(): Promise<void> {
  if (typeof requestAnimationFrame === 'undefined') return Promise.resolve();
  return new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))),
  );
}

/**
 * The name a save-a-copy chooser suggests: beside the original, with " (copy)"
 * before the extension ("/a/Q3.report.pdf" → "/a/Q3.report (copy).pdf").
 */
export function copyName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;
  const folder = path.slice(0, cut);
  const name = path.slice(cut);
  const dot = name.lastIndexOf('.');
  const [stem, extension] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, '.pdf'];
  return `${folder}${stem || 'document'} (copy)${extension}`;
}

export class Editor {
  readonly backend: Backend;
  /** Page operations: the pages panel, the crop tool and splitting. */
  readonly pages: PageWork;
  /** Annotations, text selection and the tools' colours. */
  readonly annotate: AnnotationWork;
  /** Page numbers and watermarks. */
  readonly stamps: StampWork;
  /** The document's properties. */
  readonly properties: PropertyWork;
  /** Compressed and password-protected copies. */
  readonly copies: CopyWork;
  /** The exports of the current document and PDF from pictures. */
  readonly exports: ExportWork;
  /** The find bar and its hits. */
  readonly search: SearchWork;
  /** Find and redact, and the redact tool. */
  readonly redact: RedactWork;
  /** Editing and moving the page's own text and images. */
  readonly textEdit: TextEditWork;
  /** Recognising the text of scanned pages. */
  readonly ocr: OcrWork;
  /** Comparison of the current file with another and its results panel. */
  readonly compare: CompareWork;
  /** Form fields: filling, the form tools, the picked field, flattening. */
  readonly forms: FormWork;
  /** Saved signatures, the signature tool and the document's digital signatures. */
  readonly signing: SignatureWork;

  tabs = $state<OpenTab[]>([]);
  activeIndex = $state(-1);
  mode = $state<ModeId>('read');
  #tool = $state('select');
  homeShown = $state(false);
  error = $state<string | null>(null);
  #busy = $state(false);
  /** Who waits for the running operation to end (a copy being saved, say). */
  #idleWaiters: (() => void)[] = [];
  saving = $state(false);
  /**
   * True from the moment a save or a save-a-copy starts (the chooser included)
   * until it has answered. Another save asked for meanwhile, by a repeated
   * key, a queued click or the close question, is refused rather than run:
   * so a plain save can never slip in while the user is choosing where a
   * copy goes.
   */
  #saveInFlight = false;
  undoing = $state(false);
  printing = $state(false);

  recentMenuOpen = $state(false);
  recents = $state<RecentEntry[]>([]);
  recentBusyId = $state<string | null>(null);
  now = $state(Date.now());

  catalogueOpen = $state(false);
  toolsSheetOpen = $state(false);
  /** Panels, bars and dialogs that are open, by command id. */
  readonly open = new SvelteSet<string>();
  /** Commands whose operation runs, by command id. */
  readonly running = new SvelteSet<string>();

  annotations = $state<(AnnotationSummary & { pageIndex: number })[]>([]);
  annotationsLoading = $state(false);
  /** The handle of the document `annotations` lists in full, if it is whole. */
  #annotationsOf: number | null = null;
  formFields = $state<FormField[]>([]);
  signatures = $state<SignatureInfo[]>([]);
  outline = $state<OutlineEntry[]>([]);
  outlineLoading = $state(false);

  scrollRequest = $state<ScrollRequest | null>(null);
  windowWidth = $state(typeof window === 'undefined' ? 1100 : window.innerWidth);

  #homeReturn: { tabIndex: number; page: number } | null = null;
  #closing = false;
  #nonce = 0;
  /** The tabs as the page had them before it was loaded again. */
  readonly #remembered = rememberedTabs();

  constructor(backend: Backend) {
    this.backend = backend;
    this.pages = new PageWork(this);
    this.annotate = new AnnotationWork(this);
    this.stamps = new StampWork(this);
    this.properties = new PropertyWork(this);
    this.copies = new CopyWork(this);
    this.exports = new ExportWork(this);
    this.search = new SearchWork(this);
    this.redact = new RedactWork(this);
    this.textEdit = new TextEditWork(this);
    this.ocr = new OcrWork(this);
    this.compare = new CompareWork(this);
    this.forms = new FormWork(this);
    this.signing = new SignatureWork(this);
    this.mode = storedMode();
    this.recents = backend.recentDocuments();
  }

  /** True while a document operation runs: pages ignore pointer input and most actions refuse to start. */
  get busy(): boolean {
    return this.#busy;
  }

  set busy(value: boolean) {
    this.#busy = value;
    if (!value) for (const wake of this.#idleWaiters.splice(0)) wake();
  }

  /** Resolves once no document operation runs. */
  async #idle(): Promise<void> {
    while (this.busy) await new Promise<void>((resolve) => this.#idleWaiters.push(resolve));
  }

  /** Notes the tabs for a page loaded again; called wherever the tabs, their order, their handles or the active one change. */
  #rememberTabs(): void {
    const remembered: RememberedTabs = {
      handles: this.tabs.map((tab) => tab.doc.handle),
      active: this.activeTab?.doc.handle ?? null,
    };
    writeStored(TABS_KEY, JSON.stringify(remembered), 'session');
  }

  get activeTool(): string {
    return this.#tool;
  }

  /** Every change of tool passes here: an open text edit does not outlive the edit-text tool. */
  set activeTool(id: string) {
    this.#tool = id;
    this.textEdit.toolChanged(id);
  }

  // The current document is always the active tab's ---------------------------

  get activeTab(): OpenTab | undefined {
    return this.tabs[this.activeIndex];
  }

  get doc(): OpenedDocumentInfo | null {
    return this.activeTab?.doc ?? null;
  }

  /** Which revision's pixels each page of the current document shows. */
  get pagePixels(): PagePixels | null {
    return this.activeTab?.pixels ?? null;
  }

  get path(): string | null {
    return this.activeTab?.filePath ?? null;
  }

  get zoom(): number {
    return this.activeTab?.zoom ?? 1;
  }

  get currentPage(): number {
    return this.activeTab?.currentPage ?? 0;
  }

  get documentShown(): boolean {
    return this.doc !== null && !this.homeShown;
  }

  get narrow(): boolean {
    return this.windowWidth <= NARROW_WIDTH;
  }

  get unavailable(): readonly string[] {
    return this.backend.canPrint() ? [] : UNAVAILABLE;
  }

  get states(): CommandStates {
    return commandStates({
      busy: this.busy,
      saving: this.saving,
      printing: this.printing,
      canPrint: this.backend.canPrint(),
      hasFormFields: this.formFields.length > 0,
      outlineEmpty: this.outline.length === 0,
      open: this.open,
      running: this.running,
      run: (id) => this.runCommand(id),
    });
  }

  /**
   * Makes `doc` the document of `tab` (the active tab unless told): the answer
   * of a command goes to the tab that sent it, even when the user has switched
   * tabs while it ran. A new handle brings new tiles for the pages `change`
   * names (every page unless told) and a new outline. `step` places the
   * change in the tab's history; a change of no known step forgets it, so
   * that undo and redo then draw every page anew rather than a wrong few.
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
      if (tab.doc.handle !== doc.handle) void this.#closeHandle(doc.handle);
      return;
    }
    const handleChanged = tab.doc.handle !== doc.handle;
    tab.pixels = tab.pixels.after(change, doc.handle, doc.page_count);
    if (step === 'edit') tab.trail.edited(change);
    else if (step === 'undo') tab.trail.undone();
    else if (step === 'redo') tab.trail.redone();
    else if (handleChanged) tab.trail.forget();
    tab.doc = doc;
    if (handleChanged) this.#rememberTabs();
    if (tab !== this.activeTab) return;
    this.#applyFit();
    if (handleChanged) {
      void this.refreshOutline();
      this.#documentChanged();
    }
  }

  /** The current document is another one (an edit, undo, redo, another tab, or none). */
  #documentChanged(): void {
    this.search.documentChanged();
    this.redact.documentChanged();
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

  #applyFit(): void {
    const tab = this.activeTab;
    const first = tab?.doc.page_sizes[0];
    if (tab && first && this.narrow) tab.zoom = fitToWidth(this.windowWidth, first.width);
  }

  scrollToPage(pageIndex: number): void {
    this.#scrollTo(pageIndex);
  }

  #scrollTo(pageIndex: number): void {
    this.scrollRequest = { pageIndex, nonce: ++this.#nonce };
  }

  // Notices -------------------------------------------------------------------

  /** Says plainly that a feature of the catalogue does not work in this version yet. */
  notAvailable(label: string): void {
    const feature = translate(label);
    showToast(translate('{feature} is not available in this version yet.', { feature }), { title: feature });
  }

  // Opening ------------------------------------------------------------------

  async openFromPicker(): Promise<void> {
    if (this.busy) return;
    this.error = null;
    const path = await this.pickOpenPath();
    if (path === null) return;
    if (isPicturePath(path)) {
      this.exports.addPictures([path]);
      return;
    }
    await this.openPath(path);
  }

  /** The open chooser's answer; a chooser that fails says why in the banner and answers null. */
  async pickOpenPath(): Promise<string | null> {
    try {
      return await this.backend.pickOpenPath();
    } catch (error) {
      this.error = errorText(error);
      return null;
    }
  }

  async openPath(path: string): Promise<void> {
    const existing = this.tabs.findIndex((tab) => tab.filePath === path);
    if (existing >= 0) {
      await this.switchTab(existing);
      return;
    }
    this.busy = true;
    try {
      const doc = await this.backend.openWithPassword(path);
      if (doc) await this.#addTab(doc, path);
    } catch (error) {
      this.error = openFailureText(errorText(error), path);
    } finally {
      this.busy = false;
    }
  }

  /** Shows a document that an operation has just opened (a new file) in a tab of its own. */
  addDocumentTab(doc: OpenedDocumentInfo, path: string): Promise<void> {
    return this.#addTab(doc, path);
  }

  async #addTab(doc: OpenedDocumentInfo, path: string): Promise<void> {
    this.tabs.push(new OpenTab(doc, path));
    this.activeIndex = this.tabs.length - 1;
    this.#rememberTabs();
    this.activeTool = 'select';
    this.homeShown = false;
    this.search.close();
    this.#documentChanged();
    this.#applyFit();
    this.#scrollTo(0);
    this.#reloadRecents();
    await afterLayout();
    void captureRecentThumbnail(this.backend, doc, path);
    // The document can be used before the lists that follow it come: a long
    // one's take a while, and the open does not wait for them.
    const tab = this.activeTab;
    void this.#reloadAll().then(() => {
      if (this.activeTab !== tab) return;
      this.#closePanelsThatDoNotApply();
      if (this.mode === 'read' && this.formFields.length > 0) {
        this.changeMode('annotate', false);
      }
    });
  }

  /**
   * After a switch to another document: a panel that has nothing to show for
   * it (form fields of a document without any, the contents of one without
   * bookmarks) closes rather than stand empty beside it.
   */
  #closePanelsThatDoNotApply(): void {
    if (this.formFields.length === 0) this.open.delete('forms');
    if (this.outline.length === 0) this.open.delete('outline');
  }

  #reloadAll(): Promise<unknown> {
    // The annotations of a long document take a while; nothing waits for them.
    void this.refreshAnnotations();
    return Promise.all([
      this.refreshFormFields(),
      this.refreshSignatureInfo(),
      this.refreshOutline(),
    ]);
  }

  /**
   * At start-up: documents the session still holds mean the page was loaded
   * again while they were open (its process ended). They come back as tabs,
   * unsaved changes and all, and the user is told what happened.
   */
  async restoreOpenDocuments(): Promise<void> {
    let held: OpenedDocumentInfo[];
    try {
      held = await this.backend.listOpenDocuments();
    } catch (error) {
      console.error('listOpenDocuments failed:', error);
      return;
    }
    const missing = held.filter((doc) => !this.tabs.some((tab) => tab.doc.handle === doc.handle));
    if (missing.length === 0) return;
    // In the order the page had them; documents it did not know come last.
    const { handles, active } = this.#remembered;
    const place = (doc: OpenedDocumentInfo) => {
      const index = handles.indexOf(doc.handle);
      return index < 0 ? handles.length : index;
    };
    missing.sort((a, b) => place(a) - place(b));
    for (const doc of missing) this.tabs.push(new OpenTab(doc, doc.file_path));
    // The tab that was active, else the last handle: the document changed last.
    const wasActive = this.tabs.findIndex((tab) => tab.doc.handle === active);
    this.activeIndex = wasActive >= 0 ? wasActive : this.tabs.length - 1;
    this.#rememberTabs();
    this.homeShown = false;
    this.#applyFit();
    this.#scrollTo(0);
    showToast(translate('The window stopped unexpectedly and was reloaded. Your open documents are back, unsaved changes included.'), {
      title: translate('Window reloaded'),
      tone: 'warning',
    });
    await afterLayout();
    await this.#reloadAll();
  }

  async handleDrop(paths: string[]): Promise<void> {
    const pictures = paths.filter(isPicturePath);
    const pdfs = paths.filter(isPdfPath);
    const others = paths.filter((path) => !isPicturePath(path) && !isPdfPath(path));
    if (pictures.length > 0) this.exports.addPictures(pictures);
    if (others.length > 0) this.backend.releasePicks(others);
    for (const path of pdfs) await this.openPath(path);
  }

  // Tabs ---------------------------------------------------------------------

  async switchTab(index: number, force = false): Promise<void> {
    if (this.homeShown) {
      this.#leaveHome(index);
    }
    if (index < 0 || index >= this.tabs.length) return;
    if (index === this.activeIndex && !force) return;
    this.activeIndex = index;
    this.#rememberTabs();
    this.activeTool = 'select';
    this.search.close();
    this.#documentChanged();
    this.#applyFit();
    this.#scrollTo(this.currentPage);
    await afterLayout();
    const tab = this.activeTab;
    await this.#reloadAll();
    if (this.activeTab === tab) this.#closePanelsThatDoNotApply();
  }

  async closeTab(index: number): Promise<void> {
    const tab = this.tabs[index];
    if (!tab) return;
    if (tab.doc.is_dirty) {
      const discard = await askConfirm(`"${baseName(tab.filePath)}" has unsaved changes. Close it anyway?`, {
        title: 'Unsaved changes',
        confirmLabel: 'Discard and close',
        destructive: true,
      });
      if (!discard) return;
    }
    tab.closed = true;
    await this.#closeHandle(tab.doc.handle);
    const position = this.tabs.indexOf(tab);
    if (position < 0) return;
    this.tabs.splice(position, 1);
    if (this.tabs.length === 0) {
      this.activeIndex = -1;
      this.#rememberTabs();
      this.homeShown = false;
      this.outline = [];
      this.outlineLoading = false;
      this.annotations = [];
      this.#annotationsOf = null;
      this.formFields = [];
      this.signatures = [];
      this.#documentChanged();
      this.#reloadRecents();
      return;
    }
    await this.switchTab(Math.min(position, this.tabs.length - 1), true);
  }

  // Home screen --------------------------------------------------------------

  toggleHome(): void {
    if (!this.doc) return;
    if (this.homeShown) {
      this.#leaveHome(this.activeIndex);
      return;
    }
    this.homeShown = true;
    this.catalogueOpen = false;
    this.toolsSheetOpen = false;
    this.recentMenuOpen = false;
    this.#homeReturn = { tabIndex: this.activeIndex, page: this.currentPage };
    this.#reloadRecents();
  }

  #leaveHome(targetIndex: number): void {
    this.homeShown = false;
    const back = this.#homeReturn;
    this.#homeReturn = null;
    if (back && back.tabIndex === this.activeIndex && targetIndex === this.activeIndex && back.page > 0) {
      this.#scrollTo(back.page);
    }
  }

  /** A pick on the home screen: a quick task or an entry of the inline catalogue. */
  async homePick(id: string): Promise<void> {
    if (this.busy) return;
    this.error = null;
    if (id === 'imagesToPdf') {
      await this.exports.startImagesToPdf();
      return;
    }
    if (id === 'flows') {
      // Flows work on files picked in the dialog, not on an open document.
      this.openFlows();
      return;
    }
    if (!isWorkingEntry(id)) {
      // Nothing to open a file for when the feature itself is not there yet.
      const entry = findEntry(id);
      if (entry) this.notAvailable(entry.label);
      return;
    }
    const path = await this.pickOpenPath();
    if (path === null) return;
    await this.openPath(path);
    if (this.path === path) this.pickEntry(id);
  }

  // Flows -------------------------------------------------------------------------

  openFlows(): void {
    this.open.add('flows');
  }

  closeFlows(): void {
    this.open.delete('flows');
  }

  /** A flow's output opened from the flows dialog: as a tab of its own, or its tab when open already. */
  async openFlowOutput(path: string): Promise<void> {
    this.closeFlows();
    await this.openPath(path);
  }

  // Recent documents ------------------------------------------------------------

  #reloadRecents(): void {
    this.recents = this.backend.recentDocuments();
    this.now = Date.now();
  }

  reloadRecents(): void {
    this.#reloadRecents();
  }

  toggleRecentMenu(): void {
    if (this.recentMenuOpen) {
      this.recentMenuOpen = false;
      return;
    }
    this.#reloadRecents();
    this.recentMenuOpen = true;
  }

  async openRecent(entry: RecentEntry): Promise<void> {
    if (this.recentBusyId !== null) return;
    this.recentBusyId = entry.id;
    this.error = null;
    try {
      const existing = this.tabs.findIndex((tab) => tab.filePath === entry.id);
      if (existing >= 0) {
        this.recentMenuOpen = false;
        await this.switchTab(existing);
        return;
      }
      const result = await this.backend.openRecent(entry.id);
      if (result.status === 'unavailable') {
        this.#reloadRecents();
        showToast("Couldn't reopen that one — it may have been moved, renamed or deleted.", { title: 'Recent' });
      } else if (result.status === 'opened') {
        this.recentMenuOpen = false;
        await this.#addTab(result.doc, result.doc.file_path);
      }
    } catch (error) {
      this.error = openFailureText(errorText(error), entry.name || entry.id);
    } finally {
      this.recentBusyId = null;
    }
  }

  forgetRecent(id: string): void {
    this.backend.forgetRecent(id);
    removeThumbnail(id);
    this.#reloadRecents();
  }

  clearRecents(): void {
    this.backend.clearRecents();
    clearThumbnails();
    this.#reloadRecents();
    this.recentMenuOpen = false;
  }

  // Save, save a copy, undo and redo --------------------------------------------

  /** Saves the current document; true when it was saved. */
  async save(): Promise<boolean> {
    const tab = this.activeTab;
    if (!tab || this.busy || this.#saveInFlight) return false;
    this.#saveInFlight = true;
    this.saving = true;
    this.error = null;
    try {
      this.setDocument(await this.backend.saveDocument(tab.doc.handle), tab);
      return true;
    } catch (error) {
      this.error = errorText(error);
      return false;
    } finally {
      this.saving = false;
      this.#saveInFlight = false;
    }
  }

  /**
   * Saves the current document under a name the user chooses. Only the
   * chooser's answer is ever written: without one nothing is saved, and the
   * plain save is never taken instead. The chooser suggests a new name beside
   * the original, so that accepting it at once cannot replace the original.
   */
  async saveCopy(): Promise<void> {
    const tab = this.activeTab;
    if (!tab || this.busy || this.#saveInFlight) return;
    this.#saveInFlight = true;
    try {
      let path: string | null;
      try {
        path = await this.backend.pickSavePath(copyName(tab.doc.file_path));
      } catch (error) {
        this.error = errorText(error);
        return;
      }
      if (typeof path !== 'string' || path === '') return;
      // An edit that was running while the chooser was open ends first; the
      // copy then holds the document as it is by then.
      await this.#idle();
      if (tab.closed) return;
      this.saving = true;
      this.error = null;
      const saved = await this.backend.saveDocumentAtPath(tab.doc.handle, path);
      this.setDocument(saved, tab);
      if (!tab.closed) tab.filePath = path;
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.saving = false;
      this.#saveInFlight = false;
    }
  }

  get canUndo(): boolean {
    return !!this.doc?.can_undo && !this.undoing && !this.busy;
  }

  get canRedo(): boolean {
    return !!this.doc?.can_redo && !this.undoing && !this.busy;
  }

  async undo(): Promise<void> {
    if (!this.canUndo) return;
    await this.#history((handle) => this.backend.undo(handle), 'undo');
  }

  async redo(): Promise<void> {
    if (!this.canRedo) return;
    await this.#history((handle) => this.backend.redo(handle), 'redo');
  }

  async #history(step: (handle: number) => Promise<OpenedDocumentInfo>, way: 'undo' | 'redo'): Promise<void> {
    const doc = this.doc;
    const tab = this.activeTab;
    if (!doc || !tab) return;
    this.undoing = true;
    this.busy = true;
    this.error = null;
    try {
      const answer = await step(doc.handle);
      // An undo or a redo touches the pages of the edit it takes back or makes again.
      const change = way === 'undo' ? tab.trail.nextUndo : tab.trail.nextRedo;
      this.setDocument(answer, tab, change, way);
      if (tab === this.activeTab) this.refreshListsAfterEdit(change, doc.handle);
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.undoing = false;
      this.busy = false;
    }
  }

  /**
   * Runs one operation on the current document the way every edit runs: not
   * without a document or while busy; the answer (or its "document") becomes
   * the current document and the lists are reloaded; a failure goes to the
   * error banner. `change` names the pages an edit touches; without it every
   * page is drawn anew.
   */
  async runDocumentOperation<T extends OpenedDocumentInfo | { document: OpenedDocumentInfo }>(
    operation: (handle: number) => Promise<T>,
    change?: PageChange,
  ): Promise<T | null> {
    const doc = this.doc;
    const tab = this.activeTab;
    if (!doc || !tab || this.busy) return null;
    this.error = null;
    this.busy = true;
    try {
      const answer = await operation(doc.handle);
      const changed: OpenedDocumentInfo = 'document' in answer ? answer.document : answer;
      if (change) this.setDocument(changed, tab, change, 'edit');
      else this.setDocument(changed, tab);
      if (tab === this.activeTab) this.refreshListsAfterEdit(change, doc.handle);
      return answer;
    } catch (error) {
      this.error = errorText(error);
      return null;
    } finally {
      this.busy = false;
    }
  }

  printAction(): void {
    const doc = this.doc;
    if (!doc) return;
    if (!this.backend.canPrint()) {
      showToast("Printing isn't available in this build yet. Save a copy and print that.", {
        title: 'Print',
        tone: 'warning',
      });
      return;
    }
    if (this.printing || this.busy) return;
    this.printing = true;
    this.backend
      .printDocument(doc.handle)
      .catch((error) => {
        this.error = errorText(error);
      })
      .finally(() => {
        this.printing = false;
      });
  }

  // Lists that follow the document (failures keep the old list) -----------------

  /**
   * After an edit: the new document is shown already; the lists that follow it
   * load afterwards and never hold the editor busy. `change` names the pages
   * the edit touched and `before` the handle it was made on: when the list of
   * annotations is that handle's, only those pages load again.
   */
  refreshListsAfterEdit(change: PageChange = EVERY_PAGE, before?: number): void {
    void Promise.all([this.refreshAnnotations(change, before), this.refreshFormFields()]);
  }

  /**
   * Loads the annotations page by page, a few pages at a time, so a long
   * document does not flood the command channel; a newer document or a failure
   * ends the load and keeps the old list. After an edit of the document the
   * list shows (`before`), the pages it did not touch keep their entries.
   */
  async refreshAnnotations(change: PageChange = EVERY_PAGE, before?: number): Promise<void> {
    const doc = this.doc;
    if (!doc) return;
    const partial = before !== undefined && before === this.#annotationsOf;
    const pages = touchedPages(partial ? change : EVERY_PAGE, doc.page_count);
    const reloaded = new Set(pages);
    this.#annotationsOf = null;
    this.annotationsLoading = true;
    try {
      const found: (AnnotationSummary & { pageIndex: number })[] = partial
        ? this.annotations.filter((entry) => entry.pageIndex < doc.page_count && !reloaded.has(entry.pageIndex))
        : [];
      for (let first = 0; first < pages.length; first += ANNOTATION_PAGES_AT_ONCE) {
        const indices = pages.slice(first, first + ANNOTATION_PAGES_AT_ONCE);
        const lists = await Promise.all(indices.map((page) => this.backend.listPageAnnotations(doc.handle, page)));
        if (this.doc?.handle !== doc.handle) return;
        lists.forEach((list, i) => found.push(...list.map((entry) => ({ ...entry, pageIndex: indices[i] }))));
        // Between rounds the page draws and answers the user first: on a long
        // document this load runs for a while right after the open.
        if (first + ANNOTATION_PAGES_AT_ONCE < pages.length) await new Promise((resolve) => setTimeout(resolve, 0));
      }
      // Page order; a page's own entries keep the order they were listed in.
      this.annotations = partial ? found.sort((a, b) => a.pageIndex - b.pageIndex) : found;
      this.#annotationsOf = doc.handle;
    } catch (error) {
      console.error('refreshAnnotations failed:', error);
    } finally {
      this.annotationsLoading = false;
    }
  }

  async refreshFormFields(): Promise<void> {
    await this.refreshList('refreshFormFields', (handle) => this.backend.listFormFields(handle), (list) => {
      this.formFields = list;
    });
  }

  async refreshSignatureInfo(): Promise<void> {
    await this.refreshList('refreshSignatureInfo', (handle) => this.backend.listSignatures(handle), (list) => {
      this.signatures = list;
    });
  }

  /** A failed load shows as no bookmarks rather than another document's. */
  async refreshOutline(): Promise<void> {
    const doc = this.doc;
    if (!doc) {
      this.outline = [];
      return;
    }
    this.outlineLoading = true;
    let list: OutlineEntry[] = [];
    try {
      list = await this.backend.documentOutline(doc.handle);
    } catch (error) {
      console.error('documentOutline failed:', error);
    }
    if (this.doc?.handle !== doc.handle) return;
    this.outline = list;
    this.outlineLoading = false;
  }

  /** Reloads one list of the current document; a failure keeps the old list. */
  private async refreshList<T>(what: string, load: (handle: number) => Promise<T>, keep: (list: T) => void) {
    const doc = this.doc;
    if (!doc) return;
    try {
      const list = await load(doc.handle);
      // A list of a document that is no longer current is not kept.
      if (this.doc?.handle === doc.handle) keep(list);
    } catch (error) {
      console.error(`${what} failed:`, error);
    }
  }

  // Modes, tools and catalogue entries --------------------------------------------

  changeMode(mode: ModeId, remember = true): void {
    if (remember) storeMode(mode);
    if (mode === this.mode) return;
    this.mode = mode;
    if (!modeOffersTool(mode, this.activeTool)) this.activeTool = 'select';
    for (const id of [...this.open]) {
      const entry = findCommand(id);
      if (entry?.kind === 'panel' && entry.modes.length > 0 && !entry.modes.includes(mode)) {
        this.states[id]?.run();
      }
    }
  }

  selectTool(id: string): void {
    const entry = findTool(id);
    if (!entry) return;
    if (!entry.modes.includes(this.mode)) this.changeMode(entry.modes[0]);
    if (!isWorkingEntry(id)) {
      this.notAvailable(entry.label);
      return;
    }
    const again = this.activeTool === id;
    this.activeTool = id;
    if (id === 'signature') this.signing.toolChosen(again);
    if (id === 'moveText' || id === 'moveImage') {
      // Shown as written: the hint and its title are not looked up.
      showToast(SHIFT_HINT, { title: id === 'moveText' ? 'Move text' : 'Move image' });
    }
  }

  /** A pick from the catalogue or the menus. */
  pickEntry(id: string): void {
    this.catalogueOpen = false;
    this.toolsSheetOpen = false;
    const entry = findEntry(id);
    if (!entry) return;
    if (entry.kind === 'tool') {
      this.selectTool(id);
      return;
    }
    if (entry.kind === 'panel' && entry.modes.length > 0 && !entry.modes.includes(this.mode)) {
      this.changeMode(entry.modes[0]);
    }
    if (entry.kind === 'panel' && this.open.has(id)) return;
    this.states[id]?.run();
  }

  runCommand(id: string): void {
    switch (id) {
      case 'flows':
        this.openFlows();
        return;
      case 'saveAs':
        void this.saveCopy();
        return;
      case 'print':
        this.printAction();
        return;
      case 'pages':
      case 'comments':
      case 'outline':
      case 'forms':
        if (this.open.has(id)) this.open.delete(id);
        else this.open.add(id);
        return;
      case 'merge':
        void this.pages.merge();
        return;
      case 'watermark':
        this.stamps.openWatermark();
        return;
      case 'numbering':
        this.stamps.toggleNumbering();
        return;
      case 'properties':
        this.properties.toggle();
        return;
      case 'compress':
        this.copies.openCompress();
        return;
      case 'password':
        this.copies.togglePassword();
        return;
      case 'word':
        void this.exports.exportWord();
        return;
      case 'excel':
        void this.exports.exportExcel();
        return;
      case 'pageImages':
        this.exports.openImages();
        return;
      case 'markdown':
        void this.exports.exportMarkdown();
        return;
      case 'text':
        void this.exports.exportText();
        return;
      case 'imagesToPdf':
        void this.exports.startImagesToPdf();
        return;
      case 'removeMarkup':
        void this.annotate.removeMarkup();
        return;
      case 'signatures':
        this.signing.togglePanel();
        return;
      case 'find':
        this.search.toggle();
        return;
      case 'findRedact':
        this.redact.toggle();
        return;
      case 'ocr':
        void this.ocr.run();
        return;
      case 'compare':
        void this.compare.run();
        return;
      case 'flatten':
        void this.forms.flatten();
        return;
      case 'fillSign':
        this.changeMode('annotate');
        if (this.formFields.length > 0) this.open.add('forms');
        else this.selectTool('signature');
        return;
      default: {
        if (this.open.has(id)) {
          // Open panels of later features close like any toggle.
          this.open.delete(id);
          return;
        }
        const entry = findCommand(id);
        if (entry) this.notAvailable(entry.label);
      }
    }
  }

  openFind(): void {
    this.search.open();
  }

  // Closing the window -------------------------------------------------------------

  /**
   * The window's close request: settle unsaved changes, close every open
   * document (so no working copy outlives the window), then close the window.
   */
  async handleCloseRequest(): Promise<void> {
    if (this.#closing) return;
    this.#closing = true;
    try {
      if (!(await this.#settleUnsaved('close'))) return;
      await this.closeAllDocuments();
      this.tabs = [];
      this.activeIndex = -1;
      this.#rememberTabs();
      await this.backend.confirmClose();
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.#closing = false;
    }
  }

  /** Asks about unsaved documents before the update restarts the program, as closing the window does. */
  async settleBeforeRestart(): Promise<boolean> {
    try {
      return await this.#settleUnsaved('restart');
    } catch (error) {
      this.error = errorText(error);
      return false;
    }
  }

  #settleUnsaved(verb: string): Promise<boolean> {
    const dirty = this.tabs
      .map((tab, index) => ({ index, name: baseName(tab.filePath), dirty: tab.doc.is_dirty }))
      .filter((tab) => tab.dirty);
    return checkUnsaved(dirty, verb, {
      confirm: (message, options) => askConfirm(message, options),
      activate: (index) => this.switchTab(index),
      save: () => this.save(),
    });
  }

  async closeAllDocuments(): Promise<void> {
    const handles = this.tabs.map((tab) => tab.doc.handle);
    for (const handle of handles) await this.#closeHandle(handle);
  }

  async #closeHandle(handle: number): Promise<void> {
    try {
      await this.backend.closeDocument(handle);
    } catch (error) {
      console.error(`closeDocument failed for handle ${handle}:`, error);
    }
  }

  get dialogPending(): boolean {
    return pendingDialog() !== null;
  }
}
