import { beforeEach, describe, expect, it, vi } from 'vitest';
import { answerNext, holdBusy, info, openFeatures, settle } from '../../test/desk-fixture';
import { freshStorage, type MemoryStorage } from '../../test/memory-storage';
import type { OpenedDocumentInfo } from '../bridge/types';
import { answerDialog } from '../dialogs/dialog-host.svelte';
import { currentToast } from '../document/toast.svelte';
import { OCR_LANG_KEY, OCR_LANGUAGES } from './languages';

let storage: MemoryStorage;

beforeEach(() => {
  storage = freshStorage();
  answerDialog(null);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

/** Every feature on an open document whose recognition ends when `finish` is called. */
async function deskWithOcr() {
  const { desk, backend, sent, run, states } = await openFeatures();
  let finish: (outcome: OpenedDocumentInfo | Error) => void = () => {};
  const ocrDocument = vi.spyOn(backend, 'ocrDocument').mockImplementation(
    () =>
      new Promise((resolve, reject) => {
        finish = (outcome) => (outcome instanceof Error ? reject(outcome) : resolve(outcome));
      }),
  );
  return { desk, run, states, sent, ocrDocument, finish: (outcome: OpenedDocumentInfo | Error) => finish(outcome) };
}

describe('the recognise-text action', () => {
  it('asks for the language with the stored choice preselected, an unknown stored value counting as none', async () => {
    for (const [stored, preselected] of [
      ['fra', 'fra'],
      ['chi_sim', 'eng'],
      [null, 'eng'],
    ] as const) {
      if (stored === null) storage.removeItem(OCR_LANG_KEY);
      else storage.setItem(OCR_LANG_KEY, stored);
      const { desk, run, states, ocrDocument } = await deskWithOcr();
      run('ocr');
      const dialog = await answerNext(null);
      expect(dialog).toMatchObject({
        kind: 'choice',
        title: 'Recognise text',
        message: 'Which language is the text in?',
        confirmLabel: 'Run OCR',
        defaultValue: preselected,
      });
      expect(dialog.options).toEqual(OCR_LANGUAGES);
      // Cancelled: nothing runs and nothing is stored.
      expect(ocrDocument).not.toHaveBeenCalled();
      expect(storage.getItem(OCR_LANG_KEY)).toBe(stored);
    }
  });

  it('stores the choice, is busy while it runs, then shows the document with its text layer', async () => {
    const { desk, run, states, ocrDocument, finish } = await deskWithOcr();
    const before = desk.doc!;
    desk.report('an old failure');
    run('ocr');
    await answerNext('jpn+eng');
    await settle();
    expect(storage.getItem(OCR_LANG_KEY)).toBe('jpn+eng');
    expect(ocrDocument).toHaveBeenCalledWith({ handle: before.handle, lang: 'jpn+eng' });
    expect(desk.error).toBeNull();
    expect(desk.busy).toBe(true);
    expect(states().ocr).toMatchObject({ disabled: true, busy: true });

    const after = info('/docs/report.pdf', 3, { handle: 99, can_undo: true, is_dirty: true });
    finish(after);
    await settle();
    expect(desk.doc).toEqual(after);
    expect(desk.busy).toBe(false);
    expect(states().ocr).toMatchObject({ disabled: false, busy: false });
    // The end of a long recognition is told.
    expect(currentToast()?.message).toMatch(/^Recognised the text of 3 page\(s\). (⌘|Ctrl\+)Z undoes it.$/);
  });

  it('shows a failure in the error banner and keeps the document', async () => {
    const { desk, run, states, finish } = await deskWithOcr();
    const before = desk.doc;
    run('ocr');
    await answerNext('eng');
    await settle();
    finish(new Error('tile request failed (404): unknown document handle 1'));
    await settle();
    expect(desk.error).toBe('tile request failed (404): unknown document handle 1');
    expect(desk.doc).toBe(before);
    expect(desk.busy).toBe(false);
    expect(states().ocr.busy).toBe(false);
  });

  it('is disabled while another operation holds the editor busy', async () => {
    const { desk, run, states } = await deskWithOcr();
    holdBusy(desk);
    expect(states().ocr.disabled).toBe(true);
  });
});
