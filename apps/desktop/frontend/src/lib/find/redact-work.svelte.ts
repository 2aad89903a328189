// Find and redact, and the redact tool: the scan for sensitive data and
// words, the review of its candidates, their removal as one edit with the
// read-back of the saved file, and the removal of one dragged box. Both
// paths fill the removed area with the stored box fill.
import type { Backend } from '../bridge/backend';
import type { OutsideContent, RedactionCandidate, RedactionScan, Rect } from '../bridge/types';
import type { FeatureRow } from '../catalog/feature-table';
import { askConfirm, showAlert } from '../dialogs/dialog-host.svelte';
import { translate } from '../i18n/locale.svelte';
import type { DocumentChange, DocumentContext } from '../document/context';
import {
  fillColour,
  pagesInOrder,
  redactedItems,
  redactQuestion,
  storedFill,
  storeFill,
  type RedactFill,
  type ScanRequest,
} from './find-rules';

export const FIND_REDACT = 'findRedact';
/** The command's running flag while a scan runs (the catalogue shows it busy). */
const SCANNING = 'scanning';

export const REDACT_AREA_QUESTION = 'The underlying text and images in this area are permanently removed, not just covered over.';

export type RedactBackend = Pick<Backend, 'scanForRedaction' | 'redactAreas' | 'redactPage'>;

export class RedactWork {
  readonly #ed: DocumentContext;
  readonly #backend: RedactBackend;
  /** Closes the find bar, which shares the panel's place. */
  readonly #closeFind: () => void;

  scan = $state.raw<RedactionScan | null>(null);
  checked = $state<boolean[]>([]);
  active = $state(-1);
  scanning = $state(false);
  applying = $state(false);
  notice = $state<string | null>(null);
  /** On narrow windows: the panel is hidden while the active candidate is shown on the page. */
  #showOnPage = $state(false);
  fill = $state<RedactFill>(storedFill());
  /** Where the last scan found matches outside the page text; a redaction leaves them as they are. */
  outside = $state.raw<OutsideContent[]>([]);
  /** The document handle the scan (and the notice) belongs to. */
  #scanHandle: number | null = null;
  /** The request of the last scan, run again for the matches past its limit. */
  #request: ScanRequest | null = null;

  constructor(context: DocumentContext, backend: RedactBackend, closeFind: () => void) {
    this.#ed = context;
    this.#backend = backend;
    this.#closeFind = closeFind;
    context.on('documentChanged', (how) => this.documentChanged(how));
  }

