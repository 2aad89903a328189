// The page's own rules for flows: the live check, the one-line summaries, the
// step library search, where an added step goes, moving steps with the open
// editor following its step, and the text the saved list is stored as.
import { translate } from '../i18n/locale.svelte';
import {
  CATEGORY_LABELS,
  defaultFlowOutput,
  stepByOp,
  stepCatalog,
  type FlowStep,
  type FlowTemplate,
  type RedactCategory,
  type SavedFlow,
  type StepCatalogEntry,
  type StepGroup,
} from './model';

// The check ---------------------------------------------------------------------

export type FlowIssueCode =
  | 'empty'
  | 'afterExport'
  | 'afterProtect'
  | 'secondMerge'
  | 'nothingToFind'
  | 'emptyWatermark'
  | 'badRotation';

export interface FlowIssue {
  /** The step the issue belongs to; null for the flow as a whole. */
  step: number | null;
  code: FlowIssueCode;
}

const EXPORT_OPS: ReadonlySet<string> = new Set(['exportMarkdown', 'exportText']);
/** Steps after which nothing else can run: an export's output is text, a protected file can't be opened. */
const FINAL_OPS: ReadonlySet<string> = new Set(['exportMarkdown', 'exportText', 'protect']);
const TURNS: readonly number[] = [90, 180, 270];

const isBlank = (text: unknown) => typeof text !== 'string' || text.trim() === '';

/** What is wrong with a flow, step by step. Issues never block saving or running. */
export function flowIssues(steps: readonly FlowStep[]): FlowIssue[] {
  if (steps.length === 0) return [{ step: null, code: 'empty' }];
  const issues: FlowIssue[] = [];
  let stopper: string | null = null;
  let mergeSeen = false;
  steps.forEach((step, index) => {
    if (stopper !== null && EXPORT_OPS.has(stopper)) issues.push({ step: index, code: 'afterExport' });
    else if (stopper === 'protect') issues.push({ step: index, code: 'afterProtect' });
    if (step.op === 'merge') {
      if (mergeSeen) issues.push({ step: index, code: 'secondMerge' });
      mergeSeen = true;
    } else if (step.op === 'redact') {
      const finders = (step.categories ?? []).filter((category) => category !== 'term');
      if (finders.length === 0 && (step.terms ?? []).every(isBlank)) issues.push({ step: index, code: 'nothingToFind' });
    } else if (step.op === 'watermark') {
      if (isBlank(step.text)) issues.push({ step: index, code: 'emptyWatermark' });
    } else if (step.op === 'rotate') {
      if (!TURNS.includes(step.degrees)) issues.push({ step: index, code: 'badRotation' });
    }
    if (stopper === null && FINAL_OPS.has(step.op)) stopper = step.op;
  });
  return issues;
}

const ISSUE_MESSAGES: Readonly<Record<FlowIssueCode, string>> = {
  empty: 'Add at least one step.',
  afterExport: 'Nothing can come after an export — its output is text, not a PDF.',
  afterProtect: "Nothing can come after a password — the next step couldn't open the file.",
  secondMerge: 'Only one merge — after it there is a single file.',
  nothingToFind: 'Choose something to find, or type a word.',
  emptyWatermark: 'The watermark needs some text.',
  badRotation: 'Pages turn by 90°, 180° or 270°.',
};

export function issueMessage(code: FlowIssueCode): string {
  return translate(ISSUE_MESSAGES[code]);
}

// Labels and summaries -------------------------------------------------------------

/** The label of a step's kind; a kind the page does not know shows as its name. */
export function stepLabel(step: { op: string }): string {
  const entry = stepByOp(step.op);
  return entry ? translate(entry.label) : step.op;
}

export function stepIcon(step: { op: string }): string {
  return stepByOp(step.op)?.icon ?? 'workflow';
}

export function categoryLabel(category: string): string {
  const label = CATEGORY_LABELS[category as RedactCategory];
  return label ? translate(label) : category;
}

const WHICH_PAGES: Readonly<Record<string, string>> = { all: 'all pages', odd: 'odd pages', even: 'even pages' };
const LEVELS: Readonly<Record<string, string>> = { lossless: 'Lossless', balanced: 'Balanced', smallest: 'Smallest' };
/** The document properties a setProperties step can set, with their labels. */
export const PROPERTY_FIELDS = [
  ['title', 'Title'],
  ['author', 'Author'],
  ['subject', 'Subject'],
  ['keywords', 'Keywords'],
] as const;

/** The first number a numberPages step stamps, as written. */
function firstStamp(step: Extract<FlowStep, { op: 'numberPages' }>): string {
  // An emptied "Start at" is left for the back end to judge; it shows as no number.
  const start = step.startAt;
  const number = start === null || start === undefined ? '' : String(start).padStart(step.digits ?? 0, '0');
  return `${step.prefix ?? ''}${number}${step.suffix ?? ''}`;
}

