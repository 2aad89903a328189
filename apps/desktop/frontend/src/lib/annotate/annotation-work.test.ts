import { beforeEach, describe, expect, it, vi } from 'vitest';
import { answerNext, info as documentInfo, openFeatures, settle, type Handler } from '../../test/desk-fixture';
import { freshStorage } from '../../test/memory-storage';
import type { AnnotationSummary, OpenedDocumentInfo } from '../bridge/types';
import { answerDialog } from '../dialogs/dialog-host.svelte';
import { currentToast, dismissToast } from '../document/toast.svelte';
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
import { colourFor, hexColour, markupPalette, parseHexColour } from '../ui/colours';

const info = (pages = 2, overrides: Partial<OpenedDocumentInfo> = {}) => documentInfo('/docs/report.pdf', pages, overrides);

const YELLOW = markupPalette[0].colour;

/** The features over a two-page document whose page lists come from `lists`. */
async function annotating(extra: Record<string, Handler> = {}, lists: AnnotationSummary[][] = []) {
  const opened = await openFeatures(
    {
      list_page_annotations: (args) => lists[Number(args.pageIndex)] ?? [],
      add_annotation_cmd: () => info(2, { is_dirty: true, can_undo: true }),
      delete_annotation_cmd: () => info(2, { is_dirty: true, can_undo: true }),
      ...extra,
    },
    [],
    { pages: 2 },
  );
  await settle();
  opened.calls.length = 0;
  const listed = () => opened.calls.filter((call) => call.cmd === 'list_page_annotations');
  return { ...opened, listed };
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
    const { desk, feature: features, selectTool, sent, listed } = await annotating({
      text_selection_quads_cmd: () => [
        [72, 695, 300, 722],
        [72, 655, 190, 682],
      ],
    });
    const before = desk.doc!.handle;
    selectTool('highlight');
    await features.annotate.create(0, dragRecord('highlight', [70, 725], [200, 660]));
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
    expect(desk.doc!.handle).not.toBe(before);
    expect(desk.doc!.is_dirty).toBe(true);
    expect(listed().map((call) => call.args.pageIndex)).toEqual([0]);
    expect(desk.busy).toBe(false);
  });

  it('over no text shows the alert and sends nothing else', async () => {
    const { desk, feature: features, selectTool, sent } = await annotating({ text_selection_quads_cmd: () => [] });
    const before = desk.doc!.handle;
    selectTool('strikeOut');
    const creating = features.annotate.create(0, dragRecord('strikeOut', [400, 300], [500, 200]));
    const alert = await answerNext('ok');
    await creating;
    expect(alert.message).toBe(NO_TEXT_FOUND);
    expect(sent().map((call) => call.cmd)).toEqual(['text_selection_quads_cmd']);
    expect(desk.doc!.handle).toBe(before);
  });

  it('sends shapes, ink and notes as drawn, and shows a failure in the banner', async () => {
    let fail = false;
    const { desk, feature: features, selectTool, sent } = await annotating({
      add_annotation_cmd: () => {
        if (fail) throw { Annot: 'annotation has no geometry (empty quad/stroke list)' };
        return info();
      },
    });
    selectTool('rectangle');
    await features.annotate.create(1, dragRecord('rectangle', [10, 10], [60, 80]));
    await features.annotate.create(1, {
      rect: [100, 640, 320, 700],
      color: YELLOW,
      opacity: 1,
      annotation: { kind: 'freeText', text: 'Check this', fontSize: 12 },
    });
    const requests = sent().map((call) => call.args.request as Record<string, unknown>);
    expect(requests[0]).toMatchObject({ pageIndex: 1, rect: [10, 10, 60, 80], annotation: { kind: 'square', lineWidth: 2 } });
    expect(requests[1]).toMatchObject({ rect: [100, 640, 320, 700], annotation: { kind: 'freeText', fontSize: 12 } });

    fail = true;
    const kept = desk.doc!.handle;
    await features.annotate.create(0, dragRecord('ellipse', [10, 10], [60, 80]));
    expect(desk.error).toBe('annotation has no geometry (empty quad/stroke list)');
    expect(desk.doc!.handle).toBe(kept);
    expect(desk.busy).toBe(false);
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
    const { feature: features, selectTool, sent } = await annotating({}, [[highlight]]);
    expect(features.annotate.list).toHaveLength(1);
    selectTool('select');
    const tap = features.annotate.toolClick(0, 50, 31.5);
    const question = await answerNext(null);
    await tap;
    expect(question.message).toBe('Delete this strikeout annotation? You can undo this with ⌘Z.');
    expect(question.title).toBe('Delete annotation?');
    expect(sent()).toEqual([]);

    const confirmed = features.annotate.toolClick(0, 50, 20);
    await answerNext('ok');
    await confirmed;
    expect(sent()).toEqual([
      { cmd: 'delete_annotation_cmd', args: { request: { handle: expect.any(Number), pageIndex: 0, annotationId: [12, 0] } } },
    ]);

    selectTool('erase');
    await features.annotate.toolClick(0, 50, 20);
    expect(sent()).toHaveLength(2);
    await features.annotate.toolClick(1, 50, 20);
    await features.annotate.toolClick(0, 500, 500);
    expect(sent()).toHaveLength(2);
  });

  it('select never deletes widgets or links; a script link is not opened', async () => {
    const { feature: features, selectTool, sent } = await annotating({}, [[widget, link]]);
    selectTool('select');
    await features.annotate.toolClick(0, 50, 20);
    expect(sent()).toEqual([]);
    const tap = features.annotate.toolClick(0, 250, 210);
    const alert = await answerNext('ok');
    await tap;
    expect(alert.title).toBe('Link not opened');
    expect(sent()).toEqual([]);
    selectTool('erase');
    await features.annotate.toolClick(0, 50, 20);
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
    const { desk, feature: features, selectTool, sent } = await annotating({
      select_text_cmd: () => ({ quads: [[72, 695, 300, 722]], text: 'Hello' }),
    });
    selectTool('select');
    await features.annotate.selectText(0, [70, 690, 310, 725]);
    expect(sent()[0].args.request).toEqual({ handle: desk.doc!.handle, pageIndex: 0, x0: 70, y0: 725, x1: 310, y1: 690 });
    expect(features.annotate.selection).toEqual({ pageIndex: 0, quads: [[72, 695, 300, 722]], text: 'Hello' });

    const written: string[] = [];
    expect(await features.annotate.copySelection({ writeText: async (text) => void written.push(text) })).toBe(true);
    expect(written).toEqual(['Hello']);
    expect(currentToast()?.message).toBe('Copied 5 characters.');

    await features.annotate.copySelection({ writeText: async () => Promise.reject(new Error('denied')) });
    expect(desk.error).toBe("Couldn't copy — this browser refused clipboard access.");

    selectTool('highlight');
    expect(features.annotate.selection).toBeNull();
  });
});

