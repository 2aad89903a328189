// What a flow is on the page: its saved record, the step kinds the page
// offers and the templates a new flow can start from. Step records are sent
// to the back end unchanged, so their keys are the flow file's own.

export const DEFAULT_FLOW_PATTERN = '{name}-processed.pdf';

export type RedactCategory = 'email' | 'phone' | 'ssn' | 'card' | 'iban' | 'term';

/** Finder categories in the order the redact editor offers them, with "term" last for notes. */
export const CATEGORY_LABELS: Readonly<Record<RedactCategory, string>> = {
  email: 'Email addresses',
  phone: 'Phone numbers',
  ssn: 'US Social Security numbers',
  card: 'Payment card numbers',
  iban: 'IBANs',
  term: 'Words',
};

/** The categories a redact step can tick, in order. */
export const FINDER_CATEGORIES: readonly RedactCategory[] = ['email', 'phone', 'ssn', 'card', 'iban'];

export interface RedactStep {
  op: 'redact';
  categories: string[];
  terms: string[];
  matchCase: boolean;
  wholeWord: boolean;
  fill: string;
}
export interface RemoveMarkupStep {
  op: 'removeMarkup';
}
export interface FlattenStep {
  op: 'flatten';
  annotations: boolean;
  formFields: boolean;
}
export interface SetPropertiesStep {
  op: 'setProperties';
  title: string | null;
  author: string | null;
  subject: string | null;
  keywords: string | null;
}
export interface RotateStep {
  op: 'rotate';
  pages: 'all' | 'odd' | 'even';
  degrees: number;
}
export interface NumberPagesStep {
  op: 'numberPages';
  prefix: string;
  suffix: string;
  startAt: number | null;
  digits: number | null;
  anchor: string;
  font: string;
  fontSize: number;
  margin: number;
  continueAcrossFiles: boolean;
}
export interface WatermarkStep {
  op: 'watermark';
  text: string;
  location: 'full' | 'top' | 'bottom' | 'top-bottom';
  orientationDeg: number;
  opacity: number | null;
  textScale: number;
  density: number;
}
export interface CompressStep {
  op: 'compress';
  level: 'lossless' | 'balanced' | 'smallest';
}
export interface ProtectStep {
  op: 'protect';
}
export interface MergeStep {
  op: 'merge';
}
export interface ExportMarkdownStep {
  op: 'exportMarkdown';
}
export interface ExportTextStep {
  op: 'exportText';
}

export type FlowStep =
  | RedactStep
  | RemoveMarkupStep
  | FlattenStep
  | SetPropertiesStep
  | RotateStep
  | NumberPagesStep
  | WatermarkStep
  | CompressStep
  | ProtectStep
  | MergeStep
  | ExportMarkdownStep
  | ExportTextStep;

export type StepOp = FlowStep['op'];

export interface FlowOutputSettings {
  pattern: string;
  onConflict: 'keepBoth' | 'overwrite';
}

export interface SavedFlow {
  id: string;
  name: string;
  steps: FlowStep[];
  output: FlowOutputSettings;
  updatedAt: number;
}

export interface StepCatalogEntry {
  op: StepOp;
  label: string;
  detail: string;
  icon: string;
  /** A fresh record for a newly added step. */
  create: () => FlowStep;
}

export interface StepGroup {
  label: string;
  steps: StepCatalogEntry[];
}

