import { beforeEach, describe, expect, it, vi } from 'vitest';
import { answerNext, info, openEditor, settle } from '../../test/editor-fixture';
import { holdBusy, openFeatures } from '../../test/desk-fixture';
import { freshStorage } from '../../test/memory-storage';
import { answerDialog, pendingDialog } from '../dialogs/dialog-host.svelte';
import { currentToast, dismissToast } from '../document/toast.svelte';
import { askCropBox, askInsertPosition, confirmDeletion, CROP_BOX_EMPTY, CROP_NUMBERS_EXPECTED } from './page-dialogs';

beforeEach(() => {
  freshStorage();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  answerDialog(null);
  dismissToast();
});

describe('page commands', () => {
  it('replace the document and clear the flags; a failure goes to the banner and leaves it', async () => {
    let fail = false;
    const { desk, feature: features, sent } = await openFeatures({
      rotate_pages_cmd: () => {
        if (fail) throw { Doc: 'no pages selected' };
        return info('/docs/report.pdf', 3, { is_dirty: true });
      },
    });
    const before = desk.doc!.handle;
    expect(await features.pages.rotate([1, 2], 90)).toBe(true);
    expect(sent()).toEqual([
      { cmd: 'rotate_pages_cmd', args: { handle: before, pageIndices: [1, 2], deltaDegrees: 90 } },
    ]);
    expect(desk.doc!.handle).not.toBe(before);
    expect(desk.busy || features.pages.running).toBe(false);

    fail = true;
    const kept = desk.doc!.handle;
    expect(await features.pages.rotate([], 90)).toBe(false);
    expect(desk.error).toBe('no pages selected');
    expect(desk.doc!.handle).toBe(kept);
    expect(desk.busy || features.pages.running).toBe(false);
  });

  it('do nothing while another operation runs', async () => {
    const { desk, feature: features, sent } = await openFeatures();
    holdBusy(desk);
    expect(await features.pages.delete([0])).toBe(false);
    expect(sent()).toEqual([]);
  });

  it('crop a typed box through the crop command, which maps the displayed page into the rotated one', async () => {
    const { desk, feature: features, sent } = await openFeatures({ crop_pages_cmd: () => info('/docs/report.pdf') });
    const handle = desk.doc!.handle;
    await features.pages.cropPage(1, [100, 100, 500, 400]);
    expect(sent()).toEqual([
      { cmd: 'crop_pages_cmd', args: { handle, pageIndices: [1], rect: [100, 100, 500, 400] } },
    ]);
  });

  it('a dragged crop box crops every page with the scope "all" and ends the crop tool at once', async () => {
    const { desk, feature: features, sent } = await openFeatures({ crop_pages_cmd: () => info('/docs/report.pdf') });
    features.pages.chooseCropTool();
    features.pages.setCropScope('all');
    const running = features.pages.cropArea(2, [10, 20, 300, 400]);
    expect(desk.activeTool).toBe('select');
    await running;
    expect(sent().map((call) => call.args.pageIndices)).toEqual([[0, 1, 2]]);
  });
});

