// The stamp operations of the editor: the watermark and page-numbers dialogs
// and the one undoable edit each of them hands over.
import type { Backend } from '../bridge/backend';
import type { FeatureRow } from '../catalog/feature-table';
import type { DocumentContext } from '../document/context';
import { showToast } from '../document/toast.svelte';

export const WATERMARK = 'watermark';
export const NUMBERING = 'numbering';

export type StampsBackend = Pick<Backend, 'applyWatermark' | 'numberPages'>;

export class StampWork {
  readonly #ed: DocumentContext;
  readonly #backend: StampsBackend;

  constructor(context: DocumentContext, backend: StampsBackend) {
    this.#ed = context;
    this.#backend = backend;
  }

  /** The watermark and page-numbers dialogs. */
  get row(): FeatureRow {
    const open = this.#ed.open;
    return {
      ids: [WATERMARK, NUMBERING],
      run: (id) => (id === WATERMARK ? this.openWatermark() : this.toggleNumbering()),
      state: (id) =>
        id === WATERMARK ? { selected: open.has(id), disabled: this.#ed.busy } : { selected: open.has(id) },
    };
  }

  /** The watermark action opens its dialog (not while busy). */
  openWatermark(): void {
    if (this.#ed.doc && !this.#ed.busy) this.#ed.open.add(WATERMARK);
  }

  /** The page-numbers action opens or closes its dialog. */
  toggleNumbering(): void {
    if (this.#ed.open.has(NUMBERING)) this.#ed.open.delete(NUMBERING);
    else if (this.#ed.doc) this.#ed.open.add(NUMBERING);
  }

  close(id: typeof WATERMARK | typeof NUMBERING): void {
    this.#ed.open.delete(id);
  }

  async applyWatermark(record: Record<string, unknown>): Promise<boolean> {
    const ed = this.#ed;
    const answer = await ed.runEdit((handle) => this.#backend.applyWatermark({ handle, ...record }));
    if (answer === null) return false;
    ed.open.delete(WATERMARK);
    return true;
  }

  async numberPages(record: Record<string, unknown>): Promise<boolean> {
    const ed = this.#ed;
    const answer = await ed.runEdit((handle) => this.#backend.numberPages(handle, record));
    if (answer === null) return false;
    ed.open.delete(NUMBERING);
    // Shown as written, title too.
    showToast('Pages numbered — ⌘Z undoes it.', { title: 'Number pages' });
    return true;
  }
}
