// The editor: the open tabs and the switching between them, the mode and the
// tool, the home screen and its recent documents, saving, undo and redo, the
// catalogue's dispatch and the closing of the window. The documents themselves
// live on the desk it hands to every feature; the features reach the editor
// only through the desk's hooks.
import type { Backend } from '../bridge/backend';
import { baseName, copyName } from '../bridge/text';
import type { OpenedDocumentInfo } from '../bridge/types';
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
import { FeatureTable, type FeatureRow, type Piece, type Place } from '../catalog/feature-table';
import { askConfirm, pendingDialog } from '../dialogs/dialog-host.svelte';
import { captureRecentThumbnail } from '../home/capture';
import { RecentDocuments } from '../home/recent-documents.svelte';
import { translate } from '../i18n/locale.svelte';
import FlowsPiece from '../flows/FlowsPiece.svelte';
import { afterLayout } from '../view/after-layout';
import type { PageAction, PageFocus, PageLink } from '../view/page-marks';
import { WindowClosing } from './close-flow';
import { DocumentDesk } from '../document/document-desk.svelte';
import { buildFeatures, featureRows, type Features } from './features';
import { isPdfPath, isPicturePath, openFailureText } from './open-failure';
import type { ShortcutAction, ShortcutContext } from './shortcuts';
import { showToast } from '../document/toast.svelte';

/** The running-set id of a save or a save-a-copy. */
const SAVE = 'save';

export interface ScrollRequest {
  pageIndex: number;
  nonce: number;
}

export class Editor {
  readonly backend: Backend;
  /** What each feature holds and does, by name: `pages`, `annotate`, `forms` and the rest. */
  readonly features: Features;

  mode = $state<ModeId>('read');
  homeShown = $state(false);
  /**
   * True from the moment a save or a save-a-copy starts (the chooser included)
   * until it has answered. Another save asked for meanwhile, by a repeated
   * key, a queued click or the close question, is refused rather than run:
   * so a plain save can never slip in while the user is choosing where a
   * copy goes.
   */
  #saveInFlight = false;

  /** The recent documents of the home screen and the top bar. */
  readonly recent: RecentDocuments;
  /** Closing the window, and settling unsaved documents before it closes or the program restarts. */
  readonly closing: WindowClosing;

  #catalogueOpen = $state(false);
  #toolsSheetOpen = $state(false);

  scrollRequest = $state<ScrollRequest | null>(null);

  /** The open documents, handed to every feature. */
  readonly desk: DocumentDesk;
  /** What works in the catalogue, and how. */
  readonly #table: FeatureTable;
  #homeReturn: { tabIndex: number; page: number } | null = null;
  #nonce = 0;

  constructor(backend: Backend) {
    this.backend = backend;
    this.desk = new DocumentDesk(
      {
        openTab: (doc, path) => this.#addTab(doc, path),
        selectTool: (id) => this.selectTool(id),
        pickEntry: (id) => this.pickEntry(id),
        scrollToPage: (page) => this.scrollToPage(page),
        closeToolsSheet: () => {
          this.#toolsSheetOpen = false;
        },
      },
      backend,
    );
    this.features = buildFeatures(this.desk, backend);
    this.#table = new FeatureTable([this.#row(), ...featureRows(this.features, this.desk)]);
    this.mode = storedMode();
    this.closing = new WindowClosing(backend, {
      tabs: () => this.desk.tabs,
      activate: (index) => this.switchTab(index),
      save: () => this.save(),
      closeAll: () => this.desk.closeAll(),
      report: (error) => this.desk.report(error),
    });
    this.recent = new RecentDocuments(backend, {
      switchTo: (path) => this.#switchToPath(path),
      show: (doc, path) => this.#addTab(doc, path),
      report: (text) => this.desk.report(text),
    });
  }

  get activeTool(): string {
    return this.desk.activeTool;
  }

  /** Every change of tool passes here: an open text edit does not outlive the edit-text tool. */
  set activeTool(id: string) {
    this.desk.setTool(id);
  }

  get documentShown(): boolean {
    return this.desk.doc !== null && !this.homeShown;
  }

  get unavailable(): readonly string[] {
    return this.backend.canPrint() ? [] : UNAVAILABLE;
  }

  get states(): CommandStates {
    return this.#table.states((id) => this.runCommand(id));
  }

