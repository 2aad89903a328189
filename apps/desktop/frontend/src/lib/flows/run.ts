// What the run view shows of a flow run: the headline, one line per file, the
// notes in words, and when the run button may be pressed. Everything here is
// computed from the rows and the report, so the view only keeps state.
import { baseName } from '../bridge/text';
import { errorText } from '../bridge/errors';
import { translate } from '../i18n/locale.svelte';
import { sizeText } from '../properties/property-rules';
import { stepLabel } from './flow-rules';
import {
  CATEGORY_LABELS,
  type FlowFileResult,
  type FlowNote,
  type FlowRunReport,
  type FlowStep,
  type RedactCategory,
} from './model';

/** "900 B", "12 KB" or "1.5 MB": the size texts the rest of the page uses. */
export const formatBytes = sizeText;

/** The text of a failed run: the command's error as the back end sent it. */
export const runErrorText = errorText;

export type RowState = 'waiting' | 'running' | 'done';

/** One picked file of the current run. */
export interface RunRow {
  name: string;
  state: RowState;
  result: FlowFileResult | null;
}

/** "page 3" or "pages 1, 4, 7". */
export function pagePhrase(pages: readonly number[]): string {
  const list = pages.join(', ');
  return translate(pages.length === 1 ? 'page {pages}' : 'pages {pages}', { pages: list });
}

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const numbers = (value: unknown): number[] => (Array.isArray(value) ? value.filter((n) => typeof n === 'number') : []);

const PROPERTY_LABELS: Readonly<Record<string, string>> = {
  title: 'Title',
  author: 'Author',
  subject: 'Subject',
  keywords: 'Keywords',
};

function categoryLabel(category: string): string {
  const label = CATEGORY_LABELS[category as RedactCategory];
  return label ? translate(label) : category;
}

/** A step's note in words, from its detail record. */
export function noteSentence(note: FlowNote): string {
  const d = note.detail;
  switch (d.kind) {
    case 'rotated':
      return translate('Rotated {count} page(s) by {degrees}°', { count: num(d.pages), degrees: num(d.degrees) });
    case 'compressed': {
      let sentence = translate('Compressed {before} → {after}', {
        before: formatBytes(num(d.before)),
        after: formatBytes(num(d.after)),
      });
      // A copy can come out larger; the sizes alone would hide it.
      if (num(d.after) > num(d.before)) sentence += ' ' + translate('(larger than the original)');
      const reduced = num(d.imagesReduced);
      if (reduced === 0) return sentence;
      return `${sentence}; ${translate('{count} image(s) reduced to {dpi} dpi', { count: reduced, dpi: num(d.dpi) })}`;
    }
    case 'redacted': {
      const byCategory = Array.isArray(d.byCategory) ? (d.byCategory as { category?: unknown; count?: unknown }[]) : [];
      const parts = byCategory.map((entry) => `${categoryLabel(text(entry.category))}: ${num(entry.count)}`).join(', ');
      return translate('Redacted {count} item(s) — {parts} ({pages})', {
        count: num(d.total),
        parts,
        pages: pagePhrase(numbers(d.pages)),
      });
    }
    case 'nothingToRedact':
      return translate('Nothing to redact was found');
    case 'pagesWithoutText':
      return translate('No text to search on {pages} — scanned pages need OCR first', {
        pages: pagePhrase(numbers(d.pages)),
      });
    case 'numbered':
      return num(d.pages) === 1
        ? translate('Numbered 1 page ({first})', { first: text(d.first) })
        : translate('Numbered {count} pages ({first} – {last})', {
            count: num(d.pages),
            first: text(d.first),
            last: text(d.last),
          });
    case 'propertiesSet': {
      const fields = Array.isArray(d.fields) ? d.fields.map(text) : [];
      if (fields.length === 0) return translate('Properties unchanged');
      const labels = fields.map((field) => (PROPERTY_LABELS[field] ? translate(PROPERTY_LABELS[field]) : field));
      return translate('Set {fields}', { fields: labels.join(', ') });
    }
    case 'flattened':
      return translate('Flattened {count} annotation(s) or field(s)', { count: num(d.flattened) });
    case 'markupRemoved':
      return translate('Removed {annotations} annotation(s) and {layers} markup layer(s)', {
        annotations: num(d.annotations),
        layers: num(d.layers),
      });
    case 'watermarked':
      return translate('Watermarked {count} page(s)', { count: num(d.pages) });
    case 'protected':
      return translate('Password-protected');
    case 'merged':
      return num(d.leftOut) > 0
        ? translate('Merged {files} file(s) into {pages} page(s); {left} left out after failing', {
            files: num(d.files),
            pages: num(d.pages),
            left: num(d.leftOut),
          })
        : translate('Merged {files} file(s) into {pages} page(s)', { files: num(d.files), pages: num(d.pages) });
    case 'exported':
      return translate('Exported {count} characters', { count: num(d.characters) });
    default:
      // A note the page has no words for: the back end's own sentence.
      return note.text ?? d.kind;
  }
}

