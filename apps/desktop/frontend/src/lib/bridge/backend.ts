// The page's one bridge to the native side. Views reach commands, page pixels,
// file pickers, the window's close request and dropped files only through the
// Backend. A failed command rejects with its error exactly as the native side
// sent it; a cancelled picker is never a failure.
import { askPrompt } from '../dialogs/dialog-host.svelte';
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
import type { OcrPageRecord, OcrModule } from '../ocr/ocr-types';
import type {
  AnnotationSummary,
  CommandRequest,
  ExportFileOutcome,
  ExportImagesOutcome,
  ExportTextOutcome,
  FileFilter,
  FileResult,
  FlowRun,
  FormField,
  OpenedDocumentInfo,
  OutlineEntry,
  PageBitmap,
  PageSize,
  PickedFolder,
  Rect,
  RecentEntry,
  RedactAreasResult,
  RedactionScan,
  SearchResults,
  SignatureInfo,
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

const defaultDeps: BackendDeps = {
  invoke: shellInvoke,
  prompt: (message, options) => askPrompt(message, options),
  now: () => Date.now(),
  loadOcr: () => import('../ocr/recognise'),
};

function singlePath(answer: string | string[] | null): string | null {
  return typeof answer === 'string' ? answer : null;
}

function pathList(answer: string | string[] | null): string[] {
  if (answer === null) return [];
  return Array.isArray(answer) ? answer : [answer];
}

export class Backend {
  readonly #deps: BackendDeps;

  constructor(deps: Partial<BackendDeps> = {}) {
    this.#deps = { ...defaultDeps, ...deps };
  }

  #invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.#deps.invoke<T>(cmd, args);
  }

  #openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
    return this.#invoke(OPEN_DIALOG, { ...options });
  }

  async #pickOne(options: OpenDialogOptions): Promise<string | null> {
    return singlePath(await this.#openDialog(options));
  }

  #pickSave(options: SaveDialogOptions): Promise<string | null> {
    return this.#invoke(SAVE_DIALOG, { ...options });
  }

  // Documents ---------------------------------------------------------------

  async openDocument(path: string, password: string | null = null): Promise<OpenedDocumentInfo> {
    const doc = await this.#invoke<OpenedDocumentInfo>('open_document', { path, password });
    recents.addRecent(path, baseName(path), this.#deps.now());
    return doc;
  }

  /** Opens a document, asking for its password when it is protected; null when a prompt is cancelled. */
  openWithPassword(path: string): Promise<OpenedDocumentInfo | null> {
    return openWithPassword(path, (p, password) => this.openDocument(p, password), this.#deps.prompt);
  }

  async pickAndOpenDocument(): Promise<OpenedDocumentInfo | null> {
    const path = await this.pickOpenPath();
    return path === null ? null : this.openDocument(path, null);
  }

  savesByDownloading(_handle: number): boolean {
    return false;
  }

  canPrint(): boolean {
    return false;
  }

  async printDocument(_handle: number): Promise<void> {
    throw new Error(PRINT_UNAVAILABLE);
  }

  saveDocument(handle: number): Promise<OpenedDocumentInfo> {
    return this.#invoke('save_document', { handle });
  }

  saveDocumentAtPath(handle: number, path: string): Promise<OpenedDocumentInfo> {
    return this.#invoke('save_document_as', { handle, path });
  }

  async saveDocumentAs(handle: number, defaultPath?: string): Promise<OpenedDocumentInfo | null> {
    const path = await this.pickSavePath(defaultPath);
    return path === null ? null : this.saveDocumentAtPath(handle, path);
  }

  async closeDocument(handle: number): Promise<void> {
    await this.#invoke('close_document', { handle });
  }

  /** Every document the session holds: a page that was loaded again finds its tabs here. */
  listOpenDocuments(): Promise<OpenedDocumentInfo[]> {
    return this.#invoke('list_open_documents_cmd');
  }

  async confirmClose(): Promise<void> {
    await this.#invoke('close_window');
  }

  onCloseRequested(listener: () => void): Promise<Unlisten> {
    return listen('close-requested', () => listener());
  }

  undo(handle: number): Promise<OpenedDocumentInfo> {
    return this.#invoke('undo_cmd', { handle });
  }

  redo(handle: number): Promise<OpenedDocumentInfo> {
    return this.#invoke('redo_cmd', { handle });
  }

  getPageBitmap(handle: number, pageIndex: number, width: number, signal?: AbortSignal): Promise<PageBitmap> {
    return getPageBitmap(handle, pageIndex, width, signal, this.#deps.fetch);
  }

  // Annotations, text, forms, signatures, search, outline -------------------

  listPageAnnotations(handle: number, pageIndex: number): Promise<AnnotationSummary[]> {
    return this.#invoke('list_page_annotations', { handle, pageIndex });
  }

  addAnnotation(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('add_annotation_cmd', { request });
  }

  deleteAnnotation(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('delete_annotation_cmd', { request });
  }

  textSelectionQuads(request: CommandRequest): Promise<Rect[]> {
    return this.#invoke('text_selection_quads_cmd', { request });
  }

  selectText(request: CommandRequest): Promise<{ quads: Rect[]; text: string }> {
    return this.#invoke('select_text_cmd', { request });
  }

  listTextRuns(handle: number, pageIndex: number): Promise<unknown[]> {
    return this.#invoke('list_text_runs_cmd', { handle, pageIndex });
  }

  editTextRun(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('edit_text_run_cmd', { request });
  }

  listParagraphs(handle: number, pageIndex: number): Promise<unknown[]> {
    return this.#invoke('list_paragraphs_cmd', { handle, pageIndex });
  }

  editParagraph(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('edit_paragraph_cmd', { request });
  }

  moveTextRun(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('move_text_run_cmd', { request });
  }

  listImagePlacements(handle: number, pageIndex: number): Promise<unknown[]> {
    return this.#invoke('list_image_placements_cmd', { handle, pageIndex });
  }

  moveImage(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('move_image_cmd', { request });
  }

  listFormFields(handle: number): Promise<FormField[]> {
    return this.#invoke('list_form_fields_cmd', { handle });
  }

  fillFormFields(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('fill_form_fields_cmd', { request });
  }

  createFormField(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('create_form_field_cmd', { request });
  }

  formFieldStyle(request: CommandRequest): Promise<unknown> {
    return this.#invoke('form_field_style_cmd', { request });
  }

  updateFormField(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('update_form_field_cmd', { request });
  }

  listSignatures(handle: number): Promise<SignatureInfo[]> {
    return this.#invoke('list_signatures_cmd', { handle });
  }

  searchDocument(request: CommandRequest): Promise<SearchResults> {
    return this.#invoke('search_document_cmd', { request });
  }

  documentOutline(handle: number): Promise<OutlineEntry[]> {
    return this.#invoke('document_outline_cmd', { handle });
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

  flattenDocument(request: CommandRequest): Promise<{ document: OpenedDocumentInfo } & Record<string, unknown>> {
    return this.#invoke('flatten_document_cmd', { request });
  }

  removeMarkup(request: CommandRequest): Promise<{ document: OpenedDocumentInfo; annotations: number; layers: number }> {
    return this.#invoke('remove_markup_cmd', { request });
  }

  async encryptDocument(handle: number, choices: Record<string, unknown>): Promise<unknown | null> {
    const outputPath = await this.#pickSave({ filters: PDF_FILTERS });
    if (outputPath === null) return null;
    return this.#invoke('encrypt_document_cmd', { request: { handle, outputPath, ...choices } });
  }

  numberPages(handle: number, options: Record<string, unknown>): Promise<OpenedDocumentInfo> {
    return this.#invoke('number_pages_cmd', { request: { handle, ...options } });
  }

  async exportXfdf(handle: number): Promise<unknown | null> {
    const outputPath = await this.#pickSave({ filters: [{ name: 'XFDF', extensions: ['xfdf'] }] });
    if (outputPath === null) return null;
    return this.#invoke('export_xfdf_cmd', { request: { handle, outputPath } });
  }

  async #exportText(
    command: string,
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
    return this.#invoke(command, { request });
  }

  exportMarkdown(options: { handle: number; fileName: string; vault?: string | null }): Promise<ExportTextOutcome> {
    return this.#exportText('export_markdown_cmd', options, { name: 'Markdown', extensions: ['md'] });
  }

  exportText(options: { handle: number; fileName: string; vault?: string | null }): Promise<ExportTextOutcome> {
    return this.#exportText('export_text_cmd', options, { name: translate('Plain text'), extensions: ['txt'] });
  }

  documentHasText(handle: number): Promise<boolean> {
    return this.#invoke('document_has_text_cmd', { handle });
  }

  async openExternalUrl(url: string): Promise<void> {
    await this.#invoke(OPEN_URL, { url });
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

  async importXfdf(handle: number): Promise<unknown | null> {
    const inputPath = await this.#pickOne({
      multiple: false,
      directory: false,
      filters: [{ name: 'XFDF', extensions: ['xfdf', 'xml'] }],
    });
    if (inputPath === null) return null;
    return this.#invoke('import_xfdf_cmd', { request: { handle, inputPath } });
  }

  // Pages -------------------------------------------------------------------

  rotatePage(handle: number, pageIndex: number, deltaDegrees: number): Promise<OpenedDocumentInfo> {
    return this.#invoke('rotate_page_cmd', { handle, pageIndex, deltaDegrees });
  }

  deletePage(handle: number, pageIndex: number): Promise<OpenedDocumentInfo> {
    return this.#invoke('delete_page_cmd', { handle, pageIndex });
  }

  movePage(handle: number, pageIndex: number, direction: 'Up' | 'Down'): Promise<OpenedDocumentInfo> {
    return this.#invoke('move_page_cmd', { handle, pageIndex, direction });
  }

  setCropBox(handle: number, pageIndex: number, rect: Rect): Promise<OpenedDocumentInfo> {
    return this.#invoke('set_crop_box_cmd', { handle, pageIndex, rect });
  }

  extractPages(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('extract_pages_cmd', { request });
  }

  compressDocument(request: CommandRequest): Promise<unknown> {
    return this.#invoke('compress_document_cmd', { request });
  }

  imageSurvey(handle: number): Promise<unknown> {
    return this.#invoke('image_survey_cmd', { handle });
  }

  documentProperties(handle: number): Promise<unknown> {
    return this.#invoke('document_properties_cmd', { handle });
  }

  setDocumentProperties(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('set_document_properties_cmd', { request });
  }

  mergeDocuments(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('merge_documents_cmd', { request });
  }

  redactPage(request: CommandRequest): Promise<RedactAreasResult> {
    return this.#invoke('redact_page_cmd', { request });
  }

  scanForRedaction(request: CommandRequest): Promise<RedactionScan> {
    return this.#invoke('scan_for_redaction_cmd', { request });
  }

  redactAreas(request: CommandRequest): Promise<RedactAreasResult> {
    return this.#invoke('redact_areas_cmd', { request });
  }

  applyWatermark(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('apply_watermark_cmd', { request });
  }

  compareDocuments(request: CommandRequest): Promise<unknown> {
    return this.#invoke('compare_documents_cmd', { request });
  }

  /**
   * Recognises the text of every page in `lang` and lays it onto the pages as
   * one undoable edit. Pages are rendered and recognised one at a time, so
   * only one bitmap is held; a failure on any page sends nothing.
   */
  async ocrDocument({ handle, lang }: { handle: number; lang: string }): Promise<OpenedDocumentInfo> {
    const ocr = await this.#deps.loadOcr();
    const sizes = await this.#invoke<PageSize[]>('ocr_page_sizes_cmd', { handle });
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
    return this.#invoke('ocr_add_text_layer_cmd', { request: { handle, pages } });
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

  loadFlows(): Promise<string | null> {
    return this.#invoke('load_flows_cmd');
  }

  async saveFlows(json: string): Promise<void> {
    await this.#invoke('save_flows_cmd', { json });
  }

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
      this.#invoke('cancel_flow_cmd').catch(() => {});
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    try {
      return await this.#invoke('run_flow_cmd', {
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

  // Several pages at once -------------------------------------------------------

  rotatePages(handle: number, pageIndices: number[], deltaDegrees: number): Promise<OpenedDocumentInfo> {
    return this.#invoke('rotate_pages_cmd', { handle, pageIndices, deltaDegrees });
  }

  deletePages(handle: number, pageIndices: number[]): Promise<OpenedDocumentInfo> {
    return this.#invoke('delete_pages_cmd', { handle, pageIndices });
  }

  duplicatePages(handle: number, pageIndices: number[]): Promise<OpenedDocumentInfo> {
    return this.#invoke('duplicate_pages_cmd', { handle, pageIndices });
  }

  insertBlankPage(handle: number, pageIndex: number, after: boolean): Promise<OpenedDocumentInfo> {
    return this.#invoke('insert_blank_page_cmd', { handle, pageIndex, after });
  }

  reorderPages(handle: number, newOrder: number[]): Promise<OpenedDocumentInfo> {
    return this.#invoke('reorder_pages_cmd', { handle, newOrder });
  }

  cropPages(handle: number, pageIndices: number[], rect: Rect): Promise<OpenedDocumentInfo> {
    return this.#invoke('crop_pages_cmd', { handle, pageIndices, rect });
  }

  planSplit(pageCount: number, mode: unknown): Promise<number[][]> {
    return this.#invoke('plan_split_cmd', { pageCount, mode });
  }

  async splitDocument(handle: number, mode: unknown): Promise<unknown | null> {
    const outputDir = await this.#pickOne({ directory: true, multiple: false });
    if (outputDir === null) return null;
    return this.#invoke('split_document_cmd', { request: { handle, mode, outputDir } });
  }

  // Signatures ----------------------------------------------------------------

  outlineTypedSignature(fontBytes: Uint8Array, text: string): Promise<{ path: string; aspect: number }> {
    return this.#invoke('outline_typed_signature_cmd', { request: { fontBase64: bytesToBase64(fontBytes), text } });
  }

  addVectorSignature(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('add_vector_signature_cmd', { request });
  }

  addImageSignature(request: CommandRequest): Promise<OpenedDocumentInfo> {
    return this.#invoke('add_image_signature_cmd', { request });
  }

  // Exports -------------------------------------------------------------------

  async #exportFile(
    command: string,
    request: Record<string, unknown>,
    fileName: string,
    filter: FileFilter,
  ): Promise<ExportFileOutcome> {
    const outputPath = await this.#pickSave({ defaultPath: fileName, filters: [filter] });
    if (outputPath === null) return { path: null, cancelled: true, written: false };
    const answer = await this.#invoke<{ path: string | null }>(command, { request: { ...request, outputPath } });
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

  documentTableCount(handle: number): Promise<number> {
    return this.#invoke('document_table_count_cmd', { handle });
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
    const answer = await this.#invoke<{ folder: string; files: number }>('export_page_images_cmd', {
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
    const doc = await this.#invoke<OpenedDocumentInfo>('create_pdf_from_images_cmd', {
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

/** The page's one Backend, created on first use. */
export function backend(): Backend {
  theBackend ??= new Backend();
  return theBackend;
}

/** Resolves to the page's one Backend; on the desktop it is ready at once. */
export async function getBackend(): Promise<Backend> {
  return backend();
}

export type { PageSize };
