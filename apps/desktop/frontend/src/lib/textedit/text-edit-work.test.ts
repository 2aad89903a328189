import { beforeEach, describe, expect, it } from 'vitest';
import { answerNext, info, openFeatures, settle, type Handler } from '../../test/desk-fixture';
import { freshStorage } from '../../test/memory-storage';
import { pendingDialog } from '../dialogs/dialog-host.svelte';
import { currentToast, dismissToast } from '../document/toast.svelte';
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

/** The features with the edit-text tool chosen over a page with a heading, a two-line paragraph and an icon. */
async function editing(extra: Record<string, Handler> = {}) {
  const opened = await openFeatures({
    list_text_runs_cmd: () => RUNS,
    list_paragraphs_cmd: () => PARAGRAPHS,
    list_image_placements_cmd: () => [{ index: 0, rect: [100, 100, 300, 250] }],
    edit_text_run_cmd: edited,
    edit_paragraph_cmd: edited,
    move_text_run_cmd: edited,
    move_image_cmd: edited,
    ...extra,
  });
  opened.selectTool('editText');
  return opened;
}

beforeEach(() => {
  freshStorage();
  dismissToast();
});

describe('editing text in place', () => {
  it('opens the run under a tap and saves the typed text under a new handle', async () => {
    const { desk, feature: features, sent } = await editing();
    const before = desk.doc!.handle;
    await features.textEdit.openAt(1, 100, 710);
    expect(features.textEdit.target).toMatchObject({ kind: 'run', index: 0, pageIndex: 1, text: 'Heading' });
    expect(features.textEdit.inlineEditor?.target).toBe(features.textEdit.target);

    features.textEdit.inlineEditor!.onCommit('New heading');
    await settle();
    expect(sent().map((c) => [c.cmd, c.args])).toEqual([
      ['edit_text_run_cmd', { request: { handle: before, pageIndex: 1, runIndex: 0, newText: 'New heading' } }],
    ]);
    expect(desk.doc!.handle).not.toBe(before);
    expect(features.textEdit.target).toBeNull();
    expect(desk.busy).toBe(false);
  });

  it('saves a paragraph by its index, with the text exactly as typed', async () => {
    const { feature: features, sent } = await editing();
    await features.textEdit.openAt(0, 80, 590);
    expect(features.textEdit.target).toMatchObject({ kind: 'paragraph', index: 0 });
    await features.textEdit.commit('Two\nlines ');
    expect(sent().map((c) => c.args.request)).toEqual([
      expect.objectContaining({ paragraphIndex: 0, newText: 'Two\nlines ' }),
    ]);
  });

  it('sends nothing for unchanged or blank text, and closes', async () => {
    const { feature: features, sent } = await editing();
    for (const text of ['The first line of a short paragraph.', '   \n ']) {
      await features.textEdit.openAt(0, 80, 590);
      await features.textEdit.commit(text);
      expect(features.textEdit.target).toBeNull();
    }
    expect(sent()).toEqual([]);
  });

  it('warns about a run that cannot be edited, and ignores a tap on nothing', async () => {
    const { feature: features } = await editing();
    await features.textEdit.openAt(0, 300, 300);
    expect(features.textEdit.target).toBeNull();
    expect(currentToast()).toBeNull();
    await features.textEdit.openAt(0, 510, 710);
    expect(features.textEdit.target).toBeNull();
    expect(currentToast()).toMatchObject({ message: NOT_EDITABLE_MESSAGE, tone: 'warning' });
  });

  it('keeps the edit open with the friendly message when saving fails, and the document as it was', async () => {
    const { desk, feature: features } = await editing({
      edit_text_run_cmd: () => {
        throw { Doc: "this document's embedded font subset has no glyph for: \u03c9" };
      },
    });
    const before = desk.doc;
    await features.textEdit.openAt(0, 100, 710);
    await features.textEdit.commit('\u03c9');
    expect(features.textEdit.error).toBe(
      "Can't use these characters: \u03c9. This PDF only includes the letters its text already uses — try different wording.",
    );
    expect(features.textEdit.draft).toBe('\u03c9');
    expect(desk.doc).toBe(before);
    expect(desk.error).toBeNull();
    expect(desk.busy).toBe(false);
  });

  it('puts the message in the banner when the tool changed while saving failed', async () => {
    let fail: (error: unknown) => void = () => {};
    const { desk, feature: features, selectTool } = await editing({
      edit_text_run_cmd: () => new Promise((_, reject) => (fail = reject)),
    });
    await features.textEdit.openAt(0, 100, 710);
    const saving = features.textEdit.commit('Heading, longer');
    selectTool('moveText');
    expect(features.textEdit.target).not.toBeNull();
    fail({ Doc: 'the new text is too long for its line: it would run past the edge of the page.' });
    await saving;
    expect(features.textEdit.target).toBeNull();
    expect(desk.error).toBe('Too long for this line: it would run past the edge of the page. Shorten it.');
  });

  it('drops an edit that is not being saved when the tool changes, without sending', async () => {
    const { feature: features, selectTool, sent } = await editing();
    await features.textEdit.openAt(0, 100, 710);
    features.textEdit.inlineEditor!.onDraft('typed but not saved');
    selectTool('select');
    expect(features.textEdit.target).toBeNull();
    selectTool('editText');
    expect(features.textEdit.inlineEditor).toBeNull();
    expect(sent()).toEqual([]);
  });

  it('saves the open edit before opening the next, and opens nothing when that save fails', async () => {
    let refuse = false;
    const { feature: features, sent } = await editing({
      edit_text_run_cmd: () => {
        if (refuse) throw { Doc: 'run index 9 out of range (4 runs on this page)' };
        return edited();
      },
    });
    await features.textEdit.openAt(0, 100, 710);
    features.textEdit.inlineEditor!.onDraft('Heading one');
    await features.textEdit.openAt(0, 80, 590);
    expect(sent().map((c) => c.cmd)).toEqual(['edit_text_run_cmd']);
    expect(features.textEdit.target).toMatchObject({ kind: 'paragraph' });

    await features.textEdit.openAt(0, 100, 710);
    refuse = true;
    features.textEdit.inlineEditor!.onDraft('Heading two');
    await features.textEdit.openAt(0, 80, 590);
    expect(features.textEdit.target).toMatchObject({ kind: 'run', index: 0 });
    expect(features.textEdit.error).toBe('run index 9 out of range (4 runs on this page)');
  });

  it('does not save the text of an edit that is no longer open', async () => {
    const { feature: features, sent } = await editing();
    await features.textEdit.openAt(0, 100, 710);
    const first = features.textEdit.target!;
    features.textEdit.inlineEditor!.onCancel();
    await features.textEdit.openAt(0, 80, 590);
    // The first editor goes after the second has opened, and hands in what it last held.
    features.textEdit.inlineEditor!.onCommit('Heading changed', first);
    await settle();
    expect(sent()).toEqual([]);
    expect(features.textEdit.target).toMatchObject({ kind: 'paragraph' });
  });

  it('shows a failure to list the page in the banner and opens nothing', async () => {
    const { desk, feature: features } = await editing({
      list_paragraphs_cmd: () => {
        throw { Doc: 'page index 7 out of range (document has 3 pages)' };
      },
    });
    await features.textEdit.openAt(7, 100, 710);
    expect(features.textEdit.target).toBeNull();
    expect(desk.error).toContain('page index 7 out of range');
  });

  it('commits once while a save runs', async () => {
    let finish: (doc: unknown) => void = () => {};
    const { feature: features, sent } = await editing({ edit_text_run_cmd: () => new Promise((resolve) => (finish = resolve)) });
    await features.textEdit.openAt(0, 100, 710);
    const a = features.textEdit.commit('One');
    const b = features.textEdit.commit('Two');
    expect(b).toBe(a);
    await features.textEdit.openAt(0, 80, 590); // busy: ignored
    finish(edited());
    await a;
    expect(sent().map((c) => (c.args.request as { newText: string }).newText)).toEqual(['One']);
    expect(features.textEdit.target).toBeNull();
  });
});

