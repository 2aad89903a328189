// The page's one bridge to the native side. Views reach commands, page pixels,
// file pickers, the window's close request and dropped files only through the
// Backend. A failed command rejects with its error exactly as the native side
// sent it; a cancelled picker is never a failure. The calls that only send
// their command are written from the command manifest (commands.gen.ts); the
// password prompt and the text recognition are given by the page
// (`provideBackendDeps`), so the bridge depends on no view.
import { translate } from '../i18n/locale.svelte';
import { askPasswordAndOpen, openWithPassword, type PasswordPrompt } from './password';
import { isPasswordRequired } from './errors';
import * as recents from './recents';
import {
  Channel,
  invoke as shellInvoke,
  listen,
  OPEN_DIALOG,
  OPEN_URL,
  onDragDropEvent,
  SAVE_DIALOG,
  type OpenDialogOptions,
  type SaveDialogOptions,
  type Unlisten,
} from './shell-client';
import { baseName, bytesToBase64, lastSegment } from './text';
import { getPageBitmap, type FetchFunction } from './tile';
import { CommandCalls, type CommandAnswer, type CommandArgs, type CommandName } from './commands.gen';
import type {
  ExportFileOutcome,
  ExportImagesOutcome,
  ExportTextOutcome,
  FileFilter,
  FileResult,
  FlowRun,
  OcrModule,
  OcrPageRecord,
  OpenedDocumentInfo,
  PageBitmap,
  PageSize,
  PickedFolder,
  Rect,
  RecentEntry,
} from './types';

export const PDF_FILTERS: FileFilter[] = [{ name: 'PDF', extensions: ['pdf'] }];
export const IMAGE_FILTERS: FileFilter[] = [{ name: 'JPEG or PNG', extensions: ['jpg', 'jpeg', 'png'] }];

export const PRINT_UNAVAILABLE =
  'printDocument: the desktop build has no print path yet — see Backend.canPrint';
export const FLOW_OUTPUT_NOT_FOLDER = "the desktop writes a flow's outputs into a folder";

/** What reopening a recent document came to. */
export type RecentOpenResult =
  | { status: 'opened'; doc: OpenedDocumentInfo }
  /** The user cancelled the password prompt; the entry stays. */
  | { status: 'cancelled' }
  /** The file could not be opened; the entry has been forgotten. */
  | { status: 'unavailable' };

export interface BackendDeps {
  invoke: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  fetch?: FetchFunction;
  prompt: PasswordPrompt;
  now: () => number;
  /** Loads the in-page text recognition, on first use only. */
  loadOcr: () => Promise<OcrModule>;
}

export const NO_PROMPT = 'no password prompt was given to the Backend';
export const NO_OCR = 'no text recognition was given to the Backend';

const defaultDeps: BackendDeps = {
  invoke: shellInvoke,
  prompt: () => Promise.reject(new Error(NO_PROMPT)),
  now: () => Date.now(),
  loadOcr: () => Promise.reject(new Error(NO_OCR)),
};

function singlePath(answer: string | string[] | null): string | null {
  return typeof answer === 'string' ? answer : null;
}

function pathList(answer: string | string[] | null): string[] {
  if (answer === null) return [];
  return Array.isArray(answer) ? answer : [answer];
}

export class Backend extends CommandCalls {
  readonly #deps: BackendDeps;

  constructor(deps: Partial<BackendDeps> = {}) {
    super();
    this.#deps = { ...defaultDeps, ...deps };
  }

  protected command<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandAnswer<K>> {
    return this.#deps.invoke(name, args);
  }

