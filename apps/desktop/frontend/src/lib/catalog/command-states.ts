// The live state of every catalogue command, computed from the shell's flags.
import { COMMANDS, type CommandState, type CommandStates } from './catalog';

export const EXPORT_COMMANDS = ['markdown', 'text', 'word', 'excel', 'pageImages'] as const;

export interface CommandContext {
  busy: boolean;
  saving: boolean;
  printing: boolean;
  canPrint: boolean;
  hasFormFields: boolean;
  outlineEmpty: boolean;
  /** Ids of the panels, bars and dialogs that are open. */
  open: ReadonlySet<string>;
  /** Ids of the commands whose operation is running (also "pageOperation" and "scanning"). */
  running: ReadonlySet<string>;
  run: (id: string) => void;
}

export function commandStates(ctx: CommandContext): CommandStates {
  const isOpen = (id: string) => ctx.open.has(id);
  const isRunning = (id: string) => ctx.running.has(id);
  const anyExport = EXPORT_COMMANDS.some(isRunning);
  const states: Record<string, CommandState> = {};
  for (const entry of COMMANDS) {
    const id = entry.id;
    const state: CommandState = { run: () => ctx.run(id) };
    switch (id) {
      case 'comments':
      case 'find':
      case 'pages':
      case 'signatures':
      case 'properties':
      case 'numbering':
      case 'password':
      case 'flows':
        state.selected = isOpen(id);
        break;
      case 'outline':
        state.selected = isOpen(id);
        if (ctx.outlineEmpty) state.hint = 'Contents — this document has no bookmarks';
        break;
      case 'forms':
        state.selected = isOpen(id);
        state.hidden = !ctx.hasFormFields;
        break;
      case 'findRedact':
        state.selected = isOpen(id);
        state.busy = isRunning('scanning');
        break;
      case 'watermark':
        state.selected = isOpen(id);
        state.disabled = ctx.busy;
        break;
      case 'compare':
      case 'markdown':
      case 'text':
        state.disabled = isRunning(id);
        state.busy = isRunning(id);
        break;
      case 'ocr':
        state.disabled = isRunning(id) || ctx.busy;
        state.busy = isRunning(id);
        state.hint = 'Make a scanned document searchable (requires tesseract installed locally)';
        break;
      case 'flatten':
      case 'removeMarkup':
        state.disabled = isRunning(id) || ctx.busy;
        state.busy = isRunning(id);
        break;
      case 'saveAs':
        state.disabled = ctx.saving || ctx.busy;
        break;
      case 'print':
        state.disabled = ctx.printing || ctx.busy;
        state.busy = ctx.printing;
        state.hidden = !ctx.canPrint;
        break;
      case 'compress':
        state.selected = isOpen(id);
        state.disabled = isRunning(id);
        state.busy = isRunning(id);
        break;
      case 'word':
      case 'excel':
        state.disabled = anyExport;
        state.busy = isRunning(id);
        break;
      case 'pageImages':
        state.disabled = EXPORT_COMMANDS.some((other) => other !== id && isRunning(other));
        state.busy = isRunning(id);
        break;
      case 'merge':
        state.disabled = isRunning('pageOperation') || ctx.busy;
        break;
    }
    states[id] = state;
  }
  return states;
}
