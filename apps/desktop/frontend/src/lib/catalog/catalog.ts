// The catalogue of modes, page tools, panels and actions. Every menu, the rail,
// the all-tools launcher and the home screen's quick list are views of it.
import { translate } from '../i18n/locale.svelte';
import { readStored, writeStored } from '../storage';

export type ModeId = 'read' | 'annotate' | 'edit';

export interface ModeEntry {
  id: ModeId;
  label: string;
  icon: string;
  hint: string;
}

export const MODES: readonly ModeEntry[] = [
  { id: 'read', label: 'Read', icon: 'book-open', hint: 'Read — view, search, select and copy text' },
  { id: 'annotate', label: 'Annotate', icon: 'highlighter', hint: 'Annotate — highlight, comment, draw and sign' },
  { id: 'edit', label: 'Edit', icon: 'pencil', hint: 'Edit — change text and images, redact, add form fields' },
];

export type GroupId = 'view' | 'edit' | 'annotate' | 'forms' | 'protect' | 'convert';

export const CATEGORIES: readonly { id: GroupId; label: string }[] = [
  { id: 'view', label: 'View & organise' },
  { id: 'edit', label: 'Edit' },
  { id: 'annotate', label: 'Annotate' },
  { id: 'forms', label: 'Forms & sign' },
  { id: 'protect', label: 'Protect' },
  { id: 'convert', label: 'Convert & export' },
];

export type BandId = 'panels' | 'document' | 'markup' | 'export' | 'save';

export const BANDS: readonly { id: BandId; label: string }[] = [
  { id: 'panels', label: 'Panels' },
  { id: 'document', label: 'Document' },
  { id: 'markup', label: 'Markup' },
  { id: 'export', label: 'Convert & export' },
  { id: 'save', label: 'Save & protect' },
];

export interface ToolEntry {
  kind: 'tool';
  id: string;
  label: string;
  icon: string;
  modes: ModeId[];
  group: GroupId;
  section: string;
  keywords?: string;
}

function tool(
  section: string,
  id: string,
  label: string,
  icon: string,
  modes: ModeId[],
  group: GroupId,
  keywords?: string,
): ToolEntry {
  return { kind: 'tool', id, label, icon, modes, group, section, keywords };
}

export const TOOLS: readonly ToolEntry[] = [
  tool('Select', 'select', 'Select', 'mouse-pointer-2', ['annotate', 'edit'], 'view', 'pointer copy delete'),
  tool('Select', 'erase', 'Erase', 'eraser', ['annotate'], 'annotate'),
  tool('Mark up', 'highlight', 'Highlight', 'highlighter', ['annotate'], 'annotate'),
  tool('Mark up', 'underline', 'Underline', 'underline', ['annotate'], 'annotate'),
  tool('Mark up', 'strikeOut', 'Strikeout', 'strikethrough', ['annotate'], 'annotate', 'strikethrough cross out'),
  tool('Mark up', 'note', 'Note', 'message-square', ['annotate'], 'annotate', 'comment sticky'),
  tool('Draw', 'ink', 'Draw', 'pen-line', ['annotate'], 'annotate', 'ink pen freehand'),
  tool('Draw', 'rectangle', 'Rectangle', 'square', ['annotate'], 'annotate', 'box shape'),
  tool('Draw', 'ellipse', 'Ellipse', 'circle', ['annotate'], 'annotate', 'circle shape'),
  tool('Fill & sign', 'signature', 'Signature', 'signature', ['annotate'], 'forms', 'sign'),
  tool('Edit content', 'editText', 'Edit text', 'type', ['edit'], 'edit', 'change words typo'),
  tool('Edit content', 'moveText', 'Move text', 'move', ['edit'], 'edit'),
  tool('Edit content', 'moveImage', 'Move image', 'image', ['edit'], 'edit', 'picture'),
  tool('Edit content', 'redact', 'Redact', 'square-dashed', ['edit'], 'protect', 'remove black out'),
  tool('Form fields', 'addTextField', 'Add text field', 'text-cursor-input', ['edit'], 'forms', 'form input'),
  tool('Form fields', 'addCheckbox', 'Add checkbox', 'square-check', ['edit'], 'forms', 'form tick'),
];