describe('colours and records', () => {
  it('every markup tool starts yellow and keeps its own pick', async () => {
    const { feature: features, selectTool } = await annotating();
    selectTool('underline');
    expect(features.annotate.colour).toEqual(YELLOW);
    features.annotate.pickColour([0, 0, 0]);
    selectTool('ink');
    expect(features.annotate.colour).toEqual(YELLOW);
    selectTool('underline');
    expect(features.annotate.colour).toEqual([0, 0, 0]);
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
    const { desk, run, states, sent, listed } = await annotating({
      remove_markup_cmd: () =>
        new Promise((resolve) => {
          finish = () => resolve({ document: answered, annotations: 3, layers: 1 });
        }),
    });
    const declined = run('removeMarkup');
    const question = await answerNext(null);
    await declined;
    expect(question).toMatchObject({ title: 'Remove markup', confirmLabel: 'Remove markup', message: REMOVE_MARKUP_QUESTION });
    expect(sent()).toEqual([]);

    run('removeMarkup');
    await answerNext('ok');
    await settle();
    expect(sent()).toEqual([{ cmd: 'remove_markup_cmd', args: { request: { handle: expect.any(Number) } } }]);
    expect(states().removeMarkup).toMatchObject({ disabled: true, busy: true });
    finish();
    await settle();
    expect(desk.doc?.handle).toBe(answered.handle);
    expect(listed().length).toBeGreaterThan(0);
    expect(currentToast()).toMatchObject({ title: 'Remove markup', message: 'Removed 3 annotations and 1 flattened layer. ⌘Z undoes it.' });
    expect(states().removeMarkup).toMatchObject({ disabled: false, busy: false });
    expect(desk.busy).toBe(false);
  });

  it('a failure goes to the banner and keeps the document', async () => {
    const { desk, feature: features, states } = await annotating({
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
