// The table of what works in the catalogue: each feature hands over a row
// naming its entries, how each runs and what state it shows, and the pieces of
// the window it shows (panels, bars, dialogs, layers over each page), the page
// gestures and keys it answers. The shell and the views show the rows' pieces
// in a loop and name no feature. An entry with no row is one that does not
// work in this version yet.
import type { Component } from 'svelte';
import type { PageAction, PageFocus, PageLink } from '../view/page-marks';
import { COMMANDS, findCommand, type CommandState, type CommandStates } from './catalog';

/**
 * A piece of the window a feature shows: a component and its props. It decides
 * itself whether it shows anything. Every piece is also handed the window's
 * shared props (`shared`); a page layer besides gets the page it lies on
 * (`page`, a `PageFrame`).
 */
export interface Piece {
  // The props differ from piece to piece; each feature builds its own.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  component: Component<any>;
  props?: Record<string, unknown>;
}

/** Where in the window a piece goes. */
export type Place =
  /** Over the whole window, below the top bar (the find bar). */
  | 'bar'
  /** In the tools menu. */
  | 'menu'
  /** Beside the document, before it (the pages panel). */
  | 'start'
  /** Above the document in its column (the crop bar). */
  | 'above'
  /** Beside the document, after it (results, fields, signatures). */
  | 'end'
  /** Dialogs, over everything. */
  | 'dialog'
  /** Over each page shown, in page points (hits, fields, the text editor). */
  | 'page'
  /** At the foot of the tool rail, for the active tool (its colours). */
  | 'toolFooter';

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
  /** The pieces the feature shows, by place; a tool-rail footer only while one of the row's tools is active. */
  pieces?: Partial<Record<Place, readonly Piece[]>>;
  /** A gesture on a page: each row answers the ones for its tools and ignores the rest. */
  onPage?: (action: PageAction) => void;
  /** Where the document view should turn to (the active hit, a compared region), if anywhere. */
  pageFocus?: () => PageFocus | null;
  /** The links the pages show (a pointer over one shows its target). */
  pageLinks?: () => readonly PageLink[];
  /** The keyboard shortcuts the feature answers, by action kind. */
  keys?: Readonly<Record<string, () => void>>;
}

export class FeatureTable {
  readonly #rows = new Map<string, FeatureRow>();
  readonly #all: readonly FeatureRow[];

  constructor(rows: readonly FeatureRow[]) {
    this.#all = rows;
    for (const row of rows) for (const id of row.ids) this.#rows.set(id, row);
  }

  /** The pieces every row shows at `place`, in row order; the tool-rail footer is the active tool's row's only. */
  pieces(place: Place, tool: string): Piece[] {
    const rows = place === 'toolFooter' ? [this.#rows.get(tool)].filter((row) => row !== undefined) : this.#all;
    return rows.flatMap((row) => row.pieces?.[place] ?? []);
  }

  /** Hands a page gesture to every row. */
  pageAction(action: PageAction): void {
    for (const row of this.#all) row.onPage?.(action);
  }

  pageFocus(): PageFocus[] {
    return this.#all.flatMap((row) => row.pageFocus?.() ?? []);
  }

  pageLinks(): PageLink[] {
    return this.#all.flatMap((row) => row.pageLinks?.() ?? []);
  }

  /** Runs the shortcut `kind` where a row answers it; false when none does. */
  key(kind: string): boolean {
    const run = this.#all.find((row) => row.keys?.[kind])?.keys?.[kind];
    run?.();
    return run !== undefined;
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
