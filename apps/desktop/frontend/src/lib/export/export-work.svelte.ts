// The exports of the current document (Word, Excel, page images, Markdown,
// plain text) and the making of a PDF from pictures. Each export checks for
// text before any file dialog, runs with its own busy flag in the editor's
// running set, and reports through a toast or the error banner.
import type { Backend } from '../bridge/backend';
import { errorText } from '../bridge/errors';
import type { FeatureRow } from '../catalog/feature-table';
import { askChoice, showAlert } from '../dialogs/dialog-host.svelte';
import { translate } from '../i18n/locale.svelte';
import type { DocumentContext } from '../document/context';
import { showToast } from '../document/toast.svelte';
import {
  defaultPageSize,
  exportStem,
  forgetVault,
  readVault,
  storeVault,
  textExportName,
  type ImagePageSize,
  type PageImageFormat,
  type Vault,
} from './export-rules';

const NO_TEXT_MESSAGE =
  'This document has no text layer — its pages are images, so there is no text to export. Run OCR on it to make the text searchable and exportable, then export again.';

type BusyExport = 'word' | 'excel' | 'pageImages';
const BUSY_EXPORTS: readonly BusyExport[] = ['word', 'excel', 'pageImages'];
/** The exports of the current document, each shown busy while it runs. */
const EXPORT_COMMANDS = ['markdown', 'text', 'word', 'excel', 'pageImages'];

export type ExportsBackend = Pick<
  Backend,
  | 'documentHasText'
  | 'exportDocx'
  | 'documentTableCount'
  | 'exportXlsx'
  | 'exportPageImages'
  | 'supportsVault'
  | 'pickVault'
  | 'exportMarkdown'
  | 'exportText'
  | 'pickImagePaths'
  | 'releasePicks'
  | 'pickSavePath'
  | 'createPdfFromImages'
>;

function platformLanguage(): string {
  return typeof navigator === 'undefined' ? '' : (navigator.language ?? '');
}

export class ExportWork {
  readonly #ed: DocumentContext;
  readonly #backend: ExportsBackend;

  /** The page-images dialog is open. */
  imagesOpen = $state(false);
  imageFormat = $state<PageImageFormat>('png');
  imageDpi = $state(150);
  imagesFailure = $state<string | null>(null);

  /** The pictures of the PDF-from-pictures dialog; null while it is closed. */
  pictures = $state<string[] | null>(null);
  pageSize = $state<ImagePageSize>(defaultPageSize(platformLanguage()));
  margin = $state(36);
  creating = $state(false);
  picturesFailure = $state<string | null>(null);

  constructor(context: DocumentContext, backend: ExportsBackend) {
    this.#ed = context;
    this.#backend = backend;
  }

  /** The exports and PDF from pictures. */
  get row(): FeatureRow {
    const running = (id: string) => this.#ed.running.has(id);
    const others = (id: string) => EXPORT_COMMANDS.some((other) => other !== id && running(other));
    const runs: Record<string, () => unknown> = {
      word: () => this.exportWord(),
      excel: () => this.exportExcel(),
      pageImages: () => this.openImages(),
      markdown: () => this.exportMarkdown(),
      text: () => this.exportText(),
      imagesToPdf: () => this.startImagesToPdf(),
    };
    return {
      ids: Object.keys(runs),
      standalone: ['imagesToPdf'],
      run: (id) => void runs[id](),
      state: (id) => {
        if (id === 'markdown' || id === 'text') return { disabled: running(id), busy: running(id) };
        if (id === 'word' || id === 'excel') return { disabled: EXPORT_COMMANDS.some(running), busy: running(id) };
        if (id === 'pageImages') return { disabled: others(id), busy: running(id) };
        return {};
      },
    };
  }

  #busy(): boolean {
    return BUSY_EXPORTS.some((id) => this.#ed.running.has(id));
  }

  get imagesRunning(): boolean {
    return this.#ed.running.has('pageImages');
  }

