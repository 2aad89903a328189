import { describe, expect, it, vi } from 'vitest';
import { holdBusy, openDesk } from '../../test/desk-fixture';
import { buildFeatures, featureRows } from '../shell/features';
import { FeatureTable } from './feature-table';

/** Every feature on a desk with one document open, and the table of their rows. */
async function featuresOn(extra: Parameters<typeof openDesk>[1] = {}) {
  const { desk, feature } = await openDesk(buildFeatures, extra);
  const table = new FeatureTable(featureRows(feature, desk));
  const run = vi.fn();
  return { desk, features: feature, table, run, states: () => table.states(run) };
}

describe('the feature table', () => {
  it('hides the form-fields panel without fields and explains an empty outline; both panels apply once there is something to show', async () => {
    const { desk, states, table } = await featuresOn();
    desk.open.add('forms');
    desk.open.add('outline');
    desk.open.add('pages');
    expect(states().forms.hidden).toBe(true);
    expect(states().outline.hint).toBe('Contents — this document has no bookmarks');
    expect(table.emptyPanels(desk.open).sort()).toEqual(['forms', 'outline']);

    const field = { name: 'Name', kind: 'text', pageIndex: 0, rect: [0, 0, 10, 10], value: '', options: [] };
    const full = await featuresOn({
      list_form_fields_cmd: () => [field],
      document_outline_cmd: () => [{ title: 'One', pageIndex: 0, depth: 0 }],
    });
    full.desk.open.add('forms');
    full.desk.open.add('outline');
    expect(full.states().forms.hidden).toBe(false);
    expect(full.states().outline.hint).toBeUndefined();
    expect(full.table.emptyPanels(full.desk.open)).toEqual([]);
  });

  it('blocks the other exports while one runs, and spins only that one', async () => {
    const { desk, states } = await featuresOn();
    desk.running.add('markdown');
    expect(states().markdown).toMatchObject({ disabled: true, busy: true });
    expect(states().word).toMatchObject({ disabled: true, busy: false });
    expect(states().excel).toMatchObject({ disabled: true, busy: false });
    expect(states().pageImages).toMatchObject({ disabled: true, busy: false });
    expect(states().text).toMatchObject({ disabled: false, busy: false });
    desk.running.clear();
    desk.running.add('pageImages');
    expect(states().pageImages).toMatchObject({ disabled: false, busy: true });
  });

  it('marks open panels and dialogs', async () => {
    const { desk, states } = await featuresOn();
    desk.open.add('pages');
    desk.open.add('properties');
    expect(states().pages.selected).toBe(true);
    expect(states().properties.selected).toBe(true);
    expect(states().comments.selected).toBe(false);
  });

  it('flatten, remove markup, OCR and watermark refuse while busy; merge while a page operation runs', async () => {
    const { desk, states } = await featuresOn();
    expect(states().flatten.disabled).toBe(false);
    const release = holdBusy(desk);
    for (const id of ['flatten', 'removeMarkup', 'ocr', 'watermark', 'merge']) expect(states()[id].disabled).toBe(true);
    release();
    await desk.idle();
    desk.running.add('flatten');
    expect(states().flatten).toMatchObject({ disabled: true, busy: true });
    desk.running.add('pageOperation');
    expect(states().merge.disabled).toBe(true);
  });

  it('runs every command through the runner it is given; a tool is never run, and an entry without a row does not work', async () => {
    const { states, run, table } = await featuresOn();
    states().compress.run();
    expect(run).toHaveBeenCalledWith('compress');
    expect(table.works('highlight')).toBe(true);
    expect(table.run('highlight')).toBe(false);
    expect(table.works('saveAs')).toBe(false);
    expect(table.run('saveAs')).toBe(false);
  });

  it('hands each place the pieces of every row in order, the tool-rail footer of the active tool only, a page gesture to every row and a key to the row that answers it', () => {
    const piece = (name: string) => ({ component: (() => {}) as never, props: { name } });
    const seen: string[] = [];
    const table = new FeatureTable([
      {
        ids: ['highlight'],
        pieces: { end: [piece('comments')], toolFooter: [piece('colours')], page: [piece('selection')] },
        onPage: (action) => seen.push(`marks ${action.kind} ${action.tool}`),
        keys: { copy: () => seen.push('copy') },
      },
      {
        ids: ['redact'],
        pieces: { end: [piece('redact panel')], toolFooter: [piece('fill')] },
        onPage: (action) => seen.push(`redact ${action.kind}`),
      },
    ]);
    const names = (place: Parameters<FeatureTable['pieces']>[0], tool: string) =>
      table.pieces(place, tool).map((one) => one.props?.name);
    expect(names('end', 'select')).toEqual(['comments', 'redact panel']);
    expect(names('toolFooter', 'redact')).toEqual(['fill']);
    expect(names('toolFooter', 'select')).toEqual([]);
    expect(names('dialog', 'redact')).toEqual([]);
    table.pageAction({ page: 0, tool: 'redact', kind: 'redact', rect: [0, 0, 1, 1] });
    expect(table.key('copy')).toBe(true);
    expect(table.key('print')).toBe(false);
    expect(seen).toEqual(['marks redact redact', 'redact redact', 'copy']);
  });
});