  #openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
    return this.#deps.invoke(OPEN_DIALOG, { ...options });
  }

  async #pickOne(options: OpenDialogOptions): Promise<string | null> {
    return singlePath(await this.#openDialog(options));
  }

  #pickSave(options: SaveDialogOptions): Promise<string | null> {
    return this.#deps.invoke(SAVE_DIALOG, { ...options });
  }

  // Documents ---------------------------------------------------------------

  async openDocument(path: string, password: string | null = null): Promise<OpenedDocumentInfo> {
    const doc = await this.command('open_document', { path, password });
    recents.addRecent(path, baseName(path), this.#deps.now());
    return doc;
  }

  /** Opens a document, asking for its password when it is protected; null when a prompt is cancelled. */
  openWithPassword(path: string): Promise<OpenedDocumentInfo | null> {
    return openWithPassword(path, (p, password) => this.openDocument(p, password), this.#deps.prompt);
  }

  canPrint(): boolean {
    return false;
  }

  async printDocument(_handle: number): Promise<void> {
    throw new Error(PRINT_UNAVAILABLE);
  }

  onCloseRequested(listener: () => void): Promise<Unlisten> {
    return listen('close-requested', () => listener());
  }

  getPageBitmap(handle: number, pageIndex: number, width: number, signal?: AbortSignal): Promise<PageBitmap> {
    return getPageBitmap(handle, pageIndex, width, signal, this.#deps.fetch);
  }

  // Recent documents ---------------------------------------------------------

  recentDocuments(): RecentEntry[] {
    return recents.recentDocuments();
  }

  /**
   * Reopens a recent document. A protected file goes through the password
   * prompt like any other open; a file that cannot be opened is forgotten.
   */
  async openRecent(id: string): Promise<RecentOpenResult> {
    try {
      return { status: 'opened', doc: await this.openDocument(id, null) };
    } catch (error) {
      if (!isPasswordRequired(error)) {
        recents.forgetRecent(id);
        return { status: 'unavailable' };
      }
    }
    // Failures after the prompt (three refused passwords, an engine error)
    // reject: the file is there, so the entry stays.
    const doc = await askPasswordAndOpen(id, (path, password) => this.openDocument(path, password), this.#deps.prompt);
    return doc === null ? { status: 'cancelled' } : { status: 'opened', doc };
  }

  forgetRecent(id: string): void {
    recents.forgetRecent(id);
  }

  clearRecents(): void {
    recents.clearRecents();
  }

  // Document transforms -------------------------------------------------------

  async encryptDocument(handle: number, choices: Record<string, unknown>): Promise<unknown | null> {
    const outputPath = await this.#pickSave({ filters: PDF_FILTERS });
    if (outputPath === null) return null;
    return this.command('encrypt_document_cmd', { request: { handle, outputPath, ...choices } });
  }

  numberPages(handle: number, options: Record<string, unknown>): Promise<OpenedDocumentInfo> {
    return this.command('number_pages_cmd', { request: { handle, ...options } });
  }

  async #exportText(
    command: 'export_markdown_cmd' | 'export_text_cmd',
    { handle, fileName, vault }: { handle: number; fileName: string; vault?: string | null },
    filter: FileFilter,
  ): Promise<ExportTextOutcome> {
    let outputPath: string | null;
    if (vault) outputPath = `${vault.replace(/\/+$/, '')}/${fileName}`;
    else outputPath = await this.#pickSave({ defaultPath: fileName, filters: [filter] });
    if (outputPath === null) return { path: null, characters: 0, cancelled: true };
    // Into the notes folder no dialog asked about overwriting: a note already
    // there is kept and the export takes the next free name.
    const request = vault ? { handle, outputPath, keepExisting: true } : { handle, outputPath };
    return this.command(command, { request });
  }

  exportMarkdown(options: { handle: number; fileName: string; vault?: string | null }): Promise<ExportTextOutcome> {
    return this.#exportText('export_markdown_cmd', options, { name: 'Markdown', extensions: ['md'] });
  }

  exportText(options: { handle: number; fileName: string; vault?: string | null }): Promise<ExportTextOutcome> {
    return this.#exportText('export_text_cmd', options, { name: translate('Plain text'), extensions: ['txt'] });
  }

  async openExternalUrl(url: string): Promise<void> {
    await this.#deps.invoke(OPEN_URL, { url });
  }

  supportsVault(): boolean {
    return true;
  }

  async pickVault(): Promise<PickedFolder | null> {
    const key = await this.#pickOne({ directory: true, multiple: false });
    if (key === null) return null;
    const cut = key.lastIndexOf('/');
    return { key, name: cut < 0 ? key : key.slice(cut + 1) };
  }

  /**
   * Recognises the text of every page in `lang` and lays it onto the pages as
   * one undoable edit. Pages are rendered and recognised one at a time, so
   * only one bitmap is held; a failure on any page sends nothing.
   */
  async ocrDocument({ handle, lang }: { handle: number; lang: string }): Promise<OpenedDocumentInfo> {
    const ocr = await this.#deps.loadOcr();
    const sizes = await this.command('ocr_page_sizes_cmd', { handle });
    const pages: OcrPageRecord[] = [];
    for (const [pageIndex, size] of sizes.entries()) {
      const bitmap = await this.getPageBitmap(handle, pageIndex, ocr.ocrRenderWidth(size.width));
      const words = await ocr.recognisePage(bitmap, lang);
      pages.push({
        page_index: pageIndex,
        page_width_pt: size.width,
        page_height_pt: size.height,
        image_width_px: bitmap.width,
        image_height_px: bitmap.height,
        words,
      });
    }
    return this.command('ocr_add_text_layer_cmd', { request: { handle, pages } });
  }

  // Pickers -----------------------------------------------------------------

  pickOpenPath(): Promise<string | null> {
    return this.#pickOne({ multiple: false, directory: false, filters: [...PDF_FILTERS, ...IMAGE_FILTERS] });
  }

  async pickOpenPaths(): Promise<string[]> {
    return pathList(await this.#openDialog({ multiple: true, directory: false, filters: PDF_FILTERS }));
  }

  pickSavePath(defaultPath?: string): Promise<string | null> {
    return this.#pickSave({ filters: PDF_FILTERS, ...(defaultPath ? { defaultPath } : {}) });
  }

  releasePicks(_paths: string[]): void {
    // The desktop holds no resources for picked files.
  }

  // Flows -------------------------------------------------------------------

  flowOutputKinds(): string[] {
    return ['folder'];
  }

  async pickFlowOutputFolder(): Promise<PickedFolder | null> {
    const key = await this.#pickOne({ directory: true, multiple: false });
    return key === null ? null : { key, name: lastSegment(key) };
  }

  async runFlow(run: FlowRun, onProgress: (progress: unknown) => void, signal?: AbortSignal): Promise<unknown> {
    if (run.output.kind !== 'folder') throw new Error(FLOW_OUTPUT_NOT_FOLDER);
    const channel = new Channel(onProgress);
    const onAbort = () => {
      this.command('cancel_flow_cmd', {}).catch(() => {});
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    try {
      return await this.command('run_flow_cmd', {
        request: { flow: run.flow, inputs: run.inputs, outputDir: run.output.key, password: run.password ?? null },
        onProgress: channel,
      });
    } finally {
      signal?.removeEventListener('abort', onAbort);
      channel.close();
    }
  }

  flowOutputToOpen(result: FileResult): string | null {
    return result.ok && result.outputKind === 'pdf' && typeof result.location === 'string' ? result.location : null;
  }

  async splitDocument(handle: number, mode: unknown): Promise<unknown | null> {
    const outputDir = await this.#pickOne({ directory: true, multiple: false });
    if (outputDir === null) return null;
    return this.command('split_document_cmd', { request: { handle, mode, outputDir } });
  }

  // Signatures ----------------------------------------------------------------

  outlineTypedSignature(fontBytes: Uint8Array, text: string): Promise<{ path: string; aspect: number }> {
    return this.command('outline_typed_signature_cmd', { request: { fontBase64: bytesToBase64(fontBytes), text } });
  }

  // Exports -------------------------------------------------------------------

  async #exportFile(
    command: 'export_docx_cmd' | 'export_xlsx_cmd',
    request: Record<string, unknown>,
    fileName: string,
    filter: FileFilter,
  ): Promise<ExportFileOutcome> {
    const outputPath = await this.#pickSave({ defaultPath: fileName, filters: [filter] });
    if (outputPath === null) return { path: null, cancelled: true, written: false };
    const answer = await this.command(command, { request: { ...request, outputPath } });
    const path = answer?.path ?? null;
    return { path, cancelled: false, written: path !== null };
  }

  exportDocx({ handle, fileName }: { handle: number; fileName: string }): Promise<ExportFileOutcome> {
    return this.#exportFile('export_docx_cmd', { handle }, fileName, {
      name: translate('Word document'),
      extensions: ['docx'],
    });
  }

  exportXlsx({ handle, fileName, sheetsBy }: { handle: number; fileName: string; sheetsBy: string }): Promise<ExportFileOutcome> {
    return this.#exportFile('export_xlsx_cmd', { handle, sheetsBy }, fileName, {
      name: translate('Excel workbook'),
      extensions: ['xlsx'],
    });
  }

  async exportPageImages({
    handle,
    stem,
    format,
    dpi,
  }: {
    handle: number;
    stem: string;
    format: string;
    dpi: number;
  }): Promise<ExportImagesOutcome> {
    const folder = await this.#pickOne({ directory: true, multiple: false });
    if (folder === null) return { path: null, files: 0, cancelled: true };
    const answer = await this.command('export_page_images_cmd', {
      request: { handle, folder, stem, options: { format, dpi } },
    });
    return { path: answer.folder, files: answer.files, cancelled: false };
  }

  async pickImagePaths(): Promise<string[]> {
    return pathList(await this.#openDialog({ multiple: true, directory: false, filters: IMAGE_FILTERS }));
  }

  async createPdfFromImages(request: {
    imagePaths: string[];
    outputPath: string;
    pageSize: string;
    margin: number;
  }): Promise<OpenedDocumentInfo> {
    const doc = await this.command('create_pdf_from_images_cmd', {
      request: {
        imagePaths: request.imagePaths,
        outputPath: request.outputPath,
        pageSize: request.pageSize,
        margin: request.margin,
      },
    });
    recents.addRecent(request.outputPath, baseName(request.outputPath), this.#deps.now());
    return doc;
  }

  /** Files dropped on the window; answers at once with a function that unsubscribes. */
  onFilesDropped(listener: (paths: string[]) => void): Unlisten {
    let unlisten: Unlisten | null = null;
    let abandoned = false;
    onDragDropEvent((event) => {
      if (event.type === 'drop' && event.paths.length > 0) listener(event.paths);
    }).then((stop) => {
      if (abandoned) stop();
      else unlisten = stop;
    });
    return () => {
      abandoned = true;
      unlisten?.();
      unlisten = null;
    };
  }
}

let theBackend: Backend | null = null;
let pageDeps: Partial<BackendDeps> = {};

/** Gives the page's one Backend what only the page has: its password prompt and its text recognition. */
export function provideBackendDeps(deps: Partial<BackendDeps>): void {
  pageDeps = { ...pageDeps, ...deps };
  theBackend = null;
}

/** The page's one Backend, created on first use. */
export function backend(): Backend {
  theBackend ??= new Backend(pageDeps);
  return theBackend;
}

/** Resolves to the page's one Backend; on the desktop it is ready at once. */
export async function getBackend(): Promise<Backend> {
  return backend();
}

export type { PageSize };
