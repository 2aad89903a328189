import { beforeEach, describe, expect, it, vi } from 'vitest';
import { openFeatures } from '../../test/desk-fixture';
import { freshStorage } from '../../test/memory-storage';
import { Backend } from '../bridge/backend';
import type { AnnotationSummary, OpenedDocumentInfo } from '../bridge/types';
import { answerDialog, pendingDialog, type PendingDialog } from '../dialogs/dialog-host.svelte';
import { Editor } from '../shell/editor.svelte';
import { currentToast, dismissToast } from '../shell/toast.svelte';
import { finishDrag } from '../view/gestures';
import {
  hitAnnotation,
  linksOf,
  NO_TEXT_FOUND,
  pdfDate,
  REMOVE_MARKUP_QUESTION,
  removedMarkupText,
  type ListedAnnotation,
} from './annotation-work.svelte';
import { colourFor, hexColour, markupPalette, parseHexColour } from './colours';

let nextHandle = 1;

function info(pages = 2, overrides: Partial<OpenedDocumentInfo> = {}): OpenedDocumentInfo {
  return {
    handle: nextHandle++,
    page_count: pages,
    page_sizes: Array.from({ length: pages }, () => ({ width: 612, height: 792 })),
    can_undo: false,
    can_redo: false,
    is_dirty: false,
    file_path: '/docs/report.pdf',
    ...overrides,
  };
}

type Handler = (args: Record<string, unknown>) => unknown;

const YELLOW = markupPalette[0].colour;

/** An editor in annotate mode over a fake back end whose page lists come from `lists`. */
async function openEditor(extra: Record<string, Handler> = {}, lists: AnnotationSummary[][] = []) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const answers: Record<string, Handler> = {
    open_document: () => info(),
    list_page_annotations: (args) => lists[Number(args.pageIndex)] ?? [],
    list_form_fields_cmd: () => [],
    list_signatures_cmd: () => [],
    document_outline_cmd: () => [],
    add_annotation_cmd: () => info(2, { is_dirty: true, can_undo: true }),
    delete_annotation_cmd: () => info(2, { is_dirty: true, can_undo: true }),
    ...extra,
  };
  const backend = new Backend({
    invoke: async <T,>(cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw new Error(`unexpected command ${cmd}`);
      return answer(args) as T;
    },
  });
  const editor = new Editor(backend);
  await editor.openPath('/docs/report.pdf');
  await settle();
  editor.changeMode('annotate', false);
  calls.length = 0;
  const sent = () => calls.filter((call) => !call.cmd.startsWith('list_') && call.cmd !== 'document_outline_cmd');
  const listed = () => calls.filter((call) => call.cmd === 'list_page_annotations');
  return { editor, sent, listed };
}

