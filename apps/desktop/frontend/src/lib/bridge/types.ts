// Records that cross the command interface. OpenedDocumentInfo keeps the
// native side's snake_case keys; every other record uses camelCase.

export interface PageSize {
  width: number;
  height: number;
}

export interface OpenedDocumentInfo {
  handle: number;
  page_count: number;
  page_sizes: PageSize[];
  can_undo: boolean;
  can_redo: boolean;
  is_dirty: boolean;
  file_path: string;
}

export interface PageBitmap {
  width: number;
  height: number;
  rgba: Uint8Array;
}

export interface RecentEntry {
  id: string;
  name: string;
  openedAt: number;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface PickedFolder {
  key: string;
  name: string;
}

export type Rect = [number, number, number, number];

export type LinkTarget = { kind: 'uri'; uri: string } | { kind: 'page'; pageIndex: number };

export interface AnnotationSummary {
  id: [number, number];
  subtype: string;
  rect: Rect;
  contents: string | null;
  link?: LinkTarget;
}

export type FormFieldKind =
  | 'text'
  | 'checkbox'
  | 'radioButton'
  | 'comboBox'
  | 'listBox'
  | 'pushButton'
  | 'signature'
  | 'unknown';

export interface FormField {
  pageIndex: number;
  name: string;
  kind: FormFieldKind;
  rect: Rect;
  value: string | null;
  isChecked?: boolean | null;
  isReadOnly: boolean;
  options: { label: string; isSelected: boolean }[];
}

export interface SignatureInfo {
  subFilter: string | null;
  reason: string | null;
  name: string | null;
  signingTime: string | null;
  byteRangeIsStructurallySound: boolean;
  isVerified: boolean;
}

export interface OutlineEntry {
  title: string;
  pageIndex: number | null;
  depth: number;
  hasChildren: boolean;
}

/** A record built by a view and sent unchanged under the argument key `request`. */
export type CommandRequest = Record<string, unknown>;

export interface FlowOutput {
  kind: string;
  key: string;
  name: string;
}

export interface FlowRun {
  flow: unknown;
  inputs: string[];
  output: FlowOutput;
  password?: string | null;
}

export interface FileResult {
  ok: boolean;
  outputKind?: string | null;
  location?: string | null;
  [key: string]: unknown;
}

export interface ExportTextOutcome {
  path: string | null;
  characters: number;
  cancelled?: boolean;
}

export interface ExportFileOutcome {
  path: string | null;
  cancelled: boolean;
  written: boolean;
}

export interface ExportImagesOutcome {
  path: string | null;
  files: number;
  cancelled: boolean;
}

// Search and redaction ----------------------------------------------------------

export interface SearchHit {
  pageIndex: number;
  quads: Rect[];
  contextBefore: string;
  contextMatch: string;
  contextAfter: string;
}

export interface SearchResults {
  hits: SearchHit[];
  truncated: boolean;
}

export type RedactCategory = 'email' | 'phone' | 'ssn' | 'card' | 'iban';

export interface RedactionCandidate extends SearchHit {
  category: RedactCategory | 'term';
}

/** A match outside the page text: in the outline, the properties, the XMP, the tags, the page labels, an attachment, a link, an action or script, a named destination or a page's private data. */
export interface OutsideContent {
  place:
    | 'outline'
    | 'info'
    | 'xmp'
    | 'annotation'
    | 'formField'
    | 'structure'
    | 'pageLabel'
    | 'attachmentName'
    | 'attachment'
    | 'link'
    | 'destination'
    | 'javascript'
    | 'action'
    | 'pageData';
  text: string;
}

export interface RedactionScan {
  candidates: RedactionCandidate[];
  pagesWithoutText: number[];
  pageCount: number;
  truncated: boolean;
  /** With `truncated`: the matches past the limit that are not listed. */
  remaining?: number;
  outsideContent?: OutsideContent[];
}

export interface RedactAreasResult {
  redacted: number;
  stillReadable: { pageIndex: number; rect: Rect }[];
  document: OpenedDocumentInfo;
}

// The in-page text recognition the page gives the Backend, and the records it sends.
/** One recognised word, in pixels of the recognised bitmap from its top-left corner. */
export interface RecognisedWord {
  text: string;
  left: number;
  top: number;
  width: number;
  height: number;
  confidence: number;
  chars: { text: string; left: number; width: number }[];
}

export interface OcrModule {
  recognisePage: (bitmap: PageBitmap, lang?: string) => Promise<RecognisedWord[]>;
  ocrRenderWidth: (pageWidthPt: number) => number;
}

/** One page of the text-layer request; its keys are the back end's own. */
export interface OcrPageRecord {
  page_index: number;
  page_width_pt: number;
  page_height_pt: number;
  image_width_px: number;
  image_height_px: number;
  words: RecognisedWord[];
}
