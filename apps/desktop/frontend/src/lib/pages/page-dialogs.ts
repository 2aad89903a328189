// The questions the pages panel asks before a page command: where a blank page
// goes, which crop box, whether to delete, whether a merge takes the open
// document. Each answers null or false when the user backs out.
import type { PageSize, Rect } from '../bridge/types';
import { askChoice, askConfirm, askPrompt, showAlert } from '../dialogs/dialog-host.svelte';
import { translate } from '../i18n/locale.svelte';
import { deleteLeavesNoPage, readCropNumbers } from './page-rules';

/** True: after the page; false: before it; null: not inserted. */
export async function askInsertPosition(page: number): Promise<boolean | null> {
  const number = page + 1;
  const answer = await askChoice(
    translate('Where should the blank page go? It will be the same size as page {page}.', { page: number }),
    {
      title: translate('Insert blank page'),
      choices: [
        { value: 'after', label: translate('After page {page}', { page: number }) },
        { value: 'before', label: translate('Before page {page}', { page: number }) },
      ],
      confirmLabel: translate('Insert'),
    },
  );
  return answer === null ? null : answer === 'after';
}

export const CROP_NUMBERS_EXPECTED = 'Expected four comma-separated numbers, e.g. 10,10,400,500';
export const CROP_BOX_EMPTY =
  'That crop box has no area: right must be greater than left and top greater than bottom, by at least 1 point.';

/**
 * Asks for a crop box in the page as displayed (its size as shown in the
 * question); null when the question is dismissed or the answer is refused.
 */
export async function askCropBox(page: number, size: PageSize): Promise<Rect | null> {
  const title = translate('Set crop box');
  const answer = await askPrompt(
    translate('Crop box for page {page}, as "left,bottom,right,top" in PDF points (page is {w}×{h}pt):', {
      page: page + 1,
      w: Math.round(size.width),
      h: Math.round(size.height),
    }),
    { title, confirmLabel: translate('Crop') },
  );
  if (answer === null || answer.trim() === '') return null;
  const read = readCropNumbers(answer);
  if (read.kind === 'ok') return read.rect;
  await showAlert(translate(read.kind === 'emptyBox' ? CROP_BOX_EMPTY : CROP_NUMBERS_EXPECTED), title);
  return null;
}

/** The delete rule: never every page; otherwise a confirmation naming the page or the count. */
export async function confirmDeletion(pages: readonly number[], pageCount: number): Promise<boolean> {
  if (deleteLeavesNoPage(pages.length, pageCount)) {
    await showAlert(translate('A document has to keep at least one page.'), translate('Delete pages?'));
    return false;
  }
  const message =
    pages.length === 1
      ? translate('Delete page {page}? You can undo this with ⌘Z.', { page: pages[0] + 1 })
      : translate('Delete {count} pages? You can undo this with ⌘Z.', { count: pages.length });
  return askConfirm(message, {
    title: translate('Delete pages?'),
    confirmLabel: translate('Delete'),
    destructive: true,
  });
}

/** Whether the open document goes first into a merge (shown as written, in every language). */
export function askMergeInclusion(dirty: boolean): Promise<boolean> {
  const message = dirty
    ? 'This document has unsaved changes. Include its current content in the merge?'
    : 'Include the document you currently have open in this merge?';
  return askConfirm(message, { title: 'Merge PDFs', confirmLabel: 'Include it' });
}
