import { beforeEach, describe, expect, it, vi } from 'vitest';
import { holdBusy } from '../../test/desk-fixture';
import { fakeBackend, isListReload, type Handler } from '../../test/editor-fixture';
import { freshStorage, MemoryStorage } from '../../test/memory-storage';
import type { OpenedDocumentInfo } from '../bridge/types';
import { COMMANDS, MODE_KEY, TOOLS, UNAVAILABLE } from '../catalog/catalog';
import { answerDialog, pendingDialog } from '../dialogs/dialog-host.svelte';
import { copyName } from '../bridge/text';
import { TABS_KEY } from '../document/document-desk.svelte';
import { Editor } from './editor.svelte';
import { currentToast } from '../document/toast.svelte';

let nextHandle = 1;

function info(path: string, overrides: Partial<OpenedDocumentInfo> = {}): OpenedDocumentInfo {
  return {
    handle: nextHandle++,
    page_count: 2,
    page_sizes: [
      { width: 612, height: 792 },
      { width: 612, height: 792 },
    ],
    can_undo: false,
    can_redo: false,
    is_dirty: false,
    file_path: path,
    ...overrides,
  };
}

function setup(extra: Record<string, Handler> = {}, picks: (string | null)[] = []) {
  const { backend, calls } = fakeBackend(
    {
      open_document: (args) => info(String(args.path)),
      close_document: () => null,
      close_window: () => null,
      save_document: (args) => ({ ...info('/saved.pdf'), handle: args.handle }),
      ...extra,
    },
    picks,
  );
  const editor = new Editor(backend);
  const commands = () => calls.map((call) => call.cmd).filter((cmd) => !isListReload(cmd));
  return { editor, calls, commands };
}