async function settle() {
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

async function answerNext(answer: string | null): Promise<PendingDialog> {
  await settle();
  const dialog = pendingDialog();
  expect(dialog).not.toBeNull();
  answerDialog(answer);
  return dialog!;
}

beforeEach(() => {
  freshStorage();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  answerDialog(null);
  dismissToast();
});

function dragRecord(tool: string, from: [number, number], to: [number, number]) {
  const outcome = finishDrag({
    tool,
    start: { x: from[0], y: from[1] },
    current: { x: to[0], y: to[1] },
    widthPt: 612,
    heightPt: 792,
    color: YELLOW,
    fieldPicked: false,
  });
  if (outcome.kind !== 'annotation') throw new Error(`no annotation from ${tool}`);
  return outcome.record;
}

describe('adding markup', () => {
  it('puts a highlight on the text lines under the drag and reloads the annotations of its page only', async () => {
    const { editor, sent, listed } = await openEditor({
      text_selection_quads_cmd: () => [
        [72, 695, 300, 722],
        [72, 655, 190, 682],
      ],
    });
    const before = editor.desk.doc!.handle;
    editor.selectTool('highlight');
    await editor.features.annotate.create(0, dragRecord('highlight', [70, 725], [200, 660]));
    await settle();
    const [select, add] = sent();
    expect(select).toEqual({
      cmd: 'text_selection_quads_cmd',
      args: { request: { handle: before, pageIndex: 0, x0: 70, y0: 660, x1: 200, y1: 725 } },
    });
    expect(add.cmd).toBe('add_annotation_cmd');
    const request = add.args.request as Record<string, unknown>;
    expect(request).toMatchObject({
      handle: before,
      pageIndex: 0,
      rect: [72, 655, 300, 722],
      color: YELLOW,
      opacity: 0.4,
      contents: null,
      annotation: { kind: 'highlight', quads: [[72, 695, 300, 722], [72, 655, 190, 682]] },
    });
    expect(String(request.modified)).toMatch(/^D:\d{14}[+-]\d{2}'\d{2}'$/);
    expect(editor.desk.doc!.handle).not.toBe(before);
    expect(editor.desk.doc!.is_dirty).toBe(true);
    expect(listed().map((call) => call.args.pageIndex)).toEqual([0]);
    expect(editor.desk.busy).toBe(false);
  });

  it('over no text shows the alert and sends nothing else', async () => {
    const { editor, sent } = await openEditor({ text_selection_quads_cmd: () => [] });
    const before = editor.desk.doc!.handle;
    editor.selectTool('strikeOut');
    const creating = editor.features.annotate.create(0, dragRecord('strikeOut', [400, 300], [500, 200]));
    const alert = await answerNext('ok');
    await creating;
    expect(alert.message).toBe(NO_TEXT_FOUND);
    expect(sent().map((call) => call.cmd)).toEqual(['text_selection_quads_cmd']);
    expect(editor.desk.doc!.handle).toBe(before);
  });

  it('sends shapes, ink and notes as drawn, and shows a failure in the banner', async () => {
    let fail = false;
    const { editor, sent } = await openEditor({
      add_annotation_cmd: () => {
        if (fail) throw { Annot: 'annotation has no geometry (empty quad/stroke list)' };
        return info();
      },
    });
    editor.selectTool('rectangle');
    await editor.features.annotate.create(1, dragRecord('rectangle', [10, 10], [60, 80]));
    await editor.features.annotate.create(1, {
      rect: [100, 640, 320, 700],
      color: YELLOW,
      opacity: 1,
      annotation: { kind: 'freeText', text: 'Check this', fontSize: 12 },
    });
    const requests = sent().map((call) => call.args.request as Record<string, unknown>);
    expect(requests[0]).toMatchObject({ pageIndex: 1, rect: [10, 10, 60, 80], annotation: { kind: 'square', lineWidth: 2 } });
    expect(requests[1]).toMatchObject({ rect: [100, 640, 320, 700], annotation: { kind: 'freeText', fontSize: 12 } });

    fail = true;
    const kept = editor.desk.doc!.handle;
    await editor.features.annotate.create(0, dragRecord('ellipse', [10, 10], [60, 80]));
    expect(editor.desk.error).toBe('annotation has no geometry (empty quad/stroke list)');
    expect(editor.desk.doc!.handle).toBe(kept);
    expect(editor.desk.busy).toBe(false);
  });

  it('tiny drags make nothing', () => {
    expect(finishDrag({ tool: 'highlight', start: { x: 0, y: 0 }, current: { x: 2, y: 2 }, widthPt: 612, heightPt: 792, color: YELLOW, fieldPicked: false }).kind).toBe('none');
    expect(finishDrag({ tool: 'rectangle', start: { x: 0, y: 0 }, current: { x: 2, y: 40 }, widthPt: 612, heightPt: 792, color: YELLOW, fieldPicked: false }).kind).toBe('none');
  });
});

const highlight: AnnotationSummary = { id: [12, 0], subtype: 'StrikeOut', rect: [10, 10, 100, 30], contents: null };
const widget: AnnotationSummary = { id: [13, 0], subtype: 'Widget', rect: [10, 10, 100, 30], contents: null };
const link: AnnotationSummary = {
  id: [14, 0],
  subtype: 'Link',
  rect: [200, 200, 300, 220],
  contents: null,
  link: { kind: 'uri', uri: 'javascript:alert(1)' },
};

describe('taps on annotations', () => {
  it('select asks before deleting markup; erase deletes at once', async () => {
    const { editor, sent } = await openEditor({}, [[highlight]]);
    expect(editor.features.annotate.list).toHaveLength(1);
    editor.selectTool('select');
    const tap = editor.features.annotate.toolClick(0, 50, 31.5);
    const question = await answerNext(null);
    await tap;
    expect(question.message).toBe('Delete this strikeout annotation? You can undo this with ⌘Z.');
    expect(question.title).toBe('Delete annotation?');
    expect(sent()).toEqual([]);

    const confirmed = editor.features.annotate.toolClick(0, 50, 20);
    await answerNext('ok');
    await confirmed;
    expect(sent()).toEqual([
      { cmd: 'delete_annotation_cmd', args: { request: { handle: expect.any(Number), pageIndex: 0, annotationId: [12, 0] } } },
    ]);

    editor.selectTool('erase');
    await editor.features.annotate.toolClick(0, 50, 20);
    expect(sent()).toHaveLength(2);
    await editor.features.annotate.toolClick(1, 50, 20);
    await editor.features.annotate.toolClick(0, 500, 500);
    expect(sent()).toHaveLength(2);
  });

  it('select never deletes widgets or links; a script link is not opened', async () => {
    const { editor, sent } = await openEditor({}, [[widget, link]]);
    editor.selectTool('select');
    await editor.features.annotate.toolClick(0, 50, 20);
    expect(sent()).toEqual([]);
    const tap = editor.features.annotate.toolClick(0, 250, 210);
    const alert = await answerNext('ok');
    await tap;
    expect(alert.title).toBe('Link not opened');
    expect(sent()).toEqual([]);
    editor.selectTool('erase');
    await editor.features.annotate.toolClick(0, 50, 20);
    expect(sent().map((call) => (call.args.request as { annotationId: number[] }).annotationId)).toEqual([[13, 0]]);
  });

  it('the later of two overlapping annotations is hit', () => {
    const list: ListedAnnotation[] = [
      { ...highlight, pageIndex: 0 },
      { ...widget, id: [20, 0], pageIndex: 0 },
      { ...widget, id: [21, 0], pageIndex: 1 },
    ];
    expect(hitAnnotation(list, 0, 12, 12)?.id).toEqual([20, 0]);
    expect(hitAnnotation(list, 0, 8, 8)?.id).toEqual([20, 0]);
    expect(hitAnnotation(list, 0, 7.9, 8)).toBeNull();
  });
});

describe('text selection and copying', () => {
  it('selects from the top-left to the bottom-right corner and copies the text', async () => {
    const { editor, sent } = await openEditor({
      select_text_cmd: () => ({ quads: [[72, 695, 300, 722]], text: 'Hello' }),
    });
    editor.selectTool('select');
    await editor.features.annotate.selectText(0, [70, 690, 310, 725]);
    expect(sent()[0].args.request).toEqual({ handle: editor.desk.doc!.handle, pageIndex: 0, x0: 70, y0: 725, x1: 310, y1: 690 });
    expect(editor.features.annotate.selection).toEqual({ pageIndex: 0, quads: [[72, 695, 300, 722]], text: 'Hello' });

    const written: string[] = [];
    expect(await editor.features.annotate.copySelection({ writeText: async (text) => void written.push(text) })).toBe(true);
    expect(written).toEqual(['Hello']);
    expect(currentToast()?.message).toBe('Copied 5 characters.');

    await editor.features.annotate.copySelection({ writeText: async () => Promise.reject(new Error('denied')) });
    expect(editor.desk.error).toBe("Couldn't copy — this browser refused clipboard access.");

    editor.selectTool('highlight');
    expect(editor.features.annotate.selection).toBeNull();
  });
});

describe('colours and records', () => {
  it('every markup tool starts yellow and keeps its own pick', async () => {
    const { editor } = await openEditor();
    editor.selectTool('underline');
    expect(editor.features.annotate.colour).toEqual(YELLOW);
    editor.features.annotate.pickColour([0, 0, 0]);
    editor.selectTool('ink');
    expect(editor.features.annotate.colour).toEqual(YELLOW);
    editor.selectTool('underline');
    expect(editor.features.annotate.colour).toEqual([0, 0, 0]);
    expect(colourFor({}, 'signature')).toEqual([0, 0, 0]);
  });

  it('hex colours, PDF dates and link labels', () => {
    expect(hexColour([1, 0.92, 0.23])).toBe('#ffeb3b');
    expect(hexColour([2, -1, 0.5])).toBe('#ff0080');
    expect(parseHexColour('#ffeb3b')).toEqual([1, 235 / 255, 59 / 255]);
    expect(parseHexColour('red')).toBeNull();
    const date = pdfDate(new Date(2026, 11, 17, 7, 5, 9));
    expect(date.slice(0, 16)).toBe('D:20261217070509');
    expect(date).toMatch(/[+-]\d{2}'\d{2}'$/);
    expect(
      linksOf([
        { ...link, pageIndex: 0 },
        { id: [1, 0], subtype: 'Link', rect: [0, 0, 1, 1], contents: null, link: { kind: 'page', pageIndex: 4 }, pageIndex: 2 },
      ]).map((l) => l.label),
    ).toEqual(['javascript:alert(1)', 'Go to page 5']);
  });
});

describe('remove markup', () => {
  it('asks first, runs one command, takes the new document and reloads the lists', async () => {
    const answered = info(2, { is_dirty: true, can_undo: true });
    let finish: () => void = () => {};
    const { editor, sent, listed } = await openEditor({
      remove_markup_cmd: () =>
        new Promise((resolve) => {
          finish = () => resolve({ document: answered, annotations: 3, layers: 1 });
        }),
    });
    const declined = editor.runCommand('removeMarkup');
    const question = await answerNext(null);
    await declined;
    expect(question).toMatchObject({ title: 'Remove markup', confirmLabel: 'Remove markup', message: REMOVE_MARKUP_QUESTION });
    expect(sent()).toEqual([]);

    editor.pickEntry('removeMarkup');
    await answerNext('ok');
    await settle();
    expect(sent()).toEqual([{ cmd: 'remove_markup_cmd', args: { request: { handle: expect.any(Number) } } }]);
    expect(editor.states.removeMarkup).toMatchObject({ disabled: true, busy: true });
    finish();
    await settle();
    expect(editor.desk.doc?.handle).toBe(answered.handle);
    expect(listed().length).toBeGreaterThan(0);
    expect(currentToast()).toMatchObject({ title: 'Remove markup', message: 'Removed 3 annotations and 1 flattened layer. ⌘Z undoes it.' });
    expect(editor.states.removeMarkup).toMatchObject({ disabled: false, busy: false });
    expect(editor.desk.busy).toBe(false);
  });

  it('a failure goes to the banner and keeps the document', async () => {
    const { desk, feature: features, states } = await openFeatures({
      remove_markup_cmd: () => {
        throw { Doc: 'failed to decode content stream: unexpected end' };
      },
    });
    const before = desk.doc;
    const run = features.annotate.removeMarkup();
    await answerNext('ok');
    await run;
    expect(desk.doc).toBe(before);
    expect(desk.error).toContain('failed to decode content stream: unexpected end');
    expect(states().removeMarkup.busy).toBe(false);
  });

  it('says what went, or that there was nothing', () => {
    expect(removedMarkupText(0, 0)).toBe('Nothing to remove — no annotations, and no flattened pen layer this can identify.');
    expect(removedMarkupText(1, 0)).toBe('Removed 1 annotation. ⌘Z undoes it.');
    expect(removedMarkupText(0, 2)).toBe('Removed 2 flattened layers. ⌘Z undoes it.');
  });
});
