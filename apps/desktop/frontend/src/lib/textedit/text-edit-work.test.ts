import { beforeEach, describe, expect, it } from 'vitest';
import { answerNext, info, openEditor, settle, type Handler } from '../../test/editor-fixture';
import { freshStorage } from '../../test/memory-storage';
import { pendingDialog } from '../dialogs/dialog-host.svelte';
import { currentToast, dismissToast } from '../shell/toast.svelte';
import { NO_IMAGE_TO_MOVE, NO_TEXT_TO_MOVE, SHIFT_HINT } from './text-edit-work.svelte';
import { NOT_EDITABLE_MESSAGE } from './text-look';
import { paragraph, run } from '../../test/text-runs';

const heading = run(0, [72, 700, 200, 724], { text: 'Heading' });
const line1 = run(1, [72, 600, 400, 612], { text: 'The first line of a' });
const line2 = run(2, [72, 586, 300, 598], { text: 'short paragraph.' });
const icon = run(3, [500, 700, 520, 720], { text: '\u2713', isEditable: false });
const RUNS = [heading, line1, line2, icon];
const PARAGRAPHS = [paragraph(0, [line1, line2], [72, 586, 400, 612])];

const edited = () => info('/docs/report.pdf', 3, { is_dirty: true, can_undo: true });

/** An editor in the edit mode over a page with a heading, a two-line paragraph and an icon. */
async function editing(extra: Record<string, Handler> = {}) {
  const opened = await openEditor({
    list_text_runs_cmd: () => RUNS,
    list_paragraphs_cmd: () => PARAGRAPHS,
    list_image_placements_cmd: () => [{ index: 0, rect: [100, 100, 300, 250] }],
    edit_text_run_cmd: edited,
    edit_paragraph_cmd: edited,
    move_text_run_cmd: edited,
    move_image_cmd: edited,
    ...extra,
  });
  opened.editor.selectTool('editText');
  return opened;
}

beforeEach(() => {
  freshStorage();
  dismissToast();
});

