// Find and redact, and the redact tool: the scan for sensitive data and
// words, the review of its candidates, their removal as one edit with the
// read-back of the saved file, and the removal of one dragged box. Both
// paths fill the removed area with the stored box fill.
import { errorText } from '../bridge/errors';
import type { RedactionScan, Rect } from '../bridge/types';
import { askConfirm, showAlert } from '../dialogs/dialog-host.svelte';
import { translate } from '../i18n/locale.svelte';
import type { Editor } from '../shell/editor.svelte';
import {
  fillColour,
  pagesInOrder,
  redactedItems,
  redactItems,
  storedFill,
  storeFill,
  type RedactFill,
  type ScanRequest,
} from './find-rules';

export const FIND_REDACT = 'findRedact';
/** The command's running flag while a scan runs (the catalogue shows it busy). */
const SCANNING = 'scanning';

export const REDACT_QUESTION =
  "The text is removed from the document, not covered over, and can't be recovered from the saved file. Afterwards the saved file is read back to check that none of it can still be found.";
export const REDACT_AREA_QUESTION = 'The underlying text and images in this area are permanently removed, not just covered over.';

export class RedactWork {
  readonly #ed: Editor;

  scan = $state.raw<RedactionScan | null>(null);
  checked = $state<boolean[]>([]);
  active = $state(-1);
  scanning = $state(false);
  applying = $state(false);
  notice = $state<string | null>(null);
  /** On narrow windows: the panel is hidden while the active candidate is shown on the page. */
  showOnPage = $state(false);
  fill = $state<RedactFill>(storedFill());
  /** The document handle the scan (and the notice) belongs to. */
  #scanHandle: number | null = null;

  constructor(editor: Editor) {
    this.#ed = editor;
  }

  get isOpen(): boolean {
    return this.#ed.open.has(FIND_REDACT);
  }

  /** The "findRedact" command: closes the panel when open, else opens it (with a document only). */
  toggle(): void {
    if (this.isOpen) {
      this.close();
      return;
    }
    const ed = this.#ed;
    if (!ed.doc) return;
    ed.search.close();
    ed.toolsSheetOpen = false;
    ed.open.add(FIND_REDACT);
    this.#scanHandle = ed.doc.handle;
  }

  close(): void {
    this.#ed.open.delete(FIND_REDACT);
    this.#clearScan();
    this.notice = null;
    this.#scanHandle = null;
  }

  /** Escape: leaves the narrow preview first, else closes the panel. */
  escape(): void {
    if (this.showOnPage) this.showOnPage = false;
    else this.close();
  }

  pickFill(fill: RedactFill): void {
    this.fill = fill;
    storeFill(fill);
  }

  toggleChecked(index: number): void {
    if (index >= 0 && index < this.checked.length) this.checked[index] = !this.checked[index];
  }

  toggleAll(on: boolean): void {
    this.checked = this.checked.map(() => on);
  }

  select(index: number): void {
    if (!this.scan || index < 0 || index >= this.scan.candidates.length) return;
    this.active = index;
    if (this.#ed.narrow) this.showOnPage = true;
  }

  async runScan(request: ScanRequest): Promise<void> {
    const ed = this.#ed;
    const doc = ed.doc;
    if (!doc || this.scanning) return;
    ed.error = null;
    this.notice = null;
    this.scanning = true;
    ed.running.add(SCANNING);
    try {
      const answer = await ed.backend.scanForRedaction({ handle: doc.handle, ...request });
      // A scan of a document that has changed meanwhile is of no use.
      if (ed.doc?.handle !== doc.handle) return;
      this.scan = answer;
      this.#scanHandle = doc.handle;
      this.checked = answer.candidates.map(() => true);
      this.active = answer.candidates.length > 0 ? 0 : -1;
    } catch (error) {
      if (ed.doc?.handle !== doc.handle) return;
      ed.error = errorText(error);
      this.#clearScan();
    } finally {
      this.scanning = false;
      ed.running.delete(SCANNING);
    }
  }

  async apply(): Promise<void> {
    const ed = this.#ed;
    const scan = this.scan;
    if (!ed.doc || !scan || ed.busy || this.applying || this.scanning) return;
    const chosen = scan.candidates.filter((_, index) => this.checked[index]);
    if (chosen.length === 0) return;
    const n = chosen.length;
    const confirmed = await askConfirm(translate(REDACT_QUESTION), {
      title: redactItems(n, true),
      confirmLabel: redactItems(n),
      destructive: true,
    });
    // The areas belong to the scanned document: an edit or undo while the question was open drops them.
    if (!confirmed || !ed.doc || this.scan !== scan) return;
    const areas = chosen.flatMap((candidate) => candidate.quads.map((rect) => ({ pageIndex: candidate.pageIndex, rect })));
    const pages = [...new Set(chosen.map((candidate) => candidate.pageIndex))];
    this.applying = true;
    try {
      const answer = await ed.runDocumentOperation(
        async (handle) => {
          const result = await ed.backend.redactAreas({ handle, areas, color: fillColour(this.fill) });
          // The new document is the one the panel now speaks of.
          this.#clearScan();
          this.#scanHandle = result.document.handle;
          return result;
        },
        { pages },
      );
      if (!answer) return;
      const done = redactedItems(n);
      if (answer.stillReadable.length === 0) {
        this.notice = `${done} ${translate('Checked the saved file: none of it can be found. ⌘Z undoes it.')}`;
      } else {
        this.notice = done;
        await showAlert(
          translate(
            'Some text can still be found where it was redacted (page {pages}). Draw a box over it with the Redact tool, or undo and try again.',
            { pages: pagesInOrder(answer.stillReadable) },
          ),
          translate('Find & redact'),
        );
      }
    } finally {
      this.applying = false;
    }
  }

  /** The redact tool's box: asks, then removes what lies under it as one edit. */
  async redactArea(pageIndex: number, rect: Rect): Promise<void> {
    const ed = this.#ed;
    if (!ed.doc || ed.busy) return;
    // Shown as written.
    const confirmed = await askConfirm(REDACT_AREA_QUESTION, {
      title: 'Redact this area?',
      confirmLabel: 'Redact',
      destructive: true,
    });
    if (!confirmed) return;
    await ed.runDocumentOperation(
      (handle) => ed.backend.redactPage({ handle, pageIndex, rect, color: fillColour(this.fill) }),
      { pages: [pageIndex] },
    );
  }

  /** The current document changed: a scan of the old one is dropped, and the panel says so. */
  documentChanged(): void {
    const ed = this.#ed;
    if (!ed.doc) {
      if (this.isOpen) this.close();
      return;
    }
    if (ed.doc.handle === this.#scanHandle) return;
    this.notice = this.scan ? translate('The document changed. Find again to see what is left.') : null;
    this.#clearScan();
    this.#scanHandle = ed.doc.handle;
  }

  #clearScan(): void {
    this.scan = null;
    this.checked = [];
    this.active = -1;
    this.showOnPage = false;
  }
}
