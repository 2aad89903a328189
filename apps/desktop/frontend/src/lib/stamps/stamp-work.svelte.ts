// The stamp operations of the editor: the watermark and page-numbers dialogs
// and the one undoable edit each of them hands over.
import type { Editor } from '../shell/editor.svelte';
import { showToast } from '../shell/toast.svelte';

export const WATERMARK = 'watermark';
export const NUMBERING = 'numbering';

export class StampWork {
  readonly #ed: Editor;

  constructor(editor: Editor) {
    this.#ed = editor;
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
    const answer = await ed.runDocumentOperation((handle) => ed.backend.applyWatermark({ handle, ...record }));
    if (answer === null) return false;
    ed.open.delete(WATERMARK);
    return true;
  }

  async numberPages(record: Record<string, unknown>): Promise<boolean> {
    const ed = this.#ed;
    const answer = await ed.runDocumentOperation((handle) => ed.backend.numberPages(handle, record));
    if (answer === null) return false;
    ed.open.delete(NUMBERING);
    // Shown as written, title too.
    showToast('Pages numbered — ⌘Z undoes it.', { title: 'Number pages' });
    return true;
  }
}
