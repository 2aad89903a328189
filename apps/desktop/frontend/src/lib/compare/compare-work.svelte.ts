// The compare action and its panel: the open document's file compared with a
// file the user picks, and the chosen difference outlined on the page.
import type { Backend } from '../bridge/backend';
import { baseName } from '../bridge/text';
import type { Rect } from '../bridge/types';
import type { FeatureRow } from '../catalog/feature-table';
import type { DocumentContext } from '../document/context';
import { PIXEL_TARGET_WIDTH, refinedRects, type CompareEntry, type CompareReport, type FoundHit } from './compare-entries';

export const COMPARE = 'compare';

export interface CompareResult {
  report: CompareReport;
  otherName: string;
  /** The file the comparison belongs to; the panel shows only on its tab. */
  path: string;
}

export interface RegionHighlight {
  pageIndex: number;
  rects: Rect[];
  nonce: number;
}

export type CompareBackend = Pick<Backend, 'pickOpenPath' | 'compareDocuments' | 'searchDocument'>;

export class CompareWork {
  readonly #ed: DocumentContext;
  readonly #backend: CompareBackend;
  result = $state.raw<CompareResult | null>(null);
  activeIndex = $state(-1);
  highlight = $state.raw<RegionHighlight | null>(null);
  #nonce = 0;

  constructor(context: DocumentContext, backend: CompareBackend) {
    this.#ed = context;
    this.#backend = backend;
  }

  /** Comparing with another file. */
  get row(): FeatureRow {
    const running = () => this.#ed.running.has(COMPARE);
    return { ids: [COMPARE], run: () => void this.run(), state: () => ({ disabled: running(), busy: running() }) };
  }

  /** The result of the current tab's file, if any. */
  get shown(): CompareResult | null {
    const result = this.result;
    return result && result.path === this.#ed.path ? result : null;
  }

  async run(): Promise<void> {
    const ed = this.#ed;
    const path = ed.path;
    if (!path || ed.running.has(COMPARE)) return;
    ed.running.add(COMPARE);
    try {
      let other: string | null;
      try {
        other = await this.#backend.pickOpenPath();
      } catch (error) {
        ed.report(error);
        return;
      }
      if (other === null) return;
      ed.report(null);
      try {
        const report = (await this.#backend.compareDocuments({
          pathA: path,
          pathB: other,
          pixelTargetWidth: PIXEL_TARGET_WIDTH,
        })) as CompareReport;
        this.result = { report, otherName: baseName(other), path };
        this.highlight = null;
        this.activeIndex = -1;
      } catch (error) {
        ed.report(error);
      }
    } finally {
      ed.running.delete(COMPARE);
    }
  }

  async select(index: number, entry: CompareEntry): Promise<void> {
    this.activeIndex = index;
    let rects = entry.rects;
    const doc = this.#ed.doc;
    const query = entry.removed.trim();
    if (entry.kind === 'text' && query !== '' && rects.length > 0 && doc) {
      try {
        const found = await this.#backend.searchDocument({ handle: doc.handle, query, matchCase: true, wholeWord: false });
        rects = refinedRects(entry, found.hits as FoundHit[]) ?? rects;
      } catch {
        // The change's own box still shows where it is.
      }
    }
    // Another row chosen meanwhile wins.
    if (this.activeIndex !== index) return;
    this.highlight = { pageIndex: entry.pageIndex, rects, nonce: ++this.#nonce };
  }

  close(): void {
    this.result = null;
    this.highlight = null;
    this.activeIndex = -1;
  }
}