/** Lets pending promises run. */
async function settle() {
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

async function answerNext(answer: string | null) {
  await settle();
  expect(pendingDialog()).not.toBeNull();
  const dialog = pendingDialog();
  answerDialog(answer);
  return dialog;
}

beforeEach(() => {
  freshStorage();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  answerDialog(null);
});

describe('opening and tabs', () => {
  it('switches to a tab that already has the path and sends no command', async () => {
    const { editor, commands } = setup();
    await editor.openPath('/a.pdf');
    await editor.openPath('/b.pdf');
    expect(editor.desk.activeIndex).toBe(1);
    await editor.openPath('/a.pdf');
    expect(editor.desk.activeIndex).toBe(0);
    expect(commands()).toEqual(['open_document', 'open_document']);
  });

  it('closing the middle of three tabs activates the one that took its place; the last shows home', async () => {
    const { editor, calls } = setup();
    for (const path of ['/a.pdf', '/b.pdf', '/c.pdf']) await editor.openPath(path);
    await editor.switchTab(1);
    const middle = editor.desk.doc!.handle;
    await editor.closeTab(1);
    expect(calls.filter((c) => c.cmd === 'close_document').map((c) => c.args.handle)).toEqual([middle]);
    expect(editor.desk.tabs.map((tab) => tab.filePath)).toEqual(['/a.pdf', '/c.pdf']);
    expect(editor.desk.path).toBe('/c.pdf');
    await editor.closeTab(0);
    await editor.closeTab(0);
    expect(editor.desk.doc).toBeNull();
    expect(editor.desk.activeIndex).toBe(-1);
  });

  // An edit's answer brings a new handle; once its tab is closed, nothing would ever close that one.
  it.each([
    ['after the tab has gone', false],
    ['while the tab is being closed', true],
  ])('closes the new handle of an edit that answers %s', async (_, duringClose) => {
    let answerEdit: () => void = () => {};
    let finishClose: () => void = () => {};
    let opened = -1;
    const edited = info('/a.pdf', { is_dirty: true, can_undo: true });
    const { editor, calls } = setup({
      rotate_pages_cmd: () => new Promise((resolve) => (answerEdit = () => resolve(edited))),
      // With `duringClose`, the tab's own close is answered only once the edit has answered.
      close_document: (args) =>
        duringClose && args.handle === opened ? new Promise((resolve) => (finishClose = () => resolve(null))) : null,
    });
    await editor.openPath('/a.pdf');
    await editor.openPath('/b.pdf');
    await editor.switchTab(0);
    const tab = editor.desk.activeTab!;
    opened = tab.doc.handle;
    const rotating = editor.features.pages.rotate([0], 90);
    const closing = editor.closeTab(0);
    await settle();
    if (duringClose) {
      answerEdit();
      await settle();
      finishClose();
    } else {
      await closing;
      answerEdit();
    }
    await Promise.all([rotating, closing]);
    await settle();
    expect(calls.filter((c) => c.cmd === 'close_document').map((c) => c.args.handle)).toEqual([opened, edited.handle]);
    expect(editor.desk.tabs.map((t) => t.filePath)).toEqual(['/b.pdf']);
    expect(tab.doc.handle).toBe(opened);
  });

  it('asks before closing a dirty tab and keeps it when declined', async () => {
    const { editor, commands } = setup({ open_document: (args) => info(String(args.path), { is_dirty: true }) });
    await editor.openPath('/dirty.pdf');
    const closing = editor.closeTab(0);
    const dialog = await answerNext(null);
    await closing;
    expect(dialog?.message).toBe('"dirty.pdf" has unsaved changes. Close it anyway?');
    expect(editor.desk.tabs).toHaveLength(1);
    expect(commands()).toEqual(['open_document']);
  });

  it('shows the open failure in the banner and a cancelled password prompt as nothing', async () => {
    const { editor } = setup({
      open_document: (args) => {
        if (args.path === '/locked.pdf') throw 'PasswordRequired';
        throw { Engine: 'RuntimeError: unreachable executed' };
      },
    });
    await editor.openPath('/docs/broken.pdf');
    expect(editor.desk.error).toBe(
      'Couldn\'t open "broken.pdf": the PDF engine stopped partway through reading it. Reload the page and open it again. If it fails the same way, this file uses something the app can\'t read yet.',
    );
    editor.desk.report(null);
    const opening = editor.openPath('/locked.pdf');
    await answerNext(null);
    await opening;
    expect(editor.desk.error).toBeNull();
    expect(editor.desk.busy).toBe(false);
  });

  it('sorts dropped files: PDFs open, pictures go to the PDF-from-pictures list, the rest is released', async () => {
    const { editor, commands } = setup();
    const release = vi.spyOn(editor.backend, 'releasePicks');
    await editor.handleDrop(['/x/A.PDF', '/x/photo.png', '/x/notes.txt']);
    expect(commands()).toEqual(['open_document']);
    expect(editor.desk.path).toBe('/x/A.PDF');
    expect(release).toHaveBeenCalledWith(['/x/notes.txt']);
    expect(editor.features.exports.pictures).toEqual(['/x/photo.png']);
  });
});

describe('a page loaded again', () => {
  it('brings back the documents the session holds, unsaved state and all, and says so', async () => {
    const held = [info('/a.pdf'), info('/b.pdf', { is_dirty: true, can_undo: true })];
    const { editor } = setup({ list_open_documents_cmd: () => held });
    await editor.restoreOpenDocuments();
    expect(editor.desk.tabs.map((tab) => [tab.filePath, tab.doc.is_dirty])).toEqual([
      ['/a.pdf', false],
      ['/b.pdf', true],
    ]);
    expect(editor.desk.doc?.handle).toBe(held[1].handle);
    expect(editor.canUndo).toBe(true);
    expect(currentToast()?.title).toBe('Window reloaded');
  });

  it('brings the tabs back in the order the page had them, with the same tab active', async () => {
    const session = new MemoryStorage();
    vi.stubGlobal('sessionStorage', session);
    try {
      // The session lists by handle: an edit gave the first tab the newest one.
      const [b, c, a] = [info('/b.pdf'), info('/c.pdf'), info('/a.pdf', { is_dirty: true })];
      const first = setup({ open_document: (args) => ({ '/a.pdf': a, '/b.pdf': b, '/c.pdf': c })[String(args.path)] });
      for (const path of ['/a.pdf', '/b.pdf', '/c.pdf']) await first.editor.openPath(path);
      await first.editor.switchTab(1);
      await settle();
      expect(JSON.parse(session.getItem(TABS_KEY)!)).toEqual({ handles: [a.handle, b.handle, c.handle], active: b.handle });

      const { editor } = setup({ list_open_documents_cmd: () => [b, c, a, info('/new.pdf')] });
      await editor.restoreOpenDocuments();
      expect(editor.desk.tabs.map((tab) => tab.filePath)).toEqual(['/a.pdf', '/b.pdf', '/c.pdf', '/new.pdf']);
      expect(editor.desk.path).toBe('/b.pdf');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('starts as always when the session holds nothing, or cannot be asked', async () => {
    for (const list of [() => [], () => Promise.reject(new Error('no answer'))]) {
      const { editor } = setup({ list_open_documents_cmd: list });
      await editor.restoreOpenDocuments();
      expect(editor.desk.tabs).toHaveLength(0);
      expect(editor.desk.doc).toBeNull();
    }
  });
});

describe('saving', () => {
  it('save a copy makes the new file the tab path', async () => {
    const { editor, calls } = setup(
      { save_document_as: (args) => info(String(args.path), { handle: args.handle as number }) },
      ['/copy.pdf'],
    );
    await editor.openPath('/a.pdf');
    await editor.saveCopy();
    expect(calls.find((c) => c.cmd === 'plugin:dialog|save')?.args).toEqual({
      filters: [{ name: 'PDF', extensions: ['pdf'] }],
      defaultPath: '/a (copy).pdf',
    });
    expect(editor.desk.path).toBe('/copy.pdf');
    expect(editor.saving).toBe(false);
  });

  it.each([
    ['/docs/Q3.report.pdf', '/docs/Q3.report (copy).pdf'],
    ['C:\\docs\\scan.PDF', 'C:\\docs\\scan (copy).PDF'],
    ['/docs/no-extension', '/docs/no-extension (copy).pdf'],
    ['/docs/.pdf', '/docs/.pdf (copy).pdf'],
  ])('suggests a copy of %s as %s, never the original', (path, suggested) => {
    expect(copyName(path)).toBe(suggested);
  });

  it('writes only where the chooser answered: a save asked for meanwhile is refused, a cancel writes nothing', async () => {
    let choose: (answer: string | null) => void = () => {};
    const { editor, calls } = setup({
      'plugin:dialog|save': () => new Promise((resolve) => (choose = resolve)),
      save_document_as: (args) => info(String(args.path), { handle: args.handle as number }),
    });
    await editor.openPath('/a.pdf');
    editor.desk.activeTab!.doc = { ...editor.desk.activeTab!.doc, is_dirty: true };
    for (const answer of [null, '', '/copy.pdf']) {
      const copying = editor.saveCopy();
      await settle();
      // A repeated key (the shift let go first) and a second copy while the chooser is open.
      expect(await editor.save()).toBe(false);
      await editor.saveCopy();
      choose(answer);
      await copying;
    }
    const writes = calls.filter((c) => c.cmd.startsWith('save_document'));
    expect(writes.map((c) => [c.cmd, c.args.path])).toEqual([['save_document_as', '/copy.pdf']]);
    expect(calls.filter((c) => c.cmd === 'plugin:dialog|save')).toHaveLength(3);
    expect(editor.desk.path).toBe('/copy.pdf');
  });

  it('a copy chosen while an edit runs waits for it and saves the edited document', async () => {
    let choose: (answer: string | null) => void = () => {};
    let finishEdit: () => void = () => {};
    const redacted = info('/a.pdf', { is_dirty: true, can_undo: true });
    const { editor, calls } = setup({
      'plugin:dialog|save': () => new Promise((resolve) => (choose = resolve)),
      rotate_pages_cmd: () => new Promise((resolve) => (finishEdit = () => resolve(redacted))),
      save_document_as: (args) => info(String(args.path), { handle: args.handle as number }),
    });
    await editor.openPath('/a.pdf');
    const copying = editor.saveCopy();
    await settle();
    const redacting = editor.features.pages.rotate([0], 90);
    choose('/copy.pdf');
    await settle();
    expect(calls.some((c) => c.cmd.startsWith('save_document'))).toBe(false);
    finishEdit();
    await Promise.all([copying, redacting]);
    const writes = calls.filter((c) => c.cmd.startsWith('save_document'));
    expect(writes.map((c) => [c.cmd, c.args])).toEqual([
      ['save_document_as', { handle: redacted.handle, path: '/copy.pdf' }],
    ]);
  });

  it('gives a slow answer to the tab that asked, though another tab is shown by then', async () => {
    let release: () => void = () => {};
    const { editor } = setup({
      save_document: (args) =>
        new Promise((resolve) => {
          release = () => resolve({ ...info('/a.pdf'), handle: args.handle, is_dirty: false });
        }),
    });
    await editor.openPath('/a.pdf');
    const first = editor.desk.activeTab!;
    first.doc = { ...first.doc, is_dirty: true };
    await editor.openPath('/b.pdf');
    const second = editor.desk.activeTab!;
    await editor.switchTab(0);
    const saving = editor.save();
    await editor.switchTab(1);
    release();
    await saving;
    expect(first.doc.file_path).toBe('/a.pdf');
    expect(first.doc.is_dirty).toBe(false);
    expect(second.doc.file_path).toBe('/b.pdf');
    expect(editor.desk.activeTab).toBe(second);
  });
});

describe('closing the window', () => {
  it('asks once about several dirty documents, then closes every document before the window', async () => {
    const { editor, commands } = setup({ open_document: (args) => info(String(args.path), { is_dirty: true }) });
    await editor.openPath('/a.pdf');
    await editor.openPath('/b.pdf');
    const closing = editor.closing.request();
    const dialog = await answerNext('');
    await closing;
    expect(dialog?.message).toBe('2 documents have unsaved changes: a.pdf, b.pdf.\n\nClose anyway and lose them?');
    expect(commands()).toEqual(['open_document', 'open_document', 'close_document', 'close_document', 'close_window']);
  });

  it('keeps the window open when saving the one dirty document fails', async () => {
    const { editor, commands } = setup({
      open_document: (args) => info(String(args.path), { is_dirty: true }),
      save_document: () => {
        throw { Io: 'Permission denied (os error 13)' };
      },
    });
    await editor.openPath('/a.pdf');
    const closing = editor.closing.request();
    const dialog = await answerNext('');
    await closing;
    expect(dialog?.confirmLabel).toBe('Save and continue');
    expect(editor.desk.error).toBe('Permission denied (os error 13)');
    expect(commands()).toEqual(['open_document', 'save_document']);
  });

  it('closes at once without dirty documents', async () => {
    const { editor, commands } = setup();
    await editor.openPath('/a.pdf');
    await editor.closing.request();
    expect(pendingDialog()).toBeNull();
    expect(commands()).toEqual(['open_document', 'close_document', 'close_window']);
  });
});

describe('restarting for an update', () => {
  it('asks about the dirty document as closing does, and saves it before going on', async () => {
    const { editor, commands } = setup({ open_document: (args) => info(String(args.path), { is_dirty: true }) });
    await editor.openPath('/a.pdf');
    const settling = editor.closing.settleBeforeRestart();
    const dialog = await answerNext('');
    await expect(settling).resolves.toBe(true);
    expect(dialog?.message).toBe('You have unsaved changes. Save them before you restart?');
    expect(commands()).toEqual(['open_document', 'save_document']);
  });

  it('holds the restart when the user keeps the changes', async () => {
    const { editor, commands } = setup({ open_document: (args) => info(String(args.path), { is_dirty: true }) });
    await editor.openPath('/a.pdf');
    const settling = editor.closing.settleBeforeRestart();
    await answerNext(null);
    await answerNext(null);
    await expect(settling).resolves.toBe(false);
    expect(commands()).toEqual(['open_document']);
  });
});

describe("the editor's own catalogue entries", () => {
  it('hide print where printing is not available; save a copy refuses while saving or busy', async () => {
    const { editor } = setup();
    await editor.openPath('/a.pdf');
    expect(editor.states.print.hidden).toBe(true);
    expect(editor.states.saveAs.disabled).toBe(false);
    editor.desk.running.add('save');
    expect(editor.states.saveAs.disabled).toBe(true);
    editor.desk.running.delete('save');
    holdBusy(editor.desk);
    expect(editor.states.saveAs.disabled).toBe(true);
  });
});

describe('modes and tools', () => {
  it('ignores an unknown stored mode', () => {
    localStorage.setItem(MODE_KEY, 'draw');
    expect(setup().editor.mode).toBe('read');
  });

  it('picking a tool of another mode switches to its home mode and stores it', async () => {
    const { editor } = setup();
    await editor.openPath('/a.pdf');
    editor.changeMode('edit');
    editor.pickEntry('highlight');
    expect(editor.mode).toBe('annotate');
    expect(localStorage.getItem(MODE_KEY)).toBe('annotate');
    expect(editor.activeTool).toBe('highlight');
    editor.changeMode('edit');
    editor.pickEntry('signature');
    expect(editor.mode).toBe('annotate');
    expect(editor.activeTool).toBe('signature');
  });

  it('switches a form to annotate on open without remembering it', async () => {
    const { editor } = setup({ list_form_fields_cmd: () => [{ name: 'f', kind: 'text' }] });
    await editor.openPath('/form.pdf');
    await settle();
    expect(editor.mode).toBe('annotate');
    expect(localStorage.getItem(MODE_KEY)).toBeNull();
  });
});

describe('the lists that follow a document', () => {
  it('do not hold the opened document busy', async () => {
    const { editor } = setup({ list_signatures_cmd: () => new Promise(() => {}) });
    await editor.openPath('/long.pdf');
    expect(editor.desk.doc?.file_path).toBe('/long.pdf');
    expect(editor.desk.busy).toBe(false);
  });
});

describe('the annotations list after an edit', () => {
  it('loads again only the pages an edit touched, and every page when it cannot tell', async () => {
    // Each page holds one annotation named after the handle it was listed under.
    let current = 0;
    const { editor, calls } = setup({
      open_document: (args) => {
        const opened = info(String(args.path), { page_count: 3, page_sizes: Array(3).fill({ width: 612, height: 792 }) });
        current = opened.handle;
        return opened;
      },
      list_page_annotations: (args) => [{ id: `${args.handle}/${args.pageIndex}`, subtype: 'Square' }],
      rotate_pages_cmd: () => {
        current = nextHandle++;
        return { ...info('/a.pdf', { page_count: 3 }), handle: current, can_undo: true };
      },
      number_pages_cmd: () => {
        current = nextHandle++;
        return { ...info('/a.pdf', { page_count: 3 }), handle: current, can_undo: true };
      },
      undo_cmd: () => {
        current = nextHandle++;
        return { ...info('/a.pdf', { page_count: 3 }), handle: current, can_redo: true };
      },
    });
    await editor.openPath('/a.pdf');
    await settle();
    const opened = current;
    const listed = () => calls.filter((c) => c.cmd === 'list_page_annotations').map((c) => c.args.pageIndex);
    const ids = () => editor.features.annotate.list.map((a) => a.id);
    expect(ids()).toEqual([`${opened}/0`, `${opened}/1`, `${opened}/2`]);

    calls.length = 0;
    await editor.features.pages.rotate([1], 90);
    await settle();
    expect(listed()).toEqual([1]);
    const rotated = current;
    expect(ids()).toEqual([`${opened}/0`, `${rotated}/1`, `${opened}/2`]);

    // Undo touches the pages of the edit it takes back.
    calls.length = 0;
    await editor.undo();
    await settle();
    expect(listed()).toEqual([1]);

    // An edit that names no pages lists them all again.
    calls.length = 0;
    await editor.features.stamps.numberPages({});
    await settle();
    expect(listed()).toEqual([0, 1, 2]);
    expect(ids()).toEqual([0, 1, 2].map((page) => `${current}/${page}`));
  });
});

describe('side panels on a tab switch', () => {
  it('closes the form fields and contents panels beside a document that has neither', async () => {
    const field = { name: 'Name', kind: 'text', pageIndex: 0, rect: [0, 0, 10, 10], value: '' };
    const { editor } = setup({
      list_form_fields_cmd: (args) => (args.handle === editor.desk.tabs[0]?.doc.handle ? [field] : []),
      document_outline_cmd: (args) => (args.handle === editor.desk.tabs[0]?.doc.handle ? [{ title: 'One', pageIndex: 0 }] : []),
    });
    await editor.openPath('/form.pdf');
    await settle();
    editor.desk.open.add('forms');
    editor.desk.open.add('outline');
    editor.desk.open.add('pages');
    await editor.openPath('/plain.pdf');
    await settle();
    expect([...editor.desk.open].sort()).toEqual(['pages']);
    await editor.switchTab(0);
    editor.desk.open.add('forms');
    editor.desk.open.add('outline');
    await editor.switchTab(1);
    expect([...editor.desk.open].sort()).toEqual(['pages']);
  });
});

describe('home screen picks', () => {
  it('every catalogue entry works as in the editor: none is left out as unavailable', () => {
    const { editor } = setup();
    const ids = [...TOOLS.map((tool) => tool.id), ...COMMANDS.map((entry) => entry.id)];
    expect(ids.filter((id) => !UNAVAILABLE.includes(id) && !editor.works(id))).toEqual([]);
  });

  it.each(['compress', 'properties', 'numbering', 'watermark', 'password'])(
    '%s asks for a file, opens it and opens its dialog',
    async (id) => {
      const { editor, commands } = setup(
        { image_survey_cmd: () => ({ images: [] }), document_properties_cmd: () => ({}) },
        ['/in/a.pdf'],
      );
      const before = currentToast();
      await editor.homePick(id);
      expect(commands().slice(0, 2)).toEqual(['plugin:dialog|open', 'open_document']);
      expect(editor.desk.path).toBe('/in/a.pdf');
      expect(editor.desk.open.has(id)).toBe(true);
      expect(currentToast()).toBe(before);
    },
  );

  it('a cancelled picker does nothing', async () => {
    const { editor, commands } = setup({}, [null]);
    await editor.homePick('compress');
    expect(commands()).toEqual(['plugin:dialog|open']);
    expect(editor.desk.doc).toBeNull();
    expect(editor.desk.open.size).toBe(0);
  });
});

describe('flows', () => {
  it('opens the flows dialog from home and the catalogue without a file, and opens an output as a tab', async () => {
    const { editor, commands } = setup();
    const before = currentToast();
    await editor.homePick('flows');
    expect(editor.desk.open.has('flows')).toBe(true);
    editor.closeFlows();
    editor.pickEntry('flows');
    expect(editor.desk.open.has('flows')).toBe(true);
    expect(currentToast()).toBe(before);
    expect(commands()).toEqual([]);

    await editor.openPath('/in/a.pdf');
    await editor.openFlowOutput('/out/a-processed.pdf');
    expect(editor.desk.open.has('flows')).toBe(false);
    expect(editor.desk.path).toBe('/out/a-processed.pdf');
    editor.openFlows();
    await editor.openFlowOutput('/in/a.pdf');
    expect(editor.desk.activeIndex).toBe(0);
    expect(commands()).toEqual(['open_document', 'open_document']);
  });
});
