import { beforeEach, describe, expect, it, vi } from 'vitest';
import { answerNext, info, openFeatures, type Handler } from '../../test/desk-fixture';
import { freshStorage } from '../../test/memory-storage';
import { answerDialog } from '../dialogs/dialog-host.svelte';
import { currentToast, dismissToast } from '../document/toast.svelte';
import { readStored, writeStored } from '../storage';
import { defaultPageSize, exportStem, readVault, textExportName, VAULT_KEY } from './export-rules';

/** The features with "/docs/report (2).pdf" open, every page with text. */
function openReport(extra: Record<string, Handler> = {}, picks: unknown[] = []) {
  return openFeatures({ document_has_text_cmd: () => true, ...extra }, picks, { path: '/docs/report (2).pdf' });
}

beforeEach(() => {
  freshStorage();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  answerDialog(null);
  dismissToast();
});

describe('export names and choices', () => {
  it('suggests names from the document path', () => {
    expect(exportStem('/a/report (2).pdf')).toBe('report (2)');
    expect(exportStem('C:\\scans\\scan (3)')).toBe('scan');
    expect(exportStem('/a/photo.JPG')).toBe('photo');
    expect(exportStem('')).toBe('document');
    expect(textExportName('/a/Report.PDF', '.md')).toBe('Report.md');
    expect(textExportName('', '.txt')).toBe('document.txt');
  });

  it('starts pictures on Letter pages where Letter is the custom', () => {
    expect(defaultPageSize('en-US')).toBe('letter');
    expect(defaultPageSize('fil-PH')).toBe('letter');
    expect(defaultPageSize('en-GB')).toBe('a4');
  });

  it('reads a stored vault and ignores an unreadable one', () => {
    writeStored(VAULT_KEY, '{"key":"/notes","name":"notes"}');
    expect(readVault()).toEqual({ key: '/notes', name: 'notes' });
    writeStored(VAULT_KEY, 'not json');
    expect(readVault()).toBeNull();
  });
});

describe('exports of the open document', () => {
  it('never opens a file dialog for a document without text', async () => {
    const { feature: features, sent } = await openReport({ document_has_text_cmd: () => false });
    for (const run of [() => features.exports.exportWord(), () => features.exports.exportExcel(), () => features.exports.exportText()]) {
      const done = run();
      const notice = await answerNext(null);
      await done;
      expect(notice.title).toBe('No text to export');
    }
    expect(sent().map((call) => call.cmd)).toEqual(['document_has_text_cmd', 'document_has_text_cmd', 'document_has_text_cmd']);
  });

  it('writes Word under the suggested name and says where', async () => {
    const { desk, feature: features, sent } = await openReport({ export_docx_cmd: (args) => ({ path: (args.request as { outputPath: string }).outputPath }) }, [
      '/out/report (2).docx',
    ]);
    await features.exports.exportWord();
    expect(sent()[1]).toMatchObject({ cmd: 'plugin:dialog|save', args: { defaultPath: 'report (2).docx' } });
    expect(currentToast()).toMatchObject({ title: 'Word document', message: 'Saved /out/report (2).docx.' });
    expect(desk.running.size).toBe(0);
  });

  it('offers only sheets by page without tables, and says when nothing was written', async () => {
    const { feature: features } = await openReport({ document_table_count_cmd: () => 0, export_xlsx_cmd: () => ({ path: null }) }, ['/out/r.xlsx']);
    const done = features.exports.exportExcel();
    const choice = await answerNext('pages');
    expect(choice.options?.map((option) => option.value)).toEqual(['pages']);
    const alert = await answerNext(null);
    await done;
    expect(alert.message).toBe('There was nothing to put in a sheet.');
  });

  it('writes Markdown into a stored vault without a dialog and forgets the vault when that fails', async () => {
    writeStored(VAULT_KEY, '{"key":"/vault","name":"vault"}');
    const { desk, feature: features, sent } = await openReport({
      export_markdown_cmd: () => {
        throw 'the folder is gone';
      },
    });
    const done = features.exports.exportMarkdown();
    const choice = await answerNext('vault');
    await done;
    expect(choice.options?.map((option) => option.label)).toEqual(['Save as a Markdown file', 'Save to vault', 'Choose a different folder…']);
    expect(choice.defaultValue).toBe('vault');
    expect(sent().at(-1)).toEqual({
      cmd: 'export_markdown_cmd',
      args: { request: { handle: desk.doc!.handle, outputPath: '/vault/report (2).md', keepExisting: true } },
    });
    expect(desk.error).toBe('the folder is gone');
    expect(readStored(VAULT_KEY)).toBeNull();
  });

  it('shows a page-image failure in the dialog and keeps it open', async () => {
    const { feature: features } = await openReport({
      export_page_images_cmd: () => {
        throw { Engine: 'no page 5' };
      },
    }, ['/out']);
    features.exports.openImages();
    await features.exports.exportImages();
    expect(features.exports.imagesOpen).toBe(true);
    expect(features.exports.imagesFailure).toBe('The page images could not be saved: no page 5');
  });
});

describe('PDF from pictures', () => {
  it('keeps the pictures in order, sends margin 0 for picture-sized pages and opens the result', async () => {
    const { desk, feature: features, sent } = await openReport({ create_pdf_from_images_cmd: () => info('/out/a.pdf') }, ['/out/a.pdf']);
    features.exports.addPictures(['/p/a.jpg', '/p/b.png', '/p/c.png']);
    features.exports.movePicture(2, -1);
    features.exports.removePicture(0);
    expect(features.exports.pictures).toEqual(['/p/c.png', '/p/b.png']);
    features.exports.pageSize = 'image';
    features.exports.margin = 72;
    await features.exports.createPdf();
    expect(sent().at(-1)).toEqual({
      cmd: 'create_pdf_from_images_cmd',
      args: { request: { imagePaths: ['/p/c.png', '/p/b.png'], outputPath: '/out/a.pdf', pageSize: 'image', margin: 0 } },
    });
    expect(features.exports.pictures).toBeNull();
    expect(desk.tabs.map((tab) => tab.filePath)).toEqual(['/docs/report (2).pdf', '/out/a.pdf']);
  });

  it('shows a failure in the dialog and keeps the list', async () => {
    const { feature: features } = await openReport({
      create_pdf_from_images_cmd: () => {
        throw { Doc: 'picture 1 is not a JPEG or PNG that can go into a PDF' };
      },
    }, ['/out/a.pdf']);
    features.exports.addPictures(['/p/a.gif.png']);
    await features.exports.createPdf();
    expect(features.exports.picturesFailure).toBe('picture 1 is not a JPEG or PNG that can go into a PDF');
    expect(features.exports.pictures).toEqual(['/p/a.gif.png']);
  });
});
