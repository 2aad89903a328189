// One open document as a tab: its record, its zoom and page, the revision each
// page's pixels show and the history of its edits.
import type { OpenedDocumentInfo } from '../bridge/types';
import { EditTrail, PagePixels } from '../view/page-pixels';

/**
 * One open document. Its record is only ever replaced whole, so it is kept
 * as given rather than made deeply reactive: a long document's page list would
 * otherwise cost a signal per page on every read.
 */
export class OpenTab {
  doc: OpenedDocumentInfo;
  filePath: string;
  zoom = $state(1);
  currentPage = $state(0);
  /** Which revision's pixels each page shows. */
  pixels: PagePixels;
  /** The pages each edit of this tab touched, for undo and redo. */
  readonly trail = new EditTrail();
  /** Set as the tab starts to close: answers that come after have no tab to show them. */
  closed = false;

  constructor(doc: OpenedDocumentInfo, filePath: string) {
    this.doc = $state.raw(doc);
    this.filePath = $state(filePath);
    this.pixels = $state.raw(new PagePixels(doc.handle, doc.page_count));
  }
}