describe('the pages an edit touches', () => {
  it('are the only ones drawn anew, after the edit and after its undo and redo', async () => {
    const edited = () => info('/docs/report.pdf', 3, { is_dirty: true, can_undo: true, can_redo: true });
    const { editor } = await openEditor({
      rotate_pages_cmd: edited,
      move_page_cmd: edited,
      delete_pages_cmd: () => info('/docs/report.pdf', 2, { can_undo: true }),
      undo_cmd: edited,
      redo_cmd: edited,
    });
    const keys = () => editor.desk.doc!.page_sizes.map((_, index) => editor.desk.activeTab?.pixels!.key(index).split(':')[0]);
    const opened = String(editor.desk.doc!.handle);
    await editor.features.pages.rotate([2], 90);
    const rotated = String(editor.desk.doc!.handle);
    expect(keys()).toEqual([opened, opened, rotated]);
    await editor.features.pages.move(1, 'Up');
    const moved = String(editor.desk.doc!.handle);
    expect(keys()).toEqual([moved, moved, rotated]);
    await editor.undo(); // the move: pages 1 and 2 again
    const undone = String(editor.desk.doc!.handle);
    expect(keys()).toEqual([undone, undone, rotated]);
    await editor.undo(); // the rotation: page 3
    expect(keys()).toEqual([undone, undone, String(editor.desk.doc!.handle)]);
    await editor.redo(); // the rotation again
    const redone = String(editor.desk.doc!.handle);
    expect(keys()).toEqual([undone, undone, redone]);
    await editor.features.pages.delete([1]);
    expect(keys()).toEqual([undone, String(editor.desk.doc!.handle)]);
    // Undo past what this page saw (here the opening) draws every page anew.
    for (let i = 0; i < 3; i++) await editor.undo();
    expect(new Set(keys())).toEqual(new Set([String(editor.desk.doc!.handle)]));
  });

  it('are every page after a change the page cannot place in the history', async () => {
    const edited = () => info('/docs/report.pdf', 3, { is_dirty: true, can_undo: true });
    const { editor } = await openEditor({
      rotate_pages_cmd: edited,
      undo_cmd: edited,
      save_document: () => info('/docs/report.pdf', 3, { can_undo: true }),
    });
    const keys = () => editor.desk.doc!.page_sizes.map((_, index) => editor.desk.activeTab?.pixels!.key(index).split(':')[0]);
    await editor.features.pages.rotate([0], 90);
    await editor.save();
    await editor.undo();
    expect(new Set(keys())).toEqual(new Set([String(editor.desk.doc!.handle)]));
  });
});

describe('extract and merge', () => {
  it('extract opens the new file in a tab of its own and leaves the edited document open', async () => {
    const { desk, feature: features, sent } = await openFeatures(
      { extract_pages_cmd: (args) => info(String((args.request as { outputPath: string }).outputPath), 1) },
      ['/out/extracted.pdf'],
      { dirty: true },
    );
    const source = desk.doc!;
    await features.pages.extract([0]);
    expect(sent()).toEqual([
      {
        cmd: 'plugin:dialog|save',
        args: { filters: [{ name: 'PDF', extensions: ['pdf'] }], defaultPath: 'extracted.pdf' },
      },
      {
        cmd: 'extract_pages_cmd',
        args: { request: { handle: source.handle, pageIndices: [0], outputPath: '/out/extracted.pdf' } },
      },
    ]);
    expect(desk.tabs.map((tab) => tab.filePath)).toEqual(['/docs/report.pdf', '/out/extracted.pdf']);
    expect(desk.activeIndex).toBe(1);
    expect(desk.doc!.page_count).toBe(1);
    expect(desk.tabs[0].doc).toEqual(source);
  });

  it('extract cancelled at the chooser sends nothing', async () => {
    const { desk, feature: features, sent } = await openFeatures();
    await features.pages.extract([0]);
    expect(sent().map((call) => call.cmd)).toEqual(['plugin:dialog|save']);
    expect(desk.tabs).toHaveLength(1);
  });

  it('merge asks about unsaved changes, puts the open document first and opens the result in a new tab', async () => {
    const { desk, feature: features, sent } = await openFeatures(
      { merge_documents_cmd: (args) => info(String((args.request as { outputPath: string }).outputPath), 5) },
      [['/in/a.pdf', '/in/b.pdf'], '/out/merged.pdf'],
      { dirty: true },
    );
    const handle = desk.doc!.handle;
    const merging = features.pages.merge();
    const question = await answerNext('');
    await merging;
    expect(question).toMatchObject({
      message: 'This document has unsaved changes. Include its current content in the merge?',
      title: 'Merge PDFs',
      confirmLabel: 'Include it',
    });
    expect(sent().at(-1)).toEqual({
      cmd: 'merge_documents_cmd',
      args: { request: { openHandle: handle, sourcePaths: ['/in/a.pdf', '/in/b.pdf'], outputPath: '/out/merged.pdf' } },
    });
    expect(desk.tabs.map((tab) => tab.filePath)).toEqual(['/docs/report.pdf', '/out/merged.pdf']);
    expect(desk.tabs[0].doc.handle).toBe(handle);
  });

  it('a merge without the open document and without files does nothing', async () => {
    const { desk, feature: features, backend, sent } = await openFeatures();
    const release = vi.spyOn(backend, 'releasePicks');
    const merging = features.pages.merge();
    const question = await answerNext(null);
    await merging;
    expect(question.message).toBe('Include the document you currently have open in this merge?');
    expect(sent().map((call) => call.cmd)).toEqual(['plugin:dialog|open']);
    expect(release).toHaveBeenCalledWith([]);
    expect(desk.tabs).toHaveLength(1);
  });

  it('a merge cancelled at the save chooser releases the picks', async () => {
    const { desk, feature: features, backend, sent } = await openFeatures({}, [['/in/a.pdf']]);
    const release = vi.spyOn(backend, 'releasePicks');
    const merging = features.pages.merge();
    await answerNext('');
    await merging;
    expect(sent().map((call) => call.cmd)).toEqual(['plugin:dialog|open', 'plugin:dialog|save']);
    expect(release).toHaveBeenCalledWith(['/in/a.pdf']);
  });
});

