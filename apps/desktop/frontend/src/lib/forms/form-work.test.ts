import { beforeEach, describe, expect, it, vi } from 'vitest';
import { answerNext, info, openFeatures, settle, type Handler } from '../../test/desk-fixture';
import { openEditor } from '../../test/editor-fixture';
import { freshStorage } from '../../test/memory-storage';
import type { FormField } from '../bridge/types';
import { answerDialog } from '../dialogs/dialog-host.svelte';
import { currentToast, dismissToast } from '../document/toast.svelte';
import {
  currentValue,
  findPick,
  FLATTEN_MARKUP,
  FLATTEN_WITH_FIELDS,
  flattenedText,
  newFieldName,
  panelRows,
} from './form-work.svelte';

beforeEach(() => {
  freshStorage();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  answerDialog(null);
  dismissToast();
});

function field(name: string, overrides: Partial<FormField> = {}): FormField {
  return {
    pageIndex: 0,
    name,
    kind: 'text',
    rect: [100, 700, 260, 722],
    value: '',
    isChecked: null,
    isReadOnly: false,
    options: [],
    ...overrides,
  };
}

const STYLE = { font: 'helvetica', fontSize: 0, color: [0, 0, 0], checkStyle: 'check' };

/** The back end's answers for a document whose field list is `state.fields`. */
function formAnswers(state: { fields: FormField[] }, extra: Record<string, Handler>): Record<string, Handler> {
  return {
    list_form_fields_cmd: () => state.fields,
    form_field_style_cmd: () => STYLE,
    fill_form_fields_cmd: () => info('/docs/report.pdf', 3, { is_dirty: true }),
    ...extra,
  };
}

/** The features over a document whose field list is `fields` (`state.fields` answers later lists). */
async function formDesk(fields: FormField[], extra: Record<string, Handler> = {}) {
  const state = { fields };
  const opened = await openFeatures(formAnswers(state, extra));
  await settle();
  return { ...opened, state };
}

/** An editor over a document whose field list is `fields`. */
async function formEditor(fields: FormField[], extra: Record<string, Handler> = {}) {
  const opened = await openEditor(formAnswers({ fields }, extra));
  await settle();
  return opened;
}

describe('form field rules', () => {
  it('names a new field with the smallest free number of its kind', () => {
    expect(newFieldName('text', [field('text_1'), field('text_3')])).toBe('text_2');
    expect(newFieldName('checkbox', [field('text_1')])).toBe('checkbox_1');
  });

  it('reads the current value: a check box as "true" or "false", else the value', () => {
    const fields = [field('agree', { kind: 'checkbox', isChecked: null }), field('name', { value: null })];
    expect(currentValue(fields, 'agree')).toBe('false');
    expect(currentValue(fields, 'name')).toBe('');
    expect(currentValue(fields, 'nobody')).toBeNull();
  });

  it('picks by name the widget closest to a rectangle, keyed by its place in the list', () => {
    const fields = [
      field('a', { pageIndex: 1 }),
      field('a', { rect: [0, 0, 10, 10] }),
      field('a', { rect: [300, 300, 400, 320] }),
      field('a', { kind: 'comboBox', rect: [300, 300, 400, 320] }),
    ];
    expect(findPick(fields, 0, 'a', [290, 300, 400, 320])?.key).toBe('a#2');
    expect(findPick(fields, 0, 'a')?.key).toBe('a#1');
    expect(findPick(fields, 0, 'b')).toBeNull();
  });

  it('gives one panel row per name, in the order names first appear', () => {
    const rows = panelRows([field('b', { pageIndex: 0 }), field('a'), field('b', { pageIndex: 1 })]);
    expect(rows.map((row) => [row.name, row.widgets.length])).toEqual([
      ['b', 2],
      ['a', 1],
    ]);
  });

  it('says what flattening did', () => {
    expect(flattenedText(0, 3)).toBe('Nothing to flatten — this document has no markup with a visible appearance.');
    expect(flattenedText(1, 2)).toBe('Flattened 1 item, left 2 interactive (links and hidden markup). ⌘Z undoes it.');
    expect(flattenedText(4, 0)).toBe('Flattened 4 items. ⌘Z undoes it.');
  });
});

