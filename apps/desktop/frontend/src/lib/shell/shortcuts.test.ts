import { describe, expect, it } from 'vitest';
import { checkUnsaved } from './close-flow';
import { shortcutFor, type KeyPress, type ShortcutContext } from './shortcuts';

const press = (key: string, code: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code,
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

const context = (overrides: Partial<ShortcutContext> = {}): ShortcutContext => ({
  documentShown: true,
  dialogPending: false,
  catalogueOpen: false,
  focusInTextControl: false,
  focusInTextEntry: false,
  findOpen: false,
  findRedactOpen: false,
  hasTextSelection: false,
  ...overrides,
});

describe('shortcuts', () => {
  it('switches modes with the digits unless typing, a dialog or the catalogue is in the way', () => {
    expect(shortcutFor(press('2', 'Digit2'), context())).toEqual({ kind: 'mode', mode: 'annotate' });
    expect(shortcutFor(press('3', 'Numpad3'), context())).toEqual({ kind: 'mode', mode: 'edit' });
    expect(shortcutFor(press('2', 'Digit2'), context({ focusInTextControl: true }))).toBeNull();
    expect(shortcutFor(press('2', 'Digit2', { ctrlKey: true }), context({ focusInTextControl: true }))).toEqual({
      kind: 'mode',
      mode: 'annotate',
    });
    expect(shortcutFor(press('@', 'Digit2', { shiftKey: true }), context())).toBeNull();
    expect(shortcutFor(press('2', 'Digit2', { altKey: true }), context())).toBeNull();
    expect(shortcutFor(press('2', 'Digit2'), context({ dialogPending: true }))).toBeNull();
    expect(shortcutFor(press('2', 'Digit2'), context({ catalogueOpen: true }))).toBeNull();
    expect(shortcutFor(press('2', 'Digit2'), context({ documentShown: false }))).toBeNull();
  });

  it('undoes with Mod+Z even while the find field has the focus', () => {
    const typing = context({ focusInTextControl: true, focusInTextEntry: true });
    expect(shortcutFor(press('z', 'KeyZ', { metaKey: true }), typing)).toEqual({ kind: 'undo' });
    expect(shortcutFor(press('Z', 'KeyZ', { ctrlKey: true, shiftKey: true }), typing)).toEqual({ kind: 'redo' });
    expect(shortcutFor(press('S', 'KeyS', { ctrlKey: true, shiftKey: true }), typing)).toEqual({ kind: 'saveCopy' });
    expect(shortcutFor(press('p', 'KeyP', { ctrlKey: true }), typing)).toEqual({ kind: 'print' });
  });

  it('zooms in, out and back to 100% with Mod and =/+, - and 0, with a document shown', () => {
    const mod = { ctrlKey: true };
    expect(shortcutFor(press('=', 'Equal', mod), context())).toEqual({ kind: 'zoomIn' });
    expect(shortcutFor(press('+', 'Equal', { ...mod, shiftKey: true }), context())).toEqual({ kind: 'zoomIn' });
    expect(shortcutFor(press('+', 'NumpadAdd', { metaKey: true }), context())).toEqual({ kind: 'zoomIn' });
    expect(shortcutFor(press('-', 'Minus', mod), context())).toEqual({ kind: 'zoomOut' });
    expect(shortcutFor(press('-', 'NumpadSubtract', mod), context())).toEqual({ kind: 'zoomOut' });
    expect(shortcutFor(press('0', 'Digit0', mod), context())).toEqual({ kind: 'zoomReset' });
    expect(shortcutFor(press('0', 'Numpad0', mod), context({ focusInTextEntry: true }))).toEqual({ kind: 'zoomReset' });
    expect(shortcutFor(press('=', 'Equal'), context())).toBeNull();
    expect(shortcutFor(press('=', 'Equal', mod), context({ documentShown: false }))).toBeNull();
    expect(shortcutFor(press('-', 'Minus', mod), context({ dialogPending: true }))).toBeNull();
  });

  it('copies only a selection, and not from a text entry', () => {
    expect(shortcutFor(press('c', 'KeyC', { ctrlKey: true }), context())).toBeNull();
    expect(shortcutFor(press('c', 'KeyC', { ctrlKey: true }), context({ hasTextSelection: true }))).toEqual({ kind: 'copy' });
    expect(
      shortcutFor(press('c', 'KeyC', { ctrlKey: true }), context({ hasTextSelection: true, focusInTextEntry: true })),
    ).toBeNull();
  });

  it('lets Escape close the find bar before find and redact', () => {
    expect(shortcutFor(press('Escape', 'Escape'), context({ findOpen: true, findRedactOpen: true }))).toEqual({
      kind: 'closeFind',
    });
    expect(shortcutFor(press('Escape', 'Escape'), context({ findRedactOpen: true }))).toEqual({ kind: 'closeFindRedact' });
    expect(shortcutFor(press('Escape', 'Escape'), context({ findRedactOpen: true, dialogPending: true }))).toBeNull();
  });
});

describe('unsaved-changes check', () => {
  const confirms = (answers: boolean[]) => {
    const asked: string[] = [];
    return {
      asked,
      confirm: async (message: string) => {
        asked.push(message);
        return answers.shift() ?? false;
      },
    };
  };

  it('passes without dirty documents and asks nothing', async () => {
    const { asked, confirm } = confirms([]);
    expect(await checkUnsaved([], 'close', { confirm, activate: () => {}, save: async () => true })).toBe(true);
    expect(asked).toEqual([]);
  });

  it('with one dirty document offers to save, then to discard', async () => {
    const activated: number[] = [];
    const declineBoth = confirms([false, false]);
    expect(
      await checkUnsaved([{ index: 2, name: 'a.pdf' }], 'close', {
        confirm: declineBoth.confirm,
        activate: (index) => void activated.push(index),
        save: async () => true,
      }),
    ).toBe(false);
    expect(activated).toEqual([2]);
    expect(declineBoth.asked).toEqual([
      'You have unsaved changes. Save them before you close?',
      'Discard your changes? They will be lost.',
    ]);
    const discard = confirms([false, true]);
    expect(await checkUnsaved([{ index: 0, name: 'a.pdf' }], 'close', { ...discard, activate: () => {}, save: async () => false })).toBe(true);
    const saveFails = confirms([true]);
    expect(await checkUnsaved([{ index: 0, name: 'a.pdf' }], 'close', { ...saveFails, activate: () => {}, save: async () => false })).toBe(false);
  });
});
