// The find bar: the query, its options, the hits and the stepping through
// them. Every search and every close moves a sequence number on, and only the
// answers of the latest search are shown. A search asks for a stretch of pages
// at a time, so that on a long document the first hit shows as soon as its
// page has been searched, and the bar shows how far the search has got.
import type { Backend } from '../bridge/backend';
import type { SearchHit } from '../bridge/types';
import type { FeatureRow } from '../catalog/feature-table';
import type { DocumentContext } from '../document/context';
import { stepHit } from './find-rules';

export const FIND = 'find';
/** How long typing rests before the search runs. */
export const TYPING_DELAY_MS = 200;
/** The most hits one search shows. */
export const MAX_HITS = 500;
/** Pages the first request of a search covers. */
export const FIRST_SEARCH_PAGES = 20;
/** Later requests cover as many pages as take about this long, within the bounds below. */
const SEARCH_SLICE_MS = 150;
const MIN_SEARCH_PAGES = 5;
const MAX_SEARCH_PAGES = 400;

export type SearchBackend = Pick<Backend, 'searchDocument'>;

export class SearchWork {
  readonly #ed: DocumentContext;
  readonly #backend: SearchBackend;
  /** Closes find and redact, which shares the bar's place. */
  readonly #closeRedact: () => void;

  query = $state('');
  matchCase = $state(false);
  wholeWord = $state(false);
  showAll = $state(false);
  hits = $state.raw<SearchHit[]>([]);
  active = $state(-1);
  truncated = $state(false);
  searched = $state(false);
  busy = $state(false);
  /** Pages the running (or last) search has gone through, of `pageTotal`. */
  pagesSearched = $state(0);
  pageTotal = $state(0);
  /** Grows with each request to focus the query field. */
  focusRequest = $state(0);

  #sequence = 0;
  #timer: ReturnType<typeof setTimeout> | null = null;

  constructor(context: DocumentContext, backend: SearchBackend, closeRedact: () => void) {
    this.#ed = context;
    this.#backend = backend;
    this.#closeRedact = closeRedact;
    context.on('documentChanged', () => this.documentChanged());
  }

  /** The find bar. */
  get row(): FeatureRow {
    return { ids: [FIND], run: () => this.toggle(), state: () => ({ selected: this.isOpen }) };
  }

  get isOpen(): boolean {
    return this.#ed.open.has(FIND);
  }

  /** Opens the bar (with a document only), closing find and redact first, and focuses its field. */
  open(): void {
    const ed = this.#ed;
    if (!ed.doc) return;
    this.#closeRedact();
    ed.open.add(FIND);
    this.focusRequest++;
  }

  /** The "find" command: closes the bar when open, else opens it. */
  toggle(): void {
    if (this.isOpen) this.close();
    else this.open();
  }

  /** Closes the bar; the query and the options stay for the next opening. */
  close(): void {
    this.#cancelTimer();
    this.#sequence++;
    this.#ed.open.delete(FIND);
    this.#clear();
    this.busy = false;
  }

  /** Hides the bar but keeps the hits and their marks (the results panel's close). */
  hide(): void {
    this.#ed.open.delete(FIND);
  }

  type(query: string): void {
    this.query = query;
    this.#cancelTimer();
    this.#timer = setTimeout(() => {
      this.#timer = null;
      void this.search();
    }, TYPING_DELAY_MS);
  }

  /** Enter in the field: searches at once while nothing has come back yet, else steps. */
  enter(backwards: boolean): void {
    if (this.hits.length === 0 && !this.searched) {
      this.#cancelTimer();
      void this.search();
      return;
    }
    if (backwards) this.previous();
    else this.next();
  }

  next(): void {
    if (this.hits.length > 0) this.active = stepHit(this.active, this.hits.length, 1);
  }

  previous(): void {
    if (this.hits.length > 0) this.active = stepHit(this.active, this.hits.length, -1);
  }

  select(index: number): void {
    if (index >= 0 && index < this.hits.length) this.active = index;
  }

  toggleMatchCase(): void {
    this.matchCase = !this.matchCase;
    this.#cancelTimer();
    void this.search();
  }

  toggleWholeWord(): void {
    this.wholeWord = !this.wholeWord;
    this.#cancelTimer();
    void this.search();
  }

  toggleShowAll(): void {
    this.showAll = !this.showAll;
  }

  async search(): Promise<void> {
    const sequence = ++this.#sequence;
    const doc = this.#ed.doc;
    this.#clear();
    if (!doc || this.query.trim() === '') {
      this.busy = false;
      return;
    }
    const request = {
      handle: doc.handle,
      query: this.query,
      matchCase: this.matchCase,
      wholeWord: this.wholeWord,
    };
    this.busy = true;
    this.pageTotal = doc.page_count;
    let found: SearchHit[] = [];
    let stretch = FIRST_SEARCH_PAGES;
    try {
      for (let first = 0; first < doc.page_count; ) {
        const pageCount = Math.min(stretch, doc.page_count - first);
        const started = performance.now();
        const answer = await this.#backend.searchDocument({
          ...request,
          firstPage: first,
          pageCount,
          maxHits: MAX_HITS - found.length,
        });
        if (sequence !== this.#sequence) return;
        first += pageCount;
        this.pagesSearched = first;
        if (answer.hits.length > 0) {
          found = [...found, ...answer.hits];
          this.hits = found;
          // The first hit shows at once; later answers leave the user's place alone.
          if (this.active < 0) this.active = 0;
        }
        if (answer.truncated) {
          this.truncated = true;
          break;
        }
        const took = Math.max(1, performance.now() - started);
        stretch = Math.min(
          MAX_SEARCH_PAGES,
          Math.max(MIN_SEARCH_PAGES, Math.round((pageCount * SEARCH_SLICE_MS) / took)),
        );
      }
      this.searched = true;
    } catch (error) {
      if (sequence !== this.#sequence) return;
      this.#ed.report(error);
      this.searched = true;
    } finally {
      if (sequence === this.#sequence) this.busy = false;
    }
  }

  /** The current document changed: without one the bar closes; an open bar with a query searches again. */
  documentChanged(): void {
    if (!this.#ed.doc) {
      this.close();
      return;
    }
    if (this.isOpen && this.query.trim() !== '') {
      this.#cancelTimer();
      void this.search();
    } else if (!this.isOpen) {
      // Hits kept by the results panel's close belong to the old document.
      this.#sequence++;
      this.#clear();
      this.busy = false;
    }
  }

  #clear(): void {
    this.hits = [];
    this.active = -1;
    this.truncated = false;
    this.searched = false;
    this.pagesSearched = 0;
    this.pageTotal = 0;
  }

  #cancelTimer(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }
}