  get #path(): string {
    return this.#ed.activeTab?.filePath || this.#ed.doc?.file_path || '';
  }

  async #noText(handle: number): Promise<boolean> {
    if (await this.#backend.documentHasText(handle)) return false;
    await showAlert(translate(NO_TEXT_MESSAGE), translate('No text to export'));
    return true;
  }

  async #runExport(id: BusyExport, body: (handle: number) => Promise<void>): Promise<void> {
    const doc = this.#ed.doc;
    if (!doc || this.#busy()) return;
    this.#ed.running.add(id);
    try {
      await body(doc.handle);
    } catch (error) {
      this.#ed.report(error);
    } finally {
      this.#ed.running.delete(id);
    }
  }

  exportWord(): Promise<void> {
    return this.#runExport('word', async (handle) => {
      if (await this.#noText(handle)) return;
      const outcome = await this.#backend.exportDocx({ handle, fileName: `${exportStem(this.#path)}.docx` });
      if (outcome.cancelled || !outcome.written) return;
      showToast(translate('Saved {path}.', { path: outcome.path ?? '' }), { title: translate('Word document') });
    });
  }

  exportExcel(): Promise<void> {
    return this.#runExport('excel', async (handle) => {
      if (await this.#noText(handle)) return;
      const tables = await this.#backend.documentTableCount(handle);
      const choices = [];
      if (tables > 0) choices.push({ value: 'tables', label: translate('One sheet per table ({count} found)', { count: tables }) });
      choices.push({ value: 'pages', label: translate('One sheet per page, every line a row') });
      const message =
        tables > 0
          ? 'Numbers are kept as numbers, so columns can be summed.'
          : 'No tables were found in this document. Each page can still become a sheet, with every line as a row.';
      const sheetsBy = await askChoice(translate(message), {
        title: translate('Export as Excel'),
        choices,
        defaultValue: choices[0].value,
        confirmLabel: translate('Export'),
      });
      if (sheetsBy === null) return;
      const outcome = await this.#backend.exportXlsx({ handle, fileName: `${exportStem(this.#path)}.xlsx`, sheetsBy });
      if (outcome.cancelled) return;
      if (!outcome.written) {
        await showAlert(translate('There was nothing to put in a sheet.'), translate('Export as Excel'));
        return;
      }
      showToast(translate('Saved {path}.', { path: outcome.path ?? '' }), { title: translate('Excel workbook') });
    });
  }

  openImages(): void {
    if (!this.#ed.doc) return;
    this.imagesFailure = null;
    this.imagesOpen = true;
  }

  closeImages(): void {
    if (!this.imagesRunning) this.imagesOpen = false;
  }

  async exportImages(): Promise<void> {
    const doc = this.#ed.doc;
    if (!doc || this.#busy()) return;
    this.#ed.running.add('pageImages');
    this.imagesFailure = null;
    try {
      const outcome = await this.#backend.exportPageImages({
        handle: doc.handle,
        stem: exportStem(this.#path),
        format: this.imageFormat,
        dpi: this.imageDpi,
      });
      if (outcome.cancelled) return;
      this.imagesOpen = false;
      showToast(translate('Saved {count} images to {path}.', { count: outcome.files, path: outcome.path ?? '' }), {
        title: translate('Page images'),
      });
    } catch (error) {
      this.imagesFailure = translate('The page images could not be saved: {error}', { error: errorText(error) });
    } finally {
      this.#ed.running.delete('pageImages');
    }
  }

  async exportMarkdown(): Promise<void> {
    const ed = this.#ed;
    const doc = ed.doc;
    const path = this.#path;
    if (!doc || !path || ed.running.has('markdown')) return;
    const fileName = textExportName(path, '.md');
    let vault = readVault();
    try {
      if (await this.#noText(doc.handle)) return;
    } catch (error) {
      ed.report(error);
      return;
    }
    const choices = [{ value: 'file', label: 'Save as a Markdown file' }];
    if (this.#backend.supportsVault()) {
      if (vault) choices.push({ value: 'vault', label: `Save to ${vault.name}` });
      choices.push({ value: 'pick', label: vault ? 'Choose a different folder…' : 'Save to an Obsidian vault…' });
    }
    const choice =
      choices.length === 1
        ? 'file'
        : await askChoice('Where should the Markdown go?', {
            title: 'Export as Markdown',
            choices,
            defaultValue: vault ? 'vault' : 'file',
            confirmLabel: 'Export',
          });
    if (choice === null) return;
    let target: Vault | null = null;
    if (choice === 'vault') {
      target = vault;
    } else if (choice === 'pick') {
      try {
        target = await this.#backend.pickVault();
      } catch (error) {
        ed.report(error);
        return;
      }
      if (target === null) return;
      storeVault(target);
      vault = target;
    }
    ed.running.add('markdown');
    ed.report(null);
    try {
      const outcome = await this.#backend.exportMarkdown({ handle: doc.handle, fileName, vault: target?.key ?? null });
      if (outcome.cancelled) return;
      if (outcome.characters === 0) {
        await showAlert(translate(NO_TEXT_MESSAGE), translate('No text to export'));
        return;
      }
      showToast(`Saved ${outcome.path}.`, { title: 'Markdown' });
    } catch (error) {
      ed.report(error);
      if (target) forgetVault();
    } finally {
      ed.running.delete('markdown');
    }
  }

  async exportText(): Promise<void> {
    const ed = this.#ed;
    const doc = ed.doc;
    const path = this.#path;
    if (!doc || !path || ed.running.has('text')) return;
    ed.running.add('text');
    ed.report(null);
    try {
      if (await this.#noText(doc.handle)) return;
      const outcome = await this.#backend.exportText({ handle: doc.handle, fileName: textExportName(path, '.txt'), vault: null });
      if (outcome.cancelled) return;
      if (outcome.characters === 0) {
        await showAlert(translate(NO_TEXT_MESSAGE), translate('No text to export'));
        return;
      }
      showToast(`Saved ${outcome.path}.`, { title: translate('Plain text') });
    } catch (error) {
      ed.report(error);
    } finally {
      ed.running.delete('text');
    }
  }

  // PDF from pictures -------------------------------------------------------------

  /** The images-to-PDF action: pick pictures and open the dialog with them. */
  async startImagesToPdf(): Promise<void> {
    try {
      const paths = await this.#backend.pickImagePaths();
      if (paths.length > 0) this.addPictures(paths);
    } catch (error) {
      this.#ed.report(error);
    }
  }

  /** Appends pictures (dropped or picked), opening the dialog when it is closed. */
  addPictures(paths: string[]): void {
    this.pictures = [...(this.pictures ?? []), ...paths];
  }

  async pickMorePictures(): Promise<void> {
    try {
      const paths = await this.#backend.pickImagePaths();
      if (paths.length > 0) this.addPictures(paths);
    } catch (error) {
      this.picturesFailure = errorText(error);
    }
  }

  movePicture(index: number, by: -1 | 1): void {
    const list = this.pictures;
    const other = index + by;
    if (!list || this.creating || other < 0 || other >= list.length) return;
    const next = [...list];
    [next[index], next[other]] = [next[other], next[index]];
    this.pictures = next;
  }

  removePicture(index: number): void {
    const list = this.pictures;
    if (!list || this.creating || index < 0 || index >= list.length) return;
    this.#backend.releasePicks([list[index]]);
    this.pictures = list.filter((_, i) => i !== index);
  }

  cancelPictures(): void {
    if (this.creating || this.pictures === null) return;
    this.#backend.releasePicks(this.pictures);
    this.pictures = null;
    this.picturesFailure = null;
  }

  async createPdf(): Promise<void> {
    const list = this.pictures;
    if (!list || list.length === 0 || this.creating) return;
    this.picturesFailure = null;
    const target = await this.#backend.pickSavePath(`${exportStem(list[0])}.pdf`);
    if (target === null) return;
    this.creating = true;
    try {
      const doc = await this.#backend.createPdfFromImages({
        imagePaths: list,
        outputPath: target,
        pageSize: this.pageSize,
        margin: this.pageSize === 'image' ? 0 : this.margin,
      });
      this.pictures = null;
      await this.#ed.shell.openTab(doc, target);
    } catch (error) {
      this.#backend.releasePicks([target]);
      this.picturesFailure = errorText(error);
    } finally {
      this.creating = false;
    }
  }
}
