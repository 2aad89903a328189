import { describe, expect, it, vi } from 'vitest';
import { holdBusy, info, openDesk } from '../../test/desk-fixture';
import type { OpenedDocumentInfo } from '../bridge/types';
import type { Edited } from './context';

/** A desk with one document open and no features, and what its events said. */
async function bareDesk() {
  const opened = await openDesk(() => ({}), { close_document: () => null });
  const edits: Edited[] = [];
  const changes: string[] = [];
  opened.desk.on('edited', (edit) => edits.push(edit));
  opened.desk.on('documentChanged', (how) => changes.push(how));
  return { ...opened, edits, changes };
}

describe('an edit on the desk', () => {
  it('replaces the document, tells the lists which pages it touched on which handle, and clears the flags', async () => {
    const { desk, edits, changes } = await bareDesk();
    const before = desk.doc!.handle;
    desk.report('an old failure');
    const answer = info('/docs/report.pdf', 3, { can_undo: true });
    const running = desk.runEdit(async () => answer, { change: { pages: [1] }, running: 'rotate' });
    expect([desk.busy, desk.running.has('rotate'), desk.error]).toEqual([true, true, null]);
    expect(await running).toBe(answer);
    expect(desk.doc).toBe(answer);
    expect(edits).toEqual([{ change: { pages: [1] }, before }]);
    expect(changes).toEqual(['revision']);
    expect([desk.busy, desk.running.has('rotate')]).toEqual([false, false]);
  });

  it.each([
    ['is refused while busy', 'busy'],
    ['ends quietly when the operation gives up', 'null'],
    ['shows a failure in the banner', 'banner'],
    ['hands a failure to its own handler instead', 'handler'],
  ])('%s and changes nothing', async (_, how) => {
    const { desk, edits } = await bareDesk();
    const doc = desk.doc;
    const onError = vi.fn();
    const operation = vi.fn(async (): Promise<OpenedDocumentInfo | null> => {
      if (how === 'null') return null;
      throw { Doc: 'no such page' };
    });
    if (how === 'busy') holdBusy(desk);
    const answer = await desk.runEdit(operation, how === 'handler' ? { onError } : {});
    expect(answer).toBeNull();
    expect(desk.doc).toBe(doc);
    expect(edits).toEqual([]);
    expect(operation).toHaveBeenCalledTimes(how === 'busy' ? 0 : 1);
    expect(desk.error).toBe(how === 'banner' ? 'no such page' : null);
    expect(onError.mock.calls).toEqual(how === 'handler' ? [['no such page']] : []);
  });

  it('goes to the tab that sent it: a tab in the background takes its answer and no list reloads', async () => {
    const { desk, edits, shell } = await bareDesk();
    const sender = desk.activeTab!;
    let finish: (doc: OpenedDocumentInfo) => void = () => {};
    const running = desk.runEdit(() => new Promise<OpenedDocumentInfo>((resolve) => (finish = resolve)), {
      change: { pages: [0] },
    });
    await shell.openTab(info('/docs/other.pdf'), '/docs/other.pdf');
    const shown = desk.doc;
    const answer = info('/docs/report.pdf', 3, { can_undo: true });
    finish(answer);
    await running;
    expect(sender.doc).toBe(answer);
    expect(desk.doc).toBe(shown);
    expect(edits).toEqual([]);
  });

});
