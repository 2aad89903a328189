// The page operations of the editor: every change the pages panel, the crop
// tool and the split dialog ask for, run against the current document. One
// page command runs at a time; extract and merge open their new file in a tab
// of its own, so the document they came from stays open as it was.
import type { Backend } from '../bridge/backend';
import type { OpenedDocumentInfo, Rect } from '../bridge/types';
import { panelToggle, type FeatureRow } from '../catalog/feature-table';
import { translate } from '../i18n/locale.svelte';
import type { DocumentContext } from '../document/context';
import { showToast } from '../document/toast.svelte';
import { EVERY_PAGE, reorderChange, type PageChange } from '../view/page-pixels';
import { askMergeInclusion } from './page-dialogs';
import type { SplitMode } from './page-rules';

/** The id under which a running page operation shows in the editor's running set. */
export const PAGE_OPERATION = 'pageOperation';

export type CropScope = 'page' | 'all';

export type PagesBackend = Pick<
  Backend,
  | 'rotatePages'
  | 'deletePages'
  | 'duplicatePages'
  | 'insertBlankPage'
  | 'reorderPages'
  | 'movePage'
  | 'cropPages'
  | 'pickSavePath'
  | 'pickOpenPaths'
  | 'releasePicks'
  | 'extractPages'
  | 'mergeDocuments'
  | 'splitDocument'
>;

export class PageWork {
  readonly #ed: DocumentContext;
  readonly #backend: PagesBackend;

  /** Whether a dragged crop box crops the dragged page or every page. */
  #cropScope = $state<CropScope>('page');
  /** The sorted selection handed to the split dialog; null while it is closed. */
  splitRequest = $state<number[] | null>(null);

  constructor(context: DocumentContext, backend: PagesBackend) {
    this.#ed = context;
    this.#backend = backend;
  }