export const stepCatalog: readonly StepGroup[] = [
  {
    label: 'Clean up',
    steps: [
      {
        op: 'redact',
        label: 'Find & redact',
        detail: 'Remove email addresses, phone numbers, card numbers or words',
        icon: 'text-search',
        create: () => ({ op: 'redact', categories: ['email', 'phone'], terms: [], matchCase: false, wholeWord: false, fill: 'white' }),
      },
      {
        op: 'removeMarkup',
        label: 'Remove markup',
        detail: 'Delete annotations, and pen layers already flattened into the page',
        icon: 'eraser',
        create: () => ({ op: 'removeMarkup' }),
      },
      {
        op: 'flatten',
        label: 'Flatten',
        detail: 'Bake markup and form fields into the page',
        icon: 'layers',
        create: () => ({ op: 'flatten', annotations: true, formFields: true }),
      },
      {
        op: 'setProperties',
        label: 'Set properties',
        detail: 'Title, author, subject and keywords',
        icon: 'info',
        create: () => ({ op: 'setProperties', title: null, author: null, subject: null, keywords: null }),
      },
    ],
  },
  {
    label: 'Pages',
    steps: [
      {
        op: 'rotate',
        label: 'Rotate pages',
        detail: 'Turn every page, or only odd or even ones',
        icon: 'rotate-cw',
        create: () => ({ op: 'rotate', pages: 'all', degrees: 90 }),
      },
      {
        op: 'numberPages',
        label: 'Page numbers',
        detail: 'Page numbers or Bates numbers in a margin',
        icon: 'hash',
        create: () => ({
          op: 'numberPages',
          prefix: '',
          suffix: '',
          startAt: 1,
          digits: 0,
          anchor: 'bottomCenter',
          font: 'helvetica',
          fontSize: 10,
          margin: 36,
          continueAcrossFiles: false,
        }),
      },
      {
        op: 'watermark',
        label: 'Watermark',
        detail: 'Tile text across every page',
        icon: 'stamp',
        create: () => ({
          op: 'watermark',
          text: 'CONFIDENTIAL',
          location: 'full',
          orientationDeg: 45,
          opacity: 0.25,
          textScale: 1,
          density: 1,
        }),
      },
    ],
  },
  {
    label: 'Save',
    steps: [
      {
        op: 'compress',
        label: 'Compress',
        detail: 'Smaller files, with images reduced to suit the screen or print',
        icon: 'file-archive',
        create: () => ({ op: 'compress', level: 'balanced' }),
      },
      {
        op: 'protect',
        label: 'Password protect',
        detail: 'The password is asked for when the flow runs, and never saved',
        icon: 'key',
        create: () => ({ op: 'protect' }),
      },
      {
        op: 'merge',
        label: 'Merge into one',
        detail: 'Join every file, in the order picked',
        icon: 'combine',
        create: () => ({ op: 'merge' }),
      },
      {
        op: 'exportMarkdown',
        label: 'Export Markdown',
        detail: 'The text as a .md file — ends the flow',
        icon: 'file-code',
        create: () => ({ op: 'exportMarkdown' }),
      },
      {
        op: 'exportText',
        label: 'Export text',
        detail: 'The text as a .txt file — ends the flow',
        icon: 'file-text',
        create: () => ({ op: 'exportText' }),
      },
    ],
  },
];

const ENTRIES: ReadonlyMap<string, StepCatalogEntry> = new Map(
  stepCatalog.flatMap((group) => group.steps.map((entry) => [entry.op, entry] as const)),
);

/** The catalogue entry of a step kind; none for a kind the page does not know. */
export function stepByOp(op: string): StepCatalogEntry | undefined {
  return ENTRIES.get(op);
}

export interface FlowTemplate {
  id: string;
  name: string;
  detail: string;
  steps: () => FlowStep[];
}

export const flowTemplates: readonly FlowTemplate[] = [
  {
    id: 'share',
    name: 'Prepare for sharing',
    detail: 'Redact email addresses and phone numbers, compress, clear the author',
    steps: () => [
      { op: 'redact', categories: ['email', 'phone'], terms: [], matchCase: false, wholeWord: false, fill: 'white' },
      { op: 'compress', level: 'balanced' },
      { op: 'setProperties', title: null, author: '', subject: null, keywords: null },
    ],
  },
  {
    id: 'archive',
    name: 'Archive scans',
    detail: 'Compress as small as possible, then number the pages',
    steps: () => [{ op: 'compress', level: 'smallest' }, stepByOp('numberPages')!.create()],
  },
];

export function defaultFlowOutput(): FlowOutputSettings {
  return { pattern: DEFAULT_FLOW_PATTERN, onConflict: 'keepBoth' };
}

// Records a run sends back ------------------------------------------------------

export interface FlowNote {
  step: number;
  detail: { kind: string; [key: string]: unknown };
  /** The back end's own English sentence; the page words notes itself. */
  text?: string;
}

export interface FlowFileResult {
  inputs: string[];
  ok: boolean;
  error: string | null;
  pendingMerge: boolean;
  outputName: string | null;
  outputKind: string | null;
  inputSize?: number;
  outputSize: number | null;
  location: string | null;
  notes: FlowNote[];
  numberedPages?: number;
}

export interface FlowRunReport {
  results: FlowFileResult[];
  cancelled: boolean;
  summaryLocation: string | null;
  /** Why the redaction summary could not be written, when it could not. */
  summaryError?: string | null;
}

export type FlowProgress =
  | { kind: 'fileStarted'; index: number; total?: number; name?: string }
  | { kind: 'fileFinished'; index: number; total?: number; result: FlowFileResult }
  | { kind: 'merging'; files?: number };