export const RAIL_SECTIONS = ['Select', 'Mark up', 'Draw', 'Fill & sign', 'Edit content', 'Form fields'] as const;

export interface CommandEntry {
  kind: 'panel' | 'action';
  id: string;
  label: string;
  icon: string;
  modes: ModeId[];
  band?: BandId;
  group: GroupId;
  ariaLabel?: string;
  hint?: string;
  keywords?: string;
}

type CommandRow = [
  id: string,
  kind: 'panel' | 'action',
  label: string,
  icon: string,
  modes: ModeId[],
  band: BandId | undefined,
  group: GroupId,
  ariaLabel: string | undefined,
  hint: string | undefined,
  keywords: string | undefined,
];

const ALL: ModeId[] = ['read', 'annotate', 'edit'];

const COMMAND_ROWS: CommandRow[] = [
  ['comments', 'panel', 'Comments', 'message-square', ['annotate'], 'panels', 'annotate', 'Toggle comments panel', 'Comments', 'annotations list'],
  ['find', 'panel', 'Find', 'search', ALL, 'panels', 'view', 'Find in document', 'Find in document (⌘F)', 'search'],
  ['outline', 'panel', 'Contents', 'list-tree', ['read', 'annotate'], 'panels', 'view', 'Toggle contents panel', 'Contents', 'bookmarks outline'],
  ['pages', 'panel', 'Pages', 'layout-panel-left', ALL, 'panels', 'view', 'Toggle pages panel', 'Pages', 'thumbnails rotate delete reorder crop extract'],
  ['forms', 'panel', 'Form fields', 'list-checks', ['annotate', 'edit'], 'panels', 'forms', 'Toggle form fields panel', 'Form fields', 'fill'],
  ['signatures', 'panel', 'Signatures', 'signature', ['annotate'], 'panels', 'forms', 'Toggle signatures panel', 'Saved signatures — draw one, then tap the page to place it', 'sign'],
  ['compare', 'action', 'Compare', 'git-compare', ['read'], 'document', 'view', 'Compare documents', 'Compare the open document against another PDF (text and rendered-pixel differences)', 'diff changes versions'],
  ['properties', 'action', 'Properties', 'info', ['read', 'edit'], 'document', 'view', 'Document properties', 'Title, author, keywords and other document properties', 'metadata title author'],
  ['findRedact', 'panel', 'Find & redact', 'text-search', ['edit'], 'document', 'protect', 'Find & redact', 'Find & redact — find email addresses, phone numbers, card numbers or words, review each one, then remove them', 'remove personal email phone'],
  ['numbering', 'action', 'Page numbers', 'hash', ['edit'], 'document', 'edit', 'Number pages', 'Add page numbers or Bates numbering', 'bates'],
  ['watermark', 'action', 'Watermark', 'stamp', ['edit'], 'document', 'edit', 'Watermark document', 'Watermark — tile text or a logo across every page', 'stamp logo'],
  ['ocr', 'action', 'OCR', 'scan-text', ['edit'], 'document', 'convert', 'OCR document', undefined, 'scan recognise searchable'],
  ['flatten', 'action', 'Flatten', 'layers', ['annotate'], 'markup', 'protect', 'Flatten', "Flatten — bake markup into the page so it can't be edited or removed", undefined],
  ['removeMarkup', 'action', 'Remove markup', 'eraser', ['annotate'], 'markup', 'annotate', 'Remove markup', 'Remove markup — delete annotations, and pen layers already flattened into the page', 'clear annotations'],
  ['markdown', 'action', 'Markdown', 'file-code', ['read'], 'export', 'convert', 'Export as Markdown', "Convert the document's text to Markdown — save it as a file, or into an Obsidian vault", 'obsidian md'],
  ['text', 'action', 'Text', 'file-text', ['read'], 'export', 'convert', 'Export as plain text', "Extract the document's text to a plain .txt file — no formatting, just the words", 'txt plain'],
  ['saveAs', 'action', 'Save a copy', 'copy', ALL, 'save', 'convert', 'Save as', 'Save a copy (⌘⇧S)', 'save as download'],
  ['print', 'action', 'Print', 'printer', ALL, 'save', 'convert', 'Print', 'Print (⌘P)', undefined],
  ['compress', 'action', 'Compress', 'file-archive', ['edit'], 'save', 'convert', 'Save a compressed copy', 'Save a compressed copy — full rewrite, sheds edit history and unused data', 'smaller size reduce'],
  ['password', 'action', 'Password', 'key', ['edit'], 'save', 'protect', 'Protect with a password', 'Save a password-protected copy', 'encrypt lock protect'],
  ['word', 'action', 'Word', 'file-pen', ['read'], 'export', 'convert', 'Export as Word', 'Convert to a Word document — headings, paragraphs, tables and pictures, ready to edit', 'docx convert doc'],
  ['excel', 'action', 'Excel', 'file-spreadsheet', ['read'], 'export', 'convert', 'Export as Excel', "Put the document's tables into an Excel workbook, with numbers kept as numbers", 'xlsx spreadsheet table convert'],
  ['pageImages', 'action', 'Images', 'file-image', ['read'], 'export', 'convert', 'Export pages as images', 'Save every page as a PNG or JPEG image', 'png jpeg jpg picture convert'],
  ['flows', 'action', 'Flows', 'workflow', ['read'], 'export', 'convert', undefined, 'Flows — run saved steps on many PDFs at once', 'batch automate pipeline many files'],
  ['imagesToPdf', 'action', 'Create PDF from images…', 'file-image', [], undefined, 'convert', undefined, undefined, 'jpg jpeg png photo scan picture convert'],
  ['merge', 'action', 'Merge PDFs…', 'combine', [], undefined, 'view', undefined, undefined, 'combine join'],
  ['fillSign', 'action', 'Fill & sign', 'signature', [], undefined, 'forms', undefined, undefined, 'form signature'],
];