  /** The pages panel and merging. */
  get row(): FeatureRow {
    const panel = panelToggle(this.#ed.open);
    return {
      ids: ['pages', 'merge'],
      run: (id) => (id === 'merge' ? void this.merge() : panel.run(id)),
      state: (id) =>
        id === 'merge' ? { disabled: this.running || this.#ed.busy } : { selected: panel.selected(id) },
    };
  }

  /** True while a page command or a split runs. */
  get running(): boolean {
    return this.#ed.running.has(PAGE_OPERATION);
  }

  /** The panel's controls are disabled while this holds. */
  get busy(): boolean {
    return this.#ed.busy || this.running;
  }

  /**
   * Runs one page command on the current document. Its answer replaces the
   * document of the tab it was sent for (`change` names the pages it touched),
   * or, with `newTabPath`, opens as a further tab for the file written there.
   * True when it succeeded.
   */
  async run(
    command: (handle: number) => Promise<OpenedDocumentInfo>,
    change: PageChange = EVERY_PAGE,
    newTabPath?: string,
  ): Promise<boolean> {
    if (this.busy) return false;
    const answer = await this.#ed.runEdit(command, { change, running: PAGE_OPERATION, newTab: newTabPath });
    return answer !== null;
  }

  rotate(pages: number[], degrees: number): Promise<boolean> {
    return this.run((handle) => this.#backend.rotatePages(handle, pages, degrees), { pages });
  }

  // Pages that come or go move every page after them.

  delete(pages: number[]): Promise<boolean> {
    return this.run((handle) => this.#backend.deletePages(handle, pages), { from: Math.min(...pages) });
  }

  duplicate(pages: number[]): Promise<boolean> {
    return this.run((handle) => this.#backend.duplicatePages(handle, pages), { from: Math.min(...pages) });
  }

  insertBlank(page: number, after: boolean): Promise<boolean> {
    return this.run((handle) => this.#backend.insertBlankPage(handle, page, after), {
      from: after ? page + 1 : page,
    });
  }

  reorder(newOrder: number[]): Promise<boolean> {
    return this.run((handle) => this.#backend.reorderPages(handle, newOrder), reorderChange(newOrder));
  }

  move(page: number, direction: 'Up' | 'Down'): Promise<boolean> {
    const other = direction === 'Up' ? page - 1 : page + 1;
    return this.run((handle) => this.#backend.movePage(handle, page, direction), { pages: [page, other] });
  }

  /**
   * Crops one page to a box typed in the page as displayed. The page's own
   * coordinates differ once it is rotated (or its visible box does not start
   * at 0,0), and only the back end knows its rotation and boxes: the crop
   * command maps the displayed box into them, as it does for a dragged box.
   */
  cropPage(page: number, rect: Rect): Promise<boolean> {
    return this.run((handle) => this.#backend.cropPages(handle, [page], rect), { pages: [page] });
  }

  // The crop tool --------------------------------------------------------------

  chooseCropTool(): void {
    this.#ed.setTool('crop');
  }

  /** Whether a crop drawn with the crop tool crops its page or every page. */
  get cropScope(): CropScope {
    return this.#cropScope;
  }

  setCropScope(scope: CropScope): void {
    this.#cropScope = scope;
  }

  finishCropTool(): void {
    this.#ed.setTool('select');
  }

  /** A box dragged with the crop tool: this page, or every page with the scope "all". */
  cropArea(page: number, rect: Rect): Promise<boolean> {
    const doc = this.#ed.doc;
    if (!doc) return Promise.resolve(false);
    const pages = this.#cropScope === 'all' ? doc.page_sizes.map((_, index) => index) : [page];
    this.#ed.setTool('select');
    return this.run((handle) => this.#backend.cropPages(handle, pages, rect), { pages });
  }

  // New files -------------------------------------------------------------------

  async extract(pages: number[]): Promise<boolean> {
    const ed = this.#ed;
    if (!ed.doc || pages.length === 0 || this.busy) return false;
    let outputPath: string | null;
    try {
      outputPath = await this.#backend.pickSavePath('extracted.pdf');
    } catch (error) {
      ed.report(error);
      return false;
    }
    if (outputPath === null) return false;
    const target = outputPath;
    return this.run(
      (handle) => this.#backend.extractPages({ handle, pageIndices: pages, outputPath: target }),
      EVERY_PAGE,
      target,
    );
  }

  async merge(): Promise<boolean> {
    const ed = this.#ed;
    const doc = ed.doc;
    if (!doc || this.busy) return false;
    const include = await askMergeInclusion(doc.is_dirty);
    let sources: string[];
    let outputPath: string | null;
    try {
      sources = await this.#backend.pickOpenPaths();
      if (!include && sources.length === 0) {
        this.#backend.releasePicks(sources);
        return false;
      }
      outputPath = await this.#backend.pickSavePath('merged.pdf');
    } catch (error) {
      ed.report(error);
      return false;
    }
    if (outputPath === null) {
      this.#backend.releasePicks(sources);
      return false;
    }
    const target = outputPath;
    return this.run(
      (handle) =>
        this.#backend.mergeDocuments({ openHandle: include ? handle : null, sourcePaths: sources, outputPath: target }),
      EVERY_PAGE,
      target,
    );
  }

  // Split -----------------------------------------------------------------------

  openSplit(selection: number[]): void {
    this.splitRequest = [...selection].sort((a, b) => a - b);
  }

  closeSplit(): void {
    this.splitRequest = null;
  }

  /** Writes the parts into a folder the user picks; the document itself does not change. */
  async split(mode: SplitMode): Promise<void> {
    const ed = this.#ed;
    this.splitRequest = null;
    const doc = ed.doc;
    if (!doc || this.running) return;
    ed.report(null);
    ed.running.add(PAGE_OPERATION);
    try {
      const answer = (await this.#backend.splitDocument(doc.handle, mode)) as { files?: unknown } | null;
      if (answer === null) return;
      const count = Array.isArray(answer.files) ? answer.files.length : 0;
      showToast(translate('Files saved: {count}.', { count }), {
        title: translate('Split into files'),
        tone: 'success',
      });
    } catch (error) {
      ed.report(error);
    } finally {
      ed.running.delete(PAGE_OPERATION);
    }
  }
}