describe('filling', () => {
  it('an in-page change sends one pair unless the field already has that value', async () => {
    const { desk, feature: features, sent } = await formDesk([field('agree', { kind: 'checkbox', isChecked: true }), field('name', { value: 'Ann' })]);
    const handle = desk.doc!.handle;
    await features.forms.fillFromPage('agree', 'true');
    await features.forms.fillFromPage('name', 'Ann');
    expect(sent()).toEqual([]);
    await features.forms.fillFromPage('agree', 'false');
    expect(sent()).toEqual([{ cmd: 'fill_form_fields_cmd', args: { request: { handle, values: { agree: 'false' } } } }]);
    expect(desk.doc!.handle).not.toBe(handle);
    expect(desk.busy || features.forms.filling).toBe(false);
  });

  it('a refused fill goes to the banner and keeps the document', async () => {
    const { desk, feature: features } = await formDesk([field('pick', { kind: 'comboBox' })], {
      fill_form_fields_cmd: () => {
        throw { Doc: '"Four" is not one of the options of "pick"' };
      },
    });
    const before = desk.doc;
    await features.forms.fill({ pick: 'Four' });
    expect(desk.doc).toBe(before);
    expect(desk.error).toBe('"Four" is not one of the options of "pick"');
    expect(features.forms.filling).toBe(false);
  });
});

describe('the form tools', () => {
  it('create a named field, pick it with its style and ask its input for the focus', async () => {
    const made = field('text_2', { rect: [50, 678, 210, 700] });
    const { desk, feature: features, selectTool, sent, state } = await formDesk([field('text_1'), field('text_3')], {
      create_form_field_cmd: () => {
        state.fields = [field('text_1'), field('text_3'), made];
        return info('/docs/report.pdf', 3, { is_dirty: true });
      },
    });
    selectTool('addTextField');
    const handle = desk.doc!.handle;
    await features.forms.create(0, [50, 678, 210, 700], 'text');
    await settle();
    expect(sent()[0]).toEqual({
      cmd: 'create_form_field_cmd',
      args: { request: { handle, pageIndex: 0, rect: [50, 678, 210, 700], kind: 'text', name: 'text_2' } },
    });
    expect(features.forms.picked).toMatchObject({ key: 'text_2#2', name: 'text_2', kind: 'text' });
    expect(features.forms.style).toEqual(STYLE);
    expect(features.forms.focusRequest?.name).toBe('text_2');

    // Another tool drops the pick.
    selectTool('addCheckbox');
    expect(features.forms.picked).toBeNull();
    expect(features.forms.style).toBeNull();
  });

  it('a change sends the picked rectangle with the change and picks the moved field again', async () => {
    const { feature: features, selectTool, sent, state } = await formDesk([field('city')], {
      update_form_field_cmd: () => {
        state.fields = [field('city', { rect: [110, 700, 270, 722] })];
        return info('/docs/report.pdf', 3, { is_dirty: true });
      },
    });
    selectTool('addTextField');
    features.forms.selectFromPage(0, { key: 'city#0', name: 'city', kind: 'text', value: '', checked: false, rect: [100, 700, 260, 722], readOnly: false });
    await settle();
    await features.forms.change({ newRect: [110, 700, 270, 722] });
    await settle();
    expect(sent().find((call) => call.cmd === 'update_form_field_cmd')?.args).toEqual({
      request: { handle: expect.any(Number), pageIndex: 0, name: 'city', rect: [100, 700, 260, 722], newRect: [110, 700, 270, 722] },
    });
    expect(features.forms.picked?.rect).toEqual([110, 700, 270, 722]);
  });

  it('delete finds the widget by its rectangle, or does nothing', async () => {
    const widget = { id: [12, 0], subtype: 'Widget', rect: [100.4, 700, 260, 722], contents: null };
    const { feature: features, selectTool, sent } = await openFeatures({
      list_form_fields_cmd: () => [field('city')],
      list_page_annotations: (args) => (args.pageIndex === 0 ? [widget] : []),
      form_field_style_cmd: () => STYLE,
      delete_annotation_cmd: () => info('/docs/report.pdf', 3, { is_dirty: true }),
    });
    await settle();
    selectTool('addTextField');
    const pageField = { key: 'city#0', name: 'city', kind: 'text' as const, value: '', checked: false, readOnly: false };
    features.forms.selectFromPage(1, { ...pageField, rect: [100, 700, 260, 722] });
    await features.forms.deletePicked();
    expect(sent().filter((call) => call.cmd === 'delete_annotation_cmd')).toEqual([]);

    features.forms.selectFromPage(0, { ...pageField, rect: [100, 700, 260, 722] });
    await features.forms.deletePicked();
    expect(sent().find((call) => call.cmd === 'delete_annotation_cmd')?.args).toEqual({
      request: { handle: expect.any(Number), pageIndex: 0, annotationId: [12, 0] },
    });
    expect(features.forms.picked).toBeNull();
  });
});

