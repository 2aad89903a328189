// Closing the window and the unsaved-changes check that runs before it closes.
// The check's texts are English on purpose (they are not translated).
import { baseName } from '../bridge/text';
import { askConfirm } from '../dialogs/dialog-host.svelte';

export interface DirtyTab {
  index: number;
  name: string;
}

export interface UnsavedCheckDeps {
  confirm: (
    message: string,
    options: { title: string; confirmLabel: string; destructive?: boolean },
  ) => Promise<boolean>;
  activate: (index: number) => void | Promise<void>;
  /** Saves the active document; true when it was saved. */
  save: () => Promise<boolean>;
}

/** True when the user is fine to go on and `verb` the documents. */
export async function checkUnsaved(dirty: readonly DirtyTab[], verb: string, deps: UnsavedCheckDeps): Promise<boolean> {
  if (dirty.length === 0) return true;
  if (dirty.length > 1) {
    const names = dirty.map((tab) => tab.name).join(', ');
    return deps.confirm(
      `${dirty.length} documents have unsaved changes: ${names}.\n\nClose anyway and lose them?`,
      { title: 'Unsaved changes', confirmLabel: 'Discard all and close', destructive: true },
    );
  }
  await deps.activate(dirty[0].index);
  const saveFirst = await deps.confirm(`You have unsaved changes. Save them before you ${verb}?`, {
    title: 'Unsaved changes',
    confirmLabel: 'Save and continue',
  });
  if (saveFirst) return deps.save();
  return deps.confirm('Discard your changes? They will be lost.', {
    title: 'Discard changes?',
    confirmLabel: 'Discard',
    destructive: true,
  });
}

/** What closing the window asks of the editor. */
export interface ClosingHost {
  /** The open tabs, in order. */
  tabs(): readonly { filePath: string; doc: { is_dirty: boolean } }[];
  activate(index: number): Promise<void>;
  /** Saves the active document; true when it was saved. */
  save(): Promise<boolean>;
  /** Closes every open document and forgets the tabs. */
  closeAll(): Promise<void>;
  report(error: unknown): void;
}

/** Closing the window, and settling unsaved documents before it closes or the program restarts. */
export class WindowClosing {
  readonly #backend: { confirmClose(): Promise<unknown> };
  readonly #host: ClosingHost;
  #closing = false;

  constructor(backend: { confirmClose(): Promise<unknown> }, host: ClosingHost) {
    this.#backend = backend;
    this.#host = host;
  }

  /**
   * The window's close request: settle unsaved changes, close every open
   * document (so no working copy outlives the window), then close the window.
   */
  async request(): Promise<void> {
    if (this.#closing) return;
    this.#closing = true;
    try {
      if (!(await this.#settleUnsaved('close'))) return;
      await this.#host.closeAll();
      await this.#backend.confirmClose();
    } catch (error) {
      this.#host.report(error);
    } finally {
      this.#closing = false;
    }
  }

  /** Asks about unsaved documents before the update restarts the program, as closing the window does. */
  async settleBeforeRestart(): Promise<boolean> {
    try {
      return await this.#settleUnsaved('restart');
    } catch (error) {
      this.#host.report(error);
      return false;
    }
  }

  #settleUnsaved(verb: string): Promise<boolean> {
    const dirty = this.#host
      .tabs()
      .map((tab, index) => ({ index, name: baseName(tab.filePath), dirty: tab.doc.is_dirty }))
      .filter((tab) => tab.dirty);
    return checkUnsaved(dirty, verb, {
      confirm: (message, options) => askConfirm(message, options),
      activate: (index) => this.#host.activate(index),
      save: () => this.#host.save(),
    });
  }
}