/** The label of the step a note belongs to; notes past the steps come from the merge. */
export function noteLabel(steps: readonly FlowStep[], note: FlowNote): string {
  const step = steps[note.step];
  return step ? stepLabel(step) : translate('Merge into one');
}

export interface RunHeadlineInput {
  running: boolean;
  merging: boolean;
  rows: readonly RunRow[];
  report: FlowRunReport | null;
}

/** The heading of the results block. */
export function runHeadline({ running, merging, rows, report }: RunHeadlineInput): string {
  if (running) {
    if (merging) return translate('Merging…');
    const done = rows.filter((row) => row.state === 'done').length;
    return translate('Processing {done} of {total}…', { done, total: rows.length });
  }
  if (!report) return translate('Results');
  // Inputs that went into a merge are not outputs of their own.
  const written = report.results.filter((result) => !result.pendingMerge);
  const values = { ok: written.filter((result) => result.ok).length, total: written.length };
  return translate(report.cancelled ? 'Stopped — {ok} of {total} written' : 'Done — {ok} of {total} written', values);
}

export type LineStatus = 'waiting' | 'running' | 'failed' | 'ok';

/** What one line of the results block shows. */
export interface ResultLine {
  status: LineStatus;
  name: string;
  /** "into the merge", or "→ name · size"; empty when there is nothing to add. */
  outcome: string;
  error: string | null;
  /** The result behind an "Open" button, when it has one. */
  openable: FlowFileResult | null;
  notes: { label: string; sentence: string }[];
}

function lineOf(steps: readonly FlowStep[], name: string, fallbackStatus: LineStatus, result: FlowFileResult | null): ResultLine {
  if (!result) return { status: fallbackStatus, name, outcome: '', error: null, openable: null, notes: [] };
  let outcome = '';
  if (result.ok && result.pendingMerge) outcome = translate('into the merge');
  else if (result.ok && result.outputName) {
    const shownName = result.location ? baseName(result.location) : result.outputName;
    outcome = `→ ${shownName} · ${formatBytes(num(result.outputSize))}`;
  }
  const openable = result.ok && !result.pendingMerge && result.outputKind === 'pdf' && result.location ? result : null;
  return {
    status: result.ok ? 'ok' : 'failed',
    name: result.inputs.length > 0 ? result.inputs.join(' + ') : name,
    outcome,
    error: result.error,
    openable,
    notes: result.notes.map((note) => ({ label: noteLabel(steps, note), sentence: noteSentence(note) })),
  };
}

/** One line per picked file (its result, or the row while it has none), then the report's extra results. */
export function resultLines(steps: readonly FlowStep[], rows: readonly RunRow[], report: FlowRunReport | null): ResultLine[] {
  const lines = rows.map((row) => lineOf(steps, row.name, row.state === 'running' ? 'running' : 'waiting', row.result));
  for (const extra of report?.results.slice(rows.length) ?? []) lines.push(lineOf(steps, '', 'waiting', extra));
  return lines;
}

export const hasProtectStep = (steps: readonly FlowStep[]): boolean => steps.some((step) => step.op === 'protect');

/** The password check of a protecting flow: whether it passes, and the line under the fields. */
export function passwordCheck(password: string, confirmation: string): { ok: boolean; message: string } {
  if (password === '') return { ok: false, message: translate('Enter the password the outputs will need.') };
  if (password !== confirmation) return { ok: false, message: translate("The passwords don't match.") };
  return { ok: true, message: translate('Used for this run only, and never saved.') };
}

export interface RunReadiness {
  running: boolean;
  files: number;
  hasFolder: boolean;
  steps: readonly FlowStep[];
  password: string;
  confirmation: string;
}

/** The run button is pressed only with files, a folder and, for a protecting flow, a confirmed password. */
export function canStartRun({ running, files, hasFolder, steps, password, confirmation }: RunReadiness): boolean {
  if (running || files === 0 || !hasFolder) return false;
  return !hasProtectStep(steps) || passwordCheck(password, confirmation).ok;
}