/** The short text beside a step's label. */
export function stepSummary(step: FlowStep): string {
  switch (step.op) {
    case 'rotate':
      return translate('{degrees}° clockwise, {which}', {
        degrees: step.degrees,
        which: translate(WHICH_PAGES[step.pages] ?? step.pages),
      });
    case 'compress':
      return LEVELS[step.level] ? translate(LEVELS[step.level]) : String(step.level);
    case 'redact': {
      const parts = (step.categories ?? []).filter((category) => category !== 'term').map(categoryLabel);
      const words = (step.terms ?? []).filter((term) => !isBlank(term)).length;
      if (words > 0) parts.push(translate('{count} word(s)', { count: words }));
      return parts.join(', ');
    }
    case 'numberPages': {
      const first = firstStamp(step);
      return step.continueAcrossFiles
        ? translate('From {first}, continuing across files', { first })
        : translate('From {first} in each file', { first });
    }
    case 'setProperties': {
      const parts = PROPERTY_FIELDS.flatMap(([key, label]) => {
        const value = step[key];
        if (value === null || value === undefined) return [];
        if (value === '') return [translate('{field} cleared', { field: translate(label) })];
        return [`${translate(label)}: ${value}`];
      });
      return parts.length === 0 ? translate('Nothing set yet') : parts.join(' · ');
    }
    case 'flatten': {
      const parts: string[] = [];
      if (step.annotations) parts.push(translate('Markup'));
      if (step.formFields) parts.push(translate('Form fields'));
      return parts.join(', ');
    }
    case 'watermark':
      return `“${step.text ?? ''}”`;
    case 'protect':
      return translate('Asked for when the flow runs');
    case 'merge':
      return translate('In the order the files were picked');
    default:
      return '';
  }
}

/** "3 steps · Find & redact → Compress → Set properties" for a flow's card. */
export function flowCardLine(flow: SavedFlow): string {
  const steps = stepsOf(flow);
  return `${translate('{count} step(s)', { count: steps.length })} · ${stepsLine(flow)}`;
}

export function stepsLine(flow: SavedFlow): string {
  return stepsOf(flow).map(stepLabel).join(' → ');
}

/** A stored flow's steps; a hand-edited file may lack them. */
export function stepsOf(flow: SavedFlow): FlowStep[] {
  return Array.isArray(flow.steps) ? flow.steps : [];
}

// The step library ---------------------------------------------------------------

/** The catalogue groups whose entries match the query; groups left empty are dropped. */
export function searchLibrary(query: string): StepGroup[] {
  const wanted = query.trim().toLowerCase();
  const matches = (entry: StepCatalogEntry) =>
    wanted === '' ||
    translate(entry.label).toLowerCase().includes(wanted) ||
    translate(entry.detail).toLowerCase().includes(wanted) ||
    entry.label.toLowerCase().includes(wanted);
  return stepCatalog
    .map((group) => ({ label: group.label, steps: group.steps.filter(matches) }))
    .filter((group) => group.steps.length > 0);
}

// Editing the steps ----------------------------------------------------------------

/**
 * Adds a fresh step of the entry's kind and answers its index. A step added to
 * a flow that ends in an export or a password goes before that last step,
 * unless it is one of those itself.
 */
export function addStep(steps: FlowStep[], entry: StepCatalogEntry): number {
  const last = steps[steps.length - 1];
  const index = last && FINAL_OPS.has(last.op) && !FINAL_OPS.has(entry.op) ? steps.length - 1 : steps.length;
  steps.splice(index, 0, entry.create());
  return index;
}

/**
 * Moves the step at `from` to `to` and answers where the expanded step is now:
 * the open editor stays with its step. A move outside the list does nothing.
 */
export function moveStep(steps: FlowStep[], from: number, to: number, expanded: number | null): number | null {
  if (from === to || from < 0 || to < 0 || from >= steps.length || to >= steps.length) return expanded;
  const [moved] = steps.splice(from, 1);
  steps.splice(to, 0, moved);
  if (expanded === null) return null;
  if (expanded === from) return to;
  if (from < expanded && to >= expanded) return expanded - 1;
  if (from > expanded && to <= expanded) return expanded + 1;
  return expanded;
}

/** Removes a step; the expanded editor collapses, so the answer is always null. */
export function removeStep(steps: FlowStep[], index: number): null {
  if (index >= 0 && index < steps.length) steps.splice(index, 1);
  return null;
}

// Flow records ------------------------------------------------------------------

/** A JSON deep copy: flows are plain JSON, and this also copies reactive proxies. */
export function copyFlow<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

export function newFlowId(now: number = Date.now(), random: number = Math.random()): string {
  return `flow-${now.toString(36)}-${random.toString(36).slice(2, 8)}`;
}

export function newFlow(name: string, steps: FlowStep[] = [], now: number = Date.now()): SavedFlow {
  return { id: newFlowId(now), name, steps, output: defaultFlowOutput(), updatedAt: now };
}

export function flowFromTemplate(template: FlowTemplate, now: number = Date.now()): SavedFlow {
  return newFlow(translate(template.name), template.steps(), now);
}

/** The list with the edited flow saved into it: its entry replaced, or appended when new. */
export function withFlowSaved(list: readonly SavedFlow[], edited: SavedFlow, now: number = Date.now()): SavedFlow[] {
  const flow = copyFlow(edited);
  flow.name = flow.name.trim() || translate('Untitled flow');
  flow.updatedAt = now;
  const at = list.findIndex((entry) => entry.id === flow.id);
  return at >= 0 ? list.map((entry, index) => (index === at ? flow : entry)) : [...list, flow];
}

// The stored text ------------------------------------------------------------------

export function storedText(flows: readonly SavedFlow[]): string {
  return JSON.stringify({ version: 1, flows });
}

export type StoredFlows = { ok: true; flows: SavedFlow[] } | { ok: false; reason: string };

/**
 * Reads the saved text: no file yet is an empty list; text that is not JSON,
 * or has no list of flows, can't be read, and the answer says why.
 */
export function readStoredFlows(text: string | null): StoredFlows {
  if (text === null) return { ok: true, flows: [] };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, reason: translate('the saved text is not valid JSON') };
  }
  const flows = parsed !== null && typeof parsed === 'object' ? (parsed as { flows?: unknown }).flows : undefined;
  if (!Array.isArray(flows)) return { ok: false, reason: translate('the saved text has no list of flows') };
  return { ok: true, flows: flows as SavedFlow[] };
}