export const COMMANDS: readonly CommandEntry[] = COMMAND_ROWS.map(
  ([id, kind, label, icon, modes, band, group, ariaLabel, hint, keywords]) => ({
    id,
    kind,
    label,
    icon,
    modes,
    band,
    group,
    ariaLabel,
    hint,
    keywords,
  }),
);

export type CatalogEntry = ToolEntry | CommandEntry;

/** Printing is not available in this program, so its entry is left out everywhere. */
export const UNAVAILABLE: readonly string[] = ['print'];

export interface CommandState {
  run: () => void;
  selected?: boolean;
  disabled?: boolean;
  busy?: boolean;
  hidden?: boolean;
  hint?: string;
}

export type CommandStates = Readonly<Record<string, CommandState>>;

export function findTool(id: string): ToolEntry | undefined {
  return TOOLS.find((entry) => entry.id === id);
}

export function findCommand(id: string): CommandEntry | undefined {
  return COMMANDS.find((entry) => entry.id === id);
}

export function findEntry(id: string): CatalogEntry | undefined {
  return findTool(id) ?? findCommand(id);
}

export function modeOffersTool(mode: ModeId, toolId: string): boolean {
  return findTool(toolId)?.modes.includes(mode) ?? false;
}

export function isModeId(value: unknown): value is ModeId {
  return value === 'read' || value === 'annotate' || value === 'edit';
}

export const MODE_KEY = 'velmora.mode';

export function storedMode(): ModeId {
  const stored = readStored(MODE_KEY);
  return isModeId(stored) ? stored : 'read';
}

export function storeMode(mode: ModeId): void {
  writeStored(MODE_KEY, mode);
}

/** The rail of a mode: its sections in order, each with the tools the mode offers. */
export function railSections(mode: ModeId): { section: string; tools: ToolEntry[] }[] {
  return RAIL_SECTIONS.map((section) => ({
    section,
    tools: TOOLS.filter((entry) => entry.section === section && entry.modes.includes(mode)),
  })).filter((group) => group.tools.length > 0);
}