describe('split', () => {
  it('writes into the chosen folder and says how many files it made; the document stays', async () => {
    const { desk, feature: features, sent } = await openFeatures(
      { split_document_cmd: () => ({ files: ['/out/a (part 1).pdf', '/out/a (part 2).pdf'] }) },
      ['/out'],
    );
    const doc = desk.doc;
    features.pages.openSplit([2, 0]);
    expect(features.pages.splitRequest).toEqual([0, 2]);
    await features.pages.split({ kind: 'everyN', n: 2 });
    expect(features.pages.splitRequest).toBeNull();
    expect(sent().at(-1)).toEqual({
      cmd: 'split_document_cmd',
      args: { request: { handle: doc!.handle, mode: { kind: 'everyN', n: 2 }, outputDir: '/out' } },
    });
    expect(currentToast()).toMatchObject({ message: 'Files saved: 2.', title: 'Split into files', tone: 'success' });
    expect(desk.doc).toBe(doc);
    expect(features.pages.running).toBe(false);
  });

  it('cancelled at the folder chooser shows nothing', async () => {
    const { desk, feature: features, sent } = await openFeatures();
    await features.pages.split({ kind: 'everyN', n: 2 });
    expect(sent().map((call) => call.cmd)).toEqual(['plugin:dialog|open']);
    expect(currentToast()).toBeNull();
    expect(desk.error).toBeNull();
  });
});

describe('questions before a page command', () => {
  it.each([
    ['three numbers', '10,10,400', CROP_NUMBERS_EXPECTED],
    ['an inverted box', '400,500,10,10', CROP_BOX_EMPTY],
  ])('a crop box of %s is refused with an alert', async (_, typed, alert) => {
    const asking = askCropBox(0, { width: 792, height: 612 });
    const prompt = await answerNext(typed);
    const shown = await answerNext('');
    expect(await asking).toBeNull();
    expect(prompt.message).toBe(
      'Crop box for page 1, as "left,bottom,right,top" in PDF points (page is 792×612pt):',
    );
    expect(shown).toMatchObject({ kind: 'alert', message: alert });
  });

  it('a crop box typed right comes back; an empty answer ends the action', async () => {
    const asking = askCropBox(0, { width: 612, height: 792 });
    await answerNext('10,10,400,500');
    expect(await asking).toEqual([10, 10, 400, 500]);
    const empty = askCropBox(0, { width: 612, height: 792 });
    await answerNext('  ');
    expect(await empty).toBeNull();
    expect(pendingDialog()).toBeNull();
  });

  it('deleting every page is refused; otherwise the question names the page or the count', async () => {
    const all = confirmDeletion([0, 1, 2], 3);
    expect((await answerNext('')).message).toBe('A document has to keep at least one page.');
    expect(await all).toBe(false);
    const one = confirmDeletion([1], 3);
    expect(await answerNext('')).toMatchObject({
      message: 'Delete page 2? You can undo this with ⌘Z.',
      title: 'Delete pages?',
      destructive: true,
    });
    expect(await one).toBe(true);
    const two = confirmDeletion([0, 1], 3);
    expect((await answerNext(null)).message).toBe('Delete 2 pages? You can undo this with ⌘Z.');
    expect(await two).toBe(false);
  });

  it('the blank page goes after or before the page chosen, and nowhere when the question is dismissed', async () => {
    const asking = askInsertPosition(2);
    const choice = await answerNext('before');
    expect(choice.options.map((option) => option.label)).toEqual(['After page 3', 'Before page 3']);
    expect(await asking).toBe(false);
    const dismissed = askInsertPosition(0);
    await answerNext(null);
    expect(await dismissed).toBeNull();
  });
});