describe('editing text in place', () => {
  it('opens the run under a tap and saves the typed text under a new handle', async () => {
    const { editor, sent } = await editing();
    const before = editor.desk.doc!.handle;
    await editor.features.textEdit.openAt(1, 100, 710);
    expect(editor.features.textEdit.target).toMatchObject({ kind: 'run', index: 0, pageIndex: 1, text: 'Heading' });
    expect(editor.features.textEdit.inlineEditor?.target).toBe(editor.features.textEdit.target);

    editor.features.textEdit.inlineEditor!.onCommit('New heading');
    await settle();
    expect(sent().map((c) => [c.cmd, c.args])).toEqual([
      ['edit_text_run_cmd', { request: { handle: before, pageIndex: 1, runIndex: 0, newText: 'New heading' } }],
    ]);
    expect(editor.desk.doc!.handle).not.toBe(before);
    expect(editor.features.textEdit.target).toBeNull();
    expect(editor.desk.busy).toBe(false);
  });

  it('saves a paragraph by its index, with the text exactly as typed', async () => {
    const { editor, sent } = await editing();
    await editor.features.textEdit.openAt(0, 80, 590);
    expect(editor.features.textEdit.target).toMatchObject({ kind: 'paragraph', index: 0 });
    await editor.features.textEdit.commit('Two\nlines ');
    expect(sent().map((c) => c.args.request)).toEqual([
      expect.objectContaining({ paragraphIndex: 0, newText: 'Two\nlines ' }),
    ]);
  });

  it('sends nothing for unchanged or blank text, and closes', async () => {
    const { editor, sent } = await editing();
    for (const text of ['The first line of a short paragraph.', '   \n ']) {
      await editor.features.textEdit.openAt(0, 80, 590);
      await editor.features.textEdit.commit(text);
      expect(editor.features.textEdit.target).toBeNull();
    }
    expect(sent()).toEqual([]);
  });

  it('warns about a run that cannot be edited, and ignores a tap on nothing', async () => {
    const { editor } = await editing();
    await editor.features.textEdit.openAt(0, 300, 300);
    expect(editor.features.textEdit.target).toBeNull();
    expect(currentToast()).toBeNull();
    await editor.features.textEdit.openAt(0, 510, 710);
    expect(editor.features.textEdit.target).toBeNull();
    expect(currentToast()).toMatchObject({ message: NOT_EDITABLE_MESSAGE, tone: 'warning' });
  });

  it('keeps the edit open with the friendly message when saving fails, and the document as it was', async () => {
    const { editor } = await editing({
      edit_text_run_cmd: () => {
        throw { Doc: "this document's embedded font subset has no glyph for: \u03c9" };
      },
    });
    const before = editor.desk.doc;
    await editor.features.textEdit.openAt(0, 100, 710);
    await editor.features.textEdit.commit('\u03c9');
    expect(editor.features.textEdit.error).toBe(
      "Can't use these characters: \u03c9. This PDF only includes the letters its text already uses — try different wording.",
    );
    expect(editor.features.textEdit.draft).toBe('\u03c9');
    expect(editor.desk.doc).toBe(before);
    expect(editor.desk.error).toBeNull();
    expect(editor.desk.busy).toBe(false);
  });

  it('puts the message in the banner when the tool changed while saving failed', async () => {
    let fail: (error: unknown) => void = () => {};
    const { editor } = await editing({
      edit_text_run_cmd: () => new Promise((_, reject) => (fail = reject)),
    });
    await editor.features.textEdit.openAt(0, 100, 710);
    const saving = editor.features.textEdit.commit('Heading, longer');
    editor.selectTool('moveText');
    expect(editor.features.textEdit.target).not.toBeNull();
    fail({ Doc: 'the new text is too long for its line: it would run past the edge of the page.' });
    await saving;
    expect(editor.features.textEdit.target).toBeNull();
    expect(editor.desk.error).toBe('Too long for this line: it would run past the edge of the page. Shorten it.');
  });

  it('drops an edit that is not being saved when the tool changes, without sending', async () => {
    const { editor, sent } = await editing();
    await editor.features.textEdit.openAt(0, 100, 710);
    editor.features.textEdit.inlineEditor!.onDraft('typed but not saved');
    editor.selectTool('select');
    expect(editor.features.textEdit.target).toBeNull();
    editor.selectTool('editText');
    expect(editor.features.textEdit.inlineEditor).toBeNull();
    expect(sent()).toEqual([]);
  });

  it('saves the open edit before opening the next, and opens nothing when that save fails', async () => {
    let refuse = false;
    const { editor, sent } = await editing({
      edit_text_run_cmd: () => {
        if (refuse) throw { Doc: 'run index 9 out of range (4 runs on this page)' };
        return edited();
      },
    });
    await editor.features.textEdit.openAt(0, 100, 710);
    editor.features.textEdit.inlineEditor!.onDraft('Heading one');
    await editor.features.textEdit.openAt(0, 80, 590);
    expect(sent().map((c) => c.cmd)).toEqual(['edit_text_run_cmd']);
    expect(editor.features.textEdit.target).toMatchObject({ kind: 'paragraph' });

    await editor.features.textEdit.openAt(0, 100, 710);
    refuse = true;
    editor.features.textEdit.inlineEditor!.onDraft('Heading two');
    await editor.features.textEdit.openAt(0, 80, 590);
    expect(editor.features.textEdit.target).toMatchObject({ kind: 'run', index: 0 });
    expect(editor.features.textEdit.error).toBe('run index 9 out of range (4 runs on this page)');
  });

  it('does not save the text of an edit that is no longer open', async () => {
    const { editor, sent } = await editing();
    await editor.features.textEdit.openAt(0, 100, 710);
    const first = editor.features.textEdit.target!;
    editor.features.textEdit.inlineEditor!.onCancel();
    await editor.features.textEdit.openAt(0, 80, 590);
    // The first editor goes after the second has opened, and hands in what it last held.
    editor.features.textEdit.inlineEditor!.onCommit('Heading changed', first);
    await settle();
    expect(sent()).toEqual([]);
    expect(editor.features.textEdit.target).toMatchObject({ kind: 'paragraph' });
  });

  it('shows a failure to list the page in the banner and opens nothing', async () => {
    const { editor } = await editing({
      list_paragraphs_cmd: () => {
        throw { Doc: 'page index 7 out of range (document has 3 pages)' };
      },
    });
    await editor.features.textEdit.openAt(7, 100, 710);
    expect(editor.features.textEdit.target).toBeNull();
    expect(editor.desk.error).toContain('page index 7 out of range');
  });

  it('commits once while a save runs', async () => {
    let finish: (doc: unknown) => void = () => {};
    const { editor, sent } = await editing({ edit_text_run_cmd: () => new Promise((resolve) => (finish = resolve)) });
    await editor.features.textEdit.openAt(0, 100, 710);
    const a = editor.features.textEdit.commit('One');
    const b = editor.features.textEdit.commit('Two');
    expect(b).toBe(a);
    await editor.features.textEdit.openAt(0, 80, 590); // busy: ignored
    finish(edited());
    await a;
    expect(sent().map((c) => (c.args.request as { newText: string }).newText)).toEqual(['One']);
    expect(editor.features.textEdit.target).toBeNull();
  });
});