  /** Whether a catalogue entry works in this version. */
  works(id: string): boolean {
    return this.#table.works(id);
  }

  /** The entries the editor works itself. */
  #row(): FeatureRow {
    const runs: Record<string, () => unknown> = {
      flows: () => this.openFlows(),
      saveAs: () => this.saveCopy(),
      fillSign: () => {
        this.changeMode('annotate');
        if (this.features.forms.fields.length > 0) this.desk.open.add('forms');
        else this.selectTool('signature');
      },
    };
    return {
      ids: ['select', ...Object.keys(runs)],
      standalone: ['flows'],
      pieces: {
        dialog: [
          {
            component: FlowsPiece,
            props: { onOpenOutput: (path: string) => void this.openFlowOutput(path), onClose: () => this.closeFlows() },
          },
        ],
      },
      keys: {
        save: () => void this.save(),
        saveCopy: () => void this.saveCopy(),
        undo: () => void this.undo(),
        redo: () => void this.redo(),
        zoomIn: () => this.desk.zoomIn(),
        zoomOut: () => this.desk.zoomOut(),
        zoomReset: () => this.desk.setZoom(1),
      },
      run: (id) => void runs[id](),
      state: (id) => {
        if (id === 'flows') return { selected: this.desk.open.has(id) };
        return id === 'saveAs' ? { disabled: this.saving || this.desk.busy } : {};
      },
    };
  }

  /** Whether the catalogue of every tool and command shows. */
  get catalogueOpen(): boolean {
    return this.#catalogueOpen;
  }

  /** Whether the tools sheet of a narrow window shows. */
  get toolsSheetOpen(): boolean {
    return this.#toolsSheetOpen;
  }

  /** Shows the catalogue in place of the tools sheet, or closes it (`open` false). */
  showCatalogue(open = true): void {
    this.#catalogueOpen = open;
    if (open) this.#toolsSheetOpen = false;
  }

  toggleToolsSheet(): void {
    this.#toolsSheetOpen = !this.#toolsSheetOpen;
  }

  scrollToPage(pageIndex: number): void {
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
    if (this.desk.busy) return;
    this.desk.report(null);
    const path = await this.pickOpenPath();
    if (path === null) return;
    if (isPicturePath(path)) {
      this.features.exports.addPictures([path]);
      return;
    }
    await this.openPath(path);
  }

  /** The open chooser's answer; a chooser that fails says why in the banner and answers null. */
  async pickOpenPath(): Promise<string | null> {
    try {
      return await this.backend.pickOpenPath();
    } catch (error) {
      this.desk.report(error);
      return null;
    }
  }

  /** Switches to the tab of `path` when one is open; false when none is. */
  async #switchToPath(path: string): Promise<boolean> {
    const existing = this.desk.tabs.findIndex((tab) => tab.filePath === path);
    if (existing >= 0) await this.switchTab(existing);
    return existing >= 0;
  }

  async openPath(path: string): Promise<void> {
    if (await this.#switchToPath(path)) return;
    // A file dropped while an edit runs opens once the edit has answered.
    await this.desk.idle();
    await this.desk.runTask(
      async () => {
        const doc = await this.backend.openWithPassword(path);
        if (doc) await this.#addTab(doc, path);
        return doc;
      },
      { onError: (text) => this.desk.report(openFailureText(text, path)) },
    );
  }

  async #addTab(doc: OpenedDocumentInfo, path: string): Promise<void> {
    this.desk.addTab(doc, path);
    this.activeTool = 'select';
    this.homeShown = false;
    this.features.search.close();
    this.desk.emit('documentChanged', 'tab');
    this.scrollToPage(0);
    this.recent.reload();
    await afterLayout();
    void captureRecentThumbnail(this.backend, doc, path);
    // The document can be used before the lists that follow it come: a long
    // one's take a while, and the open does not wait for them.
    const tab = this.desk.activeTab;
    void this.#reloadAll().then(() => {
      if (this.desk.activeTab !== tab) return;
      this.#closePanelsThatDoNotApply();
      if (this.mode === 'read' && this.features.forms.fields.length > 0) {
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
    for (const id of this.#table.emptyPanels(this.desk.open)) this.desk.open.delete(id);
  }

  /** The lists that follow the document shown load; the annotations of a long document take a while, and nothing waits for them. */
  #reloadAll(): Promise<unknown> {
    return Promise.all(this.desk.emit('shown'));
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
    if (!this.desk.restore(held)) return;
    this.homeShown = false;
    this.scrollToPage(0);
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
    if (pictures.length > 0) this.features.exports.addPictures(pictures);
    if (others.length > 0) this.backend.releasePicks(others);
    for (const path of pdfs) await this.openPath(path);
  }

  // Tabs ---------------------------------------------------------------------

  async switchTab(index: number, force = false): Promise<void> {
    if (this.homeShown) {
      this.#leaveHome(index);
    }
    if (index < 0 || index >= this.desk.tabs.length) return;
    if (index === this.desk.activeIndex && !force) return;
    this.desk.activate(index);
    this.activeTool = 'select';
    this.features.search.close();
    this.desk.emit('documentChanged', 'tab');
    this.scrollToPage(this.desk.currentPage);
    await afterLayout();
    const tab = this.desk.activeTab;
    await this.#reloadAll();
    if (this.desk.activeTab === tab) this.#closePanelsThatDoNotApply();
  }

  async closeTab(index: number): Promise<void> {
    const tab = this.desk.tabs[index];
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
    await this.desk.closeHandle(tab.doc.handle);
    const position = this.desk.tabs.indexOf(tab);
    if (position < 0) return;
    this.desk.tabs.splice(position, 1);
    if (this.desk.tabs.length === 0) {
      this.desk.activate(-1);
      this.homeShown = false;
      this.desk.emit('documentChanged', 'tab');
      this.recent.reload();
      return;
    }
    await this.switchTab(Math.min(position, this.desk.tabs.length - 1), true);
  }

  // Home screen --------------------------------------------------------------

  toggleHome(): void {
    if (!this.desk.doc) return;
    if (this.homeShown) {
      this.#leaveHome(this.desk.activeIndex);
      return;
    }
    this.homeShown = true;
    this.#catalogueOpen = false;
    this.#toolsSheetOpen = false;
    this.recent.menuOpen = false;
    this.#homeReturn = { tabIndex: this.desk.activeIndex, page: this.desk.currentPage };
    this.recent.reload();
  }

  #leaveHome(targetIndex: number): void {
    this.homeShown = false;
    const back = this.#homeReturn;
    this.#homeReturn = null;
    if (back && back.tabIndex === this.desk.activeIndex && targetIndex === this.desk.activeIndex && back.page > 0) {
      this.scrollToPage(back.page);
    }
  }

  /** A pick on the home screen: a quick task or an entry of the inline catalogue. */
  async homePick(id: string): Promise<void> {
    if (this.desk.busy) return;
    this.desk.report(null);
    // Entries that work on files of their own (flows, PDF from pictures) need no document.
    if (this.#table.standalone(id)) {
      this.#table.run(id);
      return;
    }
    if (!this.works(id)) {
      // Nothing to open a file for when the feature itself is not there yet.
      const entry = findEntry(id);
      if (entry) this.notAvailable(entry.label);
      return;
    }
    const path = await this.pickOpenPath();
    if (path === null) return;
    await this.openPath(path);
    if (this.desk.path === path) this.pickEntry(id);
  }

  // Flows -------------------------------------------------------------------------

  openFlows(): void {
    this.desk.open.add('flows');
  }

  closeFlows(): void {
    this.desk.open.delete('flows');
  }

  /** A flow's output opened from the flows dialog: as a tab of its own, or its tab when open already. */
  async openFlowOutput(path: string): Promise<void> {
    this.closeFlows();
    await this.openPath(path);
  }

  // Save, save a copy, undo and redo --------------------------------------------

  /** True while a save or a save-a-copy writes the file. */
  get saving(): boolean {
    return this.desk.running.has(SAVE);
  }

  /** Saves the current document; true when it was saved. */
  async save(): Promise<boolean> {
    const tab = this.desk.activeTab;
    if (!tab || this.desk.busy || this.#saveInFlight) return false;
    this.#saveInFlight = true;
    try {
      const saved = await this.desk.runEdit((handle) => this.backend.saveDocument(handle), { tab, step: 'save', running: SAVE });
      return saved !== null;
    } finally {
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
    const tab = this.desk.activeTab;
    if (!tab || this.desk.busy || this.#saveInFlight) return;
    this.#saveInFlight = true;
    try {
      let path: string | null;
      try {
        path = await this.backend.pickSavePath(copyName(tab.doc.file_path));
      } catch (error) {
        this.desk.report(error);
        return;
      }
      if (typeof path !== 'string' || path === '') return;
      const chosen = path;
      // An edit that was running while the chooser was open ends first; the
      // copy then holds the document as it is by then.
      await this.desk.idle();
      const saved = await this.desk.runEdit((handle) => this.backend.saveDocumentAtPath(handle, chosen), {
        tab,
        step: 'save',
        running: SAVE,
      });
      if (saved && !tab.closed) tab.filePath = chosen;
    } finally {
      this.#saveInFlight = false;
    }
  }

  get canUndo(): boolean {
    return !!this.desk.doc?.can_undo && !this.desk.busy;
  }

  get canRedo(): boolean {
    return !!this.desk.doc?.can_redo && !this.desk.busy;
  }

  async undo(): Promise<void> {
    if (!this.canUndo) return;
    await this.#history((handle) => this.backend.undo(handle), 'undo');
  }

  async redo(): Promise<void> {
    if (!this.canRedo) return;
    await this.#history((handle) => this.backend.redo(handle), 'redo');
  }

  /** An undo or a redo touches the pages of the edit it takes back or makes again. */
  async #history(step: (handle: number) => Promise<OpenedDocumentInfo>, way: 'undo' | 'redo'): Promise<void> {
    const tab = this.desk.activeTab;
    if (!tab) return;
    const change = way === 'undo' ? tab.trail.nextUndo : tab.trail.nextRedo;
    await this.desk.runEdit(step, { tab, change, step: way, running: way });
  }

  // Modes, tools and catalogue entries --------------------------------------------

  changeMode(mode: ModeId, remember = true): void {
    if (remember) storeMode(mode);
    if (mode === this.mode) return;
    this.mode = mode;
    if (!modeOffersTool(mode, this.activeTool)) this.activeTool = 'select';
    for (const id of [...this.desk.open]) {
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
    if (!this.works(id)) {
      this.notAvailable(entry.label);
      return;
    }
    const again = this.activeTool === id;
    this.activeTool = id;
    this.#table.toolChosen(id, again);
  }

  /** A pick from the catalogue or the menus. */
  pickEntry(id: string): void {
    this.#catalogueOpen = false;
    this.#toolsSheetOpen = false;
    const entry = findEntry(id);
    if (!entry) return;
    if (entry.kind === 'tool') {
      this.selectTool(id);
      return;
    }
    if (entry.kind === 'panel' && entry.modes.length > 0 && !entry.modes.includes(this.mode)) {
      this.changeMode(entry.modes[0]);
    }
    if (entry.kind === 'panel' && this.desk.open.has(id)) return;
    this.states[id]?.run();
  }

  runCommand(id: string): void {
    if (this.#table.run(id)) return;
    if (this.desk.open.has(id)) {
      // Open panels of later features close like any toggle.
      this.desk.open.delete(id);
      return;
    }
    const entry = findCommand(id);
    if (entry) this.notAvailable(entry.label);
  }

  openFind(): void {
    this.features.search.open();
  }

  // What the features show and answer ------------------------------------------

  /** The pieces the features show at `place`. */
  pieces(place: Place): Piece[] {
    return this.#table.pieces(place, this.activeTool);
  }

  /** A gesture on a page, for the feature of its tool. */
  pageAction(action: PageAction): void {
    this.#table.pageAction(action);
  }

  get pageFocus(): PageFocus[] {
    return this.#table.pageFocus();
  }

  get pageLinks(): PageLink[] {
    return this.#table.pageLinks();
  }

  /** What the keyboard shortcuts depend on, besides where the focus is. */
  shortcutContext(focus: { textControl: boolean; textEntry: boolean }): ShortcutContext {
    return {
      documentShown: this.documentShown,
      dialogPending: this.dialogPending,
      catalogueOpen: this.#catalogueOpen,
      focusInTextControl: focus.textControl,
      focusInTextEntry: focus.textEntry,
      findOpen: this.desk.open.has('find'),
      findRedactOpen: this.desk.open.has('findRedact'),
      hasTextSelection: this.features.annotate.selection !== null,
    };
  }

  runShortcut(action: ShortcutAction): void {
    if (action.kind === 'mode') this.changeMode(action.mode);
    else this.#table.key(action.kind);
  }

  get dialogPending(): boolean {
    return pendingDialog() !== null;
  }
}
