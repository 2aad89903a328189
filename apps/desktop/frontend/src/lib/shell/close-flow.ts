// The unsaved-changes check that runs before the window closes. Its texts are
// English on purpose (they are not translated).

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
