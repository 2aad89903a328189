// The contents panel's bookmarks: loaded for each document that comes into
// view and for each new revision of the current one.
import type { Backend } from '../bridge/backend';
import type { OutlineEntry } from '../bridge/types';
import { panelToggle, type FeatureRow } from '../catalog/feature-table';
import type { DocumentContext } from '../document/context';

export const OUTLINE = 'outline';

export type OutlineBackend = Pick<Backend, 'documentOutline'>;

export class OutlineWork {
  readonly #ed: DocumentContext;
  readonly #backend: OutlineBackend;
  entries = $state<OutlineEntry[]>([]);
  loading = $state(false);

  constructor(context: DocumentContext, backend: OutlineBackend) {
    this.#ed = context;
    this.#backend = backend;
    context.on('shown', () => this.refresh());
    context.on('documentChanged', (how) => {
      if (!context.doc) {
        this.entries = [];
        this.loading = false;
      } else if (how === 'revision') {
        void this.refresh();
      }
    });
  }

  /** The contents panel, which has nothing to show beside a document without bookmarks. */
  get row(): FeatureRow {
    const panel = panelToggle(this.#ed.open);
    return {
      ids: [OUTLINE],
      run: (id) => panel.run(id),
      state: (id) => ({
        selected: panel.selected(id),
        ...(this.entries.length === 0 ? { hint: 'Contents — this document has no bookmarks' } : {}),
      }),
      panelApplies: () => this.entries.length > 0,
    };
  }

  /** A failed load shows as no bookmarks rather than another document's. */
  async refresh(): Promise<void> {
    const doc = this.#ed.doc;
    if (!doc) {
      this.entries = [];
      return;
    }
    this.loading = true;
    let list: OutlineEntry[] = [];
    try {
      list = await this.#backend.documentOutline(doc.handle);
    } catch (error) {
      console.error('documentOutline failed:', error);
    }
    if (this.#ed.doc?.handle !== doc.handle) return;
    this.entries = list;
    this.loading = false;
  }
}