describe('moving text and images by dragging', () => {
  it('names the Shift key when a move tool is chosen', async () => {
    const { selectTool } = await editing();
    selectTool('moveImage');
    expect(currentToast()).toMatchObject({ message: SHIFT_HINT, title: 'Move image' });
    selectTool('moveText');
    expect(currentToast()).toMatchObject({ message: SHIFT_HINT, title: 'Move text' });
  });

  it('moves the smallest run or image under the start of the drag', async () => {
    const { desk, feature: features, selectTool, sent } = await editing();
    const handle = desk.doc!.handle;
    selectTool('moveText');
    await features.textEdit.moveDraggedObject(0, 511, 699, 5, -20); // 1 point off the icon: still hits it
    selectTool('moveImage');
    await features.textEdit.moveDraggedObject(0, 150, 150, -10, 0);
    const requests = sent().map((c) => [c.cmd, c.args.request]);
    expect(requests[0]).toEqual(['move_text_run_cmd', { handle, pageIndex: 0, runIndex: 3, dx: 5, dy: -20 }]);
    expect(requests[1]).toEqual(['move_image_cmd', expect.objectContaining({ placementIndex: 0, dx: -10, dy: 0 })]);
    expect(desk.doc!.can_undo).toBe(true);
  });

  it('says so and sends nothing when the drag starts on nothing', async () => {
    const { desk, feature: features, selectTool, sent } = await editing();
    selectTool('moveText');
    const text = features.textEdit.moveDraggedObject(0, 300, 300, 10, 10);
    expect((await answerNext(null)).message).toBe(NO_TEXT_TO_MOVE);
    await text;
    selectTool('moveImage');
    const image = features.textEdit.moveDraggedObject(0, 400, 400, 10, 10);
    expect((await answerNext(null)).message).toBe(NO_IMAGE_TO_MOVE);
    await image;
    expect(sent()).toEqual([]);
    expect(desk.busy).toBe(false);
    expect(pendingDialog()).toBeNull();
  });

  it('shows a refused move in the banner and keeps the document', async () => {
    const { desk, feature: features, selectTool } = await editing({
      move_image_cmd: () => {
        throw { Doc: 'placement index 0 out of range (0 images on this page)' };
      },
    });
    const before = desk.doc;
    selectTool('moveImage');
    await features.textEdit.moveDraggedObject(0, 150, 150, 10, 10);
    expect(desk.error).toContain('placement index 0 out of range');
    expect(desk.doc).toBe(before);
    expect(desk.busy).toBe(false);
  });
});
