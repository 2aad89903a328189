// The table of what works in the catalogue: each feature hands over a row
// naming its entries, how each runs and what state it shows. An entry with no
// row is one that does not work in this version yet.
import { COMMANDS, findCommand, type CommandState, type CommandStates } from './catalog';

/** What an entry shows besides how it runs. */
export type EntryState = Omit<CommandState, 'run'>;

export interface FeatureRow {
  /** The catalogue entries (tools and commands) the feature works. */
  ids: readonly string[];
  /** Commands of the row that work on files of their own and need no open document. */
  standalone?: readonly string[];
  /** Runs one of the row's commands; tools have nothing to run. */
  run?: (id: string) => void;
  /** The live state of one of the row's commands. */
  state?: (id: string) => EntryState;
  /** One of the row's tools has just been chosen (`again`: it was the active tool already). */
  toolChosen?: (id: string, again: boolean) => void;
  /** Whether a panel of the row has anything to show beside the current document; one that has not closes after a switch. */
  panelApplies?: (id: string) => boolean;
}

export class FeatureTable {
  readonly #rows = new Map<string, FeatureRow>();

  constructor(rows: readonly FeatureRow[]) {
    for (const row of rows) for (const id of row.ids) this.#rows.set(id, row);
  }

  /** Whether the entry works in this version. */
  works(id: string): boolean {
    return this.#rows.has(id);
  }

  /** Whether the command works on files of its own, without an open document. */
  standalone(id: string): boolean {
    return this.#rows.get(id)?.standalone?.includes(id) ?? false;
  }

  /** Runs the command `id`; false when no feature runs it (a tool is chosen, never run). */
  run(id: string): boolean {
    const run = this.#rows.get(id)?.run;
    if (!run || !findCommand(id)) return false;
    run(id);
    return true;
  }

  toolChosen(id: string, again: boolean): void {
    this.#rows.get(id)?.toolChosen?.(id, again);
  }

  /** The open panels among `open` that have nothing to show beside the current document. */
  emptyPanels(open: Iterable<string>): string[] {
    return [...open].filter((id) => this.#rows.get(id)?.panelApplies?.(id) === false);
  }

  /** The live state of every catalogue command; each runs through `run`. */
  states(run: (id: string) => void): CommandStates {
    const states: Record<string, CommandState> = {};
    for (const { id } of COMMANDS) states[id] = { run: () => run(id), ...this.#rows.get(id)?.state?.(id) };
    return states;
  }
}

/** A panel command that opens and closes: its row's run and state. */
export function panelToggle(open: { has(id: string): boolean; add(id: string): unknown; delete(id: string): unknown }) {
  return {
    run: (id: string) => {
      if (open.has(id)) open.delete(id);
      else open.add(id);
    },
    selected: (id: string) => open.has(id),
  };
}