  /** Find and redact, and the redact tool. */
  get row(): FeatureRow {
    return {
      ids: [FIND_REDACT, 'redact'],
      run: () => this.toggle(),
      state: () => ({ selected: this.isOpen, busy: this.#ed.running.has(SCANNING) }),
    };
  }

  /** On a narrow window, a chosen match is shown on its page in place of the list. */
  get showOnPage(): boolean {
    return this.#showOnPage;
  }

  /** Back from a match shown on its page to the list. */
  backToList(): void {
    this.#showOnPage = false;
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
    this.#closeFind();
    ed.shell.closeToolsSheet();
    ed.open.add(FIND_REDACT);
    this.#scanHandle = ed.doc.handle;
  }

  close(): void {
    this.#ed.open.delete(FIND_REDACT);
    this.#clearScan();
    this.notice = null;
    this.outside = [];
    this.#scanHandle = null;
  }

  /** Escape: leaves the narrow preview first, else closes the panel. */
  escape(): void {
    if (this.#showOnPage) this.#showOnPage = false;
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
    if (this.#ed.narrow) this.#showOnPage = true;
  }

  async runScan(request: ScanRequest): Promise<void> {
    const ed = this.#ed;
    const doc = ed.doc;
    if (!doc || this.scanning) return;
    ed.report(null);
    this.notice = null;
    this.scanning = true;
    ed.running.add(SCANNING);
    try {
      const answer = await this.#backend.scanForRedaction({ handle: doc.handle, ...request });
      // A scan of a document that has changed meanwhile is of no use.
      if (ed.doc?.handle !== doc.handle) return;
      this.scan = answer;
      this.outside = answer.outsideContent ?? [];
      this.#request = request;
      this.#scanHandle = doc.handle;
      this.checked = answer.candidates.map(() => true);
      this.active = answer.candidates.length > 0 ? 0 : -1;
    } catch (error) {
      if (ed.doc?.handle !== doc.handle) return;
      ed.report(error);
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
    // Past the scan's limit further passes remove every match not listed: the question counts them too.
    const { message, title, confirmLabel } = redactQuestion(n, scan.truncated ? (scan.remaining ?? 0) : 0);
    const confirmed = await askConfirm(message, { title, confirmLabel, destructive: true });
    // The areas belong to the scanned document: an edit or undo while the question was open drops them.
    if (!confirmed || !ed.doc || this.scan !== scan) return;
    const areas = areasOf(chosen);
    const pages = [...new Set(chosen.map((candidate) => candidate.pageIndex))];
    // Matches the user unticked stay, in later passes too: they are known by their boxes.
    const kept = scan.candidates.filter((_, index) => !this.checked[index]);
    const request = this.#request;
    this.applying = true;
    try {
      const answer = await this.#redactPass(areas, pages);
      if (!answer) return;
      let done = n;
      let passes = 1;
      let stillReadable = answer.stillReadable;
      let handle = answer.document.handle;
      // Set when passes stop with matches perhaps left: the user is told to look again.
      let unfinished = false;
      // The scan stopped at its limit: the rest is found and removed in further
      // passes until none is left or a pass removes nothing more.
      let more = scan.truncated && request !== null;
      while (more && request) {
        // Another document in front (a tab switch, an undo) ends the passes.
        if (ed.doc?.handle !== handle) {
          unfinished = true;
          break;
        }
        let next: RedactionScan;
        try {
          next = await this.#backend.scanForRedaction({ handle, ...request });
        } catch (error) {
          ed.report(error);
          unfinished = true;
          break;
        }
        const left = next.candidates.filter(
          (candidate) =>
            !kept.some((k) => sameBoxes(k, candidate)) &&
            !stillReadable.some((area) => candidate.quads.some((quad) => sameArea(area, candidate.pageIndex, quad))),
        );
        if (left.length === 0) break;
        if (ed.doc?.handle !== handle) {
          unfinished = true;
          break;
        }
        const pass = await this.#redactPass(
          areasOf(left),
          [...new Set(left.map((candidate) => candidate.pageIndex))],
        );
        if (!pass) {
          unfinished = true;
          break;
        }
        handle = pass.document.handle;
        passes += 1;
        done += left.length;
        stillReadable = [...stillReadable, ...pass.stillReadable];
        more = next.truncated;
      }
      const text = redactedItems(done);
      if (unfinished) {
        this.notice = `${text} ${translate('The document changed. Find again to see what is left.')}`;
      } else if (stillReadable.length > 0) {
        this.notice = text;
      } else if (passes === 1) {
        this.notice = `${text} ${translate('Checked the saved file: none of it can be found. ⌘Z undoes it.')}`;
      } else {
        this.notice = `${text} ${translate(
          'Checked the saved file: none of it can be found. It took {passes} passes; ⌘Z undoes one pass at a time.',
          { passes },
        )}`;
      }
      if (stillReadable.length > 0) {
        await showAlert(
          translate(
            'Some text can still be found where it was redacted (page {pages}). Draw a box over it with the Redact tool, or undo and try again.',
            { pages: pagesInOrder(stillReadable) },
          ),
          translate('Find & redact'),
        );
      }
    } finally {
      this.applying = false;
    }
  }

  /** One redaction of areas as one edit; the new document is the one the panel now speaks of. */
  async #redactPass(areas: { pageIndex: number; rect: Rect }[], pages: number[]) {
    const ed = this.#ed;
    return ed.runEdit(
      async (handle) => {
        const result = await this.#backend.redactAreas({ handle, areas, color: fillColour(this.fill) });
        this.#clearScan();
        this.#scanHandle = result.document.handle;
        return result;
      },
      { change: { pages } },
    );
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
    const answer = await ed.runEdit(
      (handle) => this.#backend.redactPage({ handle, pageIndex, rect, color: fillColour(this.fill) }),
      { change: { pages: [pageIndex] } },
    );
    // The saved file is read back: text still found under the box is said, never passed over.
    if (answer && answer.stillReadable.length > 0) {
      await showAlert(
        translate(
          'Some text can still be found where it was redacted (page {pages}). Draw a box over it with the Redact tool, or undo and try again.',
          { pages: pagesInOrder(answer.stillReadable) },
        ),
        translate('Redact'),
      );
    }
  }

  /**
   * The current document changed: a scan of the old one is dropped, and the
   * panel says so when the document itself changed (an edit, undo or redo),
   * not when another document came to the front.
   */
  documentChanged(how: DocumentChange): void {
    const ed = this.#ed;
    if (!ed.doc) {
      if (this.isOpen) this.close();
      return;
    }
    if (ed.doc.handle === this.#scanHandle) return;
    this.notice =
      this.scan && how === 'revision' ? translate('The document changed. Find again to see what is left.') : null;
    this.outside = [];
    this.#clearScan();
    this.#scanHandle = ed.doc.handle;
  }

  #clearScan(): void {
    this.scan = null;
    this.checked = [];
    this.active = -1;
    this.#showOnPage = false;
  }
}

function areasOf(candidates: readonly RedactionCandidate[]): { pageIndex: number; rect: Rect }[] {
  return candidates.flatMap((candidate) => candidate.quads.map((rect) => ({ pageIndex: candidate.pageIndex, rect })));
}

function sameArea(area: { pageIndex: number; rect: Rect }, pageIndex: number, rect: Rect): boolean {
  return area.pageIndex === pageIndex && area.rect.every((value, i) => Math.abs(value - rect[i]) < 0.5);
}

/** Two candidates over the same boxes of the same page (their character indices change with every pass). */
function sameBoxes(a: RedactionCandidate, b: RedactionCandidate): boolean {
  return (
    a.quads.length === b.quads.length &&
    a.quads.every((quad, i) => sameArea({ pageIndex: a.pageIndex, rect: quad }, b.pageIndex, b.quads[i]))
  );
}
