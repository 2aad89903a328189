// Which shortcut a key press means. The checks run in a fixed order and the
// first that applies wins; the shell then suppresses the key's default action.
import type { ModeId } from '../catalog/catalog';

export type ShortcutAction =
  | { kind: 'mode'; mode: ModeId }
  | { kind: 'find' }
  | { kind: 'nextHit' }
  | { kind: 'previousHit' }
  | { kind: 'closeFind' }
  | { kind: 'closeFindRedact' }
  | { kind: 'copy' }
  | { kind: 'save' }
  | { kind: 'saveCopy' }
  | { kind: 'print' }
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'zoomIn' }
  | { kind: 'zoomOut' }
  | { kind: 'zoomReset' };

export interface KeyPress {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface ShortcutContext {
  documentShown: boolean;
  dialogPending: boolean;
  catalogueOpen: boolean;
  /** The focus is in a text input, text area, selection list or editable element. */
  focusInTextControl: boolean;
  /** The focus is in a text input, text area or editable element (selection lists excluded). */
  focusInTextEntry: boolean;
  findOpen: boolean;
  findRedactOpen: boolean;
  hasTextSelection: boolean;
}

const MODE_KEYS: Readonly<Record<string, ModeId>> = {
  Digit1: 'read',
  Digit2: 'annotate',
  Digit3: 'edit',
  Numpad1: 'read',
  Numpad2: 'annotate',
  Numpad3: 'edit',
};

export function shortcutFor(press: KeyPress, ctx: ShortcutContext): ShortcutAction | null {
  const mod = press.metaKey || press.ctrlKey;
  const key = press.key.toLowerCase();
  const mode = MODE_KEYS[press.code];
  if (
    mode &&
    ctx.documentShown &&
    !press.altKey &&
    !ctx.dialogPending &&
    !ctx.catalogueOpen &&
    (mod || (!press.shiftKey && !ctx.focusInTextControl))
  ) {
    return { kind: 'mode', mode };
  }
  if (mod && key === 'f') return { kind: 'find' };
  if (mod && key === 'g') return press.shiftKey ? { kind: 'previousHit' } : { kind: 'nextHit' };
  if (press.key === 'Escape' && ctx.findOpen) return { kind: 'closeFind' };
  if (press.key === 'Escape' && ctx.findRedactOpen && !ctx.dialogPending) return { kind: 'closeFindRedact' };
  if (mod && key === 'c' && ctx.hasTextSelection && !ctx.focusInTextEntry) return { kind: 'copy' };
  if (mod && key === 's') return press.shiftKey ? { kind: 'saveCopy' } : { kind: 'save' };
  if (mod && key === 'p') return { kind: 'print' };
  if (mod && key === 'z') return press.shiftKey ? { kind: 'redo' } : { kind: 'undo' };
  // Zoom as a desktop editor zooms: Mod with =/+, - and 0 (main row or keypad).
  if (mod && !press.altKey && ctx.documentShown && !ctx.dialogPending) {
    if (key === '=' || key === '+' || press.code === 'NumpadAdd') return { kind: 'zoomIn' };
    if (key === '-' || key === '_' || press.code === 'NumpadSubtract') return { kind: 'zoomOut' };
    if (press.code === 'Digit0' || press.code === 'Numpad0') return { kind: 'zoomReset' };
  }
  return null;
}

/** Where the focus is, as the shortcut checks need it. */
export function focusKind(element: Element | null): { textControl: boolean; textEntry: boolean } {
  if (!element) return { textControl: false, textEntry: false };
  const tag = element.tagName;
  const editable = (element as HTMLElement).isContentEditable === true;
  const textEntry = tag === 'INPUT' || tag === 'TEXTAREA' || editable;
  return { textControl: textEntry || tag === 'SELECT', textEntry };
}

/** Actions that work on the document as saved or edited so far. */
const COMMITTING: ReadonlySet<ShortcutAction['kind']> =
    new Set(['save', 'saveCopy', 'undo', 'redo', 'print']);

/**
 * The form input (in the page or the form fields panel) whose typed value an
 * action must fill before it acts, or null.
 */
export function pendingFormEntry(element: Element|null, action: ShortcutAction): HTMLElement|null {
  if (!element || !COMMITTING.has(action.kind)) return null;
  const text = element.tagName === 'TEXTAREA' ||
      (element.tagName === 'INPUT' && (element as HTMLInputElement).type === 'text');
  if (!text) return null;
  return element.closest('.page, [data-testid="forms-panel"]') ? (element as HTMLElement) : null;
}