describe('moving text and images by dragging', () => {
  it('names the Shift key when a move tool is chosen', async () => {
    const { editor } = await editing();
    editor.selectTool('moveImage');
    expect(currentToast()).toMatchObject({ message: SHIFT_HINT, title: 'Move image' });
    editor.selectTool('moveText');
    expect(currentToast()).toMatchObject({ message: SHIFT_HINT, title: 'Move text' });
  });

  it('moves the smallest run or image under the start of the drag', async () => {
    const { editor, sent } = await editing();
    const handle = editor.desk.doc!.handle;
    editor.selectTool('moveText');
    await editor.features.textEdit.moveDraggedObject(0, 511, 699, 5, -20); // 1 point off the icon: still hits it
    editor.selectTool('moveImage');
    await editor.features.textEdit.moveDraggedObject(0, 150, 150, -10, 0);
    const requests = sent().map((c) => [c.cmd, c.args.request]);
    expect(requests[0]).toEqual(['move_text_run_cmd', { handle, pageIndex: 0, runIndex: 3, dx: 5, dy: -20 }]);
    expect(requests[1]).toEqual(['move_image_cmd', expect.objectContaining({ placementIndex: 0, dx: -10, dy: 0 })]);
    expect(editor.desk.doc!.can_undo).toBe(true);
  });

  it('says so and sends nothing when the drag starts on nothing', async () => {
    const { editor, sent } = await editing();
    editor.selectTool('moveText');
    const text = editor.features.textEdit.moveDraggedObject(0, 300, 300, 10, 10);
    expect((await answerNext(null)).message).toBe(NO_TEXT_TO_MOVE);
    await text;
    editor.selectTool('moveImage');
    const image = editor.features.textEdit.moveDraggedObject(0, 400, 400, 10, 10);
    expect((await answerNext(null)).message).toBe(NO_IMAGE_TO_MOVE);
    await image;
    expect(sent()).toEqual([]);
    expect(editor.desk.busy).toBe(false);
    expect(pendingDialog()).toBeNull();
  });

  it('shows a refused move in the banner and keeps the document', async () => {
    const { editor } = await editing({
      move_image_cmd: () => {
        throw { Doc: 'placement index 0 out of range (0 images on this page)' };
      },
    });
    const before = editor.desk.doc;
    editor.selectTool('moveImage');
    await editor.features.textEdit.moveDraggedObject(0, 150, 150, 10, 10);
    expect(editor.desk.error).toContain('placement index 0 out of range');
    expect(editor.desk.doc).toBe(before);
    expect(editor.desk.busy).toBe(false);
  });
});