describe('flatten', () => {
  it('asks, sends formFields only when there are fields, and reports in a toast', async () => {
    const answered = info('/docs/report.pdf', 3, { is_dirty: true, can_undo: true });
    const { desk, feature: features, run, states, sent } = await formDesk([], {
      flatten_document_cmd: () => ({ document: answered, flattened: 1, skipped: 2, popupsRemoved: 0 }),
    });
    const declined = features.forms.flatten();
    expect((await answerNext(null)).message).toBe(FLATTEN_MARKUP);
    await declined;
    expect(sent()).toEqual([]);

    run('flatten');
    const question = await answerNext('ok');
    expect(question).toMatchObject({ title: 'Flatten', confirmLabel: 'Flatten markup' });
    await settle();
    expect(sent()).toEqual([
      { cmd: 'flatten_document_cmd', args: { request: { handle: expect.any(Number), annotations: true, formFields: false } } },
    ]);
    expect(desk.doc).toEqual(answered);
    expect(currentToast()).toMatchObject({
      title: 'Flatten',
      message: 'Flattened 1 item, left 2 interactive (links and hidden markup). ⌘Z undoes it.',
    });
    expect(states().flatten).toMatchObject({ disabled: false, busy: false });
  });

  it('with fields asks about them too and flattens them', async () => {
    const { desk, feature: features, sent } = await formDesk([field('name')], {
      flatten_document_cmd: () => {
        throw { Doc: 'failed to encode the flattened content: bad number' };
      },
    });
    const before = desk.doc;
    const run = features.forms.flatten();
    const question = await answerNext('ok');
    await run;
    expect(question).toMatchObject({ confirmLabel: 'Flatten markup and fields', message: FLATTEN_WITH_FIELDS });
    expect(sent()[0].args).toEqual({ request: { handle: expect.any(Number), annotations: true, formFields: true } });
    expect(desk.doc).toBe(before);
    expect(desk.error).toBe('failed to encode the flattened content: bad number');
  });
});

describe('opening and the panel command', () => {
  it('a document with fields opens in the annotate mode; fill & sign opens the panel', async () => {
    const { editor } = await formEditor([field('name')]);
    expect(editor.mode).toBe('annotate');
    expect(editor.states.forms.hidden).toBe(false);
    editor.changeMode('read');
    editor.pickEntry('fillSign');
    expect(editor.mode).toBe('annotate');
    expect(editor.desk.open.has('forms')).toBe(true);
  });
});