/** The tools menu of a mode: its bands in order, leaving out hidden commands. */
export function menuBands(mode: ModeId, states: CommandStates): { band: BandId; label: string; commands: CommandEntry[] }[] {
  return BANDS.map(({ id, label }) => ({
    band: id,
    label,
    commands: COMMANDS.filter(
      (entry) => entry.band === id && entry.modes.includes(mode) && !states[entry.id]?.hidden,
    ),
  })).filter((group) => group.commands.length > 0);
}

const TOOL_TOOLTIPS: Readonly<Record<string, string>> = {
  select: 'Select — drag over text to select it, click a mark to delete it',
  erase: "Erase — remove markup you have added. Leaves the document's own content untouched",
  redact: "Redact — remove the document's own content in the area you drag. Gone from the file, not covered over",
  moveText: 'Move text — hold Shift to constrain to one axis',
  moveImage: 'Move image — hold Shift to constrain to one axis',
};

/** The rail tooltip of a tool, looked up as a whole. */
export function toolTooltip(entry: ToolEntry): string {
  return translate(TOOL_TOOLTIPS[entry.id] ?? entry.label);
}

/** The tooltip of a menu button: the state's hint, else the entry's hint, else its label. */
export function commandTooltip(entry: CommandEntry, state: CommandState | undefined): string {
  return translate(state?.hint ?? entry.hint ?? entry.label);
}

export function commandAriaLabel(entry: CommandEntry): string {
  return translate(entry.ariaLabel ?? entry.label);
}

function searchText(entry: CatalogEntry): string {
  const parts = [translate(entry.label), entry.label, entry.keywords ?? ''];
  if (entry.kind !== 'tool' && entry.ariaLabel) parts.push(translate(entry.ariaLabel));
  return parts.join(' ').toLowerCase();
}

export function normaliseQuery(query: string): string {
  return query.trim().toLowerCase();
}

/**
 * The launcher's entries: grouped by category, tools before commands, in
 * catalogue order; unavailable ids, hidden commands and entries that do not
 * match every word of the query are left out, and so are empty categories.
 */
export function catalogueGroups(options: {
  query?: string;
  states?: CommandStates;
  unavailable?: readonly string[];
}): { group: GroupId; label: string; entries: CatalogEntry[] }[] {
  const words = normaliseQuery(options.query ?? '').split(/\s+/).filter(Boolean);
  const unavailable = options.unavailable ?? [];
  const keep = (entry: CatalogEntry) => {
    if (unavailable.includes(entry.id)) return false;
    if (entry.kind !== 'tool' && options.states?.[entry.id]?.hidden) return false;
    const text = searchText(entry);
    return words.every((word) => text.includes(word));
  };
  return CATEGORIES.map(({ id, label }) => ({
    group: id,
    label,
    entries: [...TOOLS.filter((entry) => entry.group === id), ...COMMANDS.filter((entry) => entry.group === id)].filter(
      keep,
    ),
  })).filter((group) => group.entries.length > 0);
}

/** The mode note next to a tool or panel that the current mode does not offer, or none. */
export function modeNote(entry: CatalogEntry, mode: ModeId | undefined): string | undefined {
  if (!mode || entry.kind === 'action' || entry.modes.length === 0 || entry.modes.includes(mode)) return undefined;
  const home = MODES.find((m) => m.id === entry.modes[0]);
  return home ? translate(home.label) : undefined;
}

/** The ids of the home screen's quick tasks with their detail lines. */
export const QUICK_TASKS: readonly { id: string; detail: string }[] = [
  { id: 'editText', detail: 'Change words on the page' },
  { id: 'fillSign', detail: 'Fill in a form, add a signature' },
  { id: 'findRedact', detail: 'Find personal details and remove them' },
  { id: 'compress', detail: 'Make the file smaller' },
  { id: 'merge', detail: 'Combine several PDFs into one' },
  { id: 'imagesToPdf', detail: 'Turn photos or scans into one PDF' },
  { id: 'flows', detail: 'Run saved steps on many PDFs at once' },
];
