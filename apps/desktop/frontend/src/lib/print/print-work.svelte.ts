// Printing the current document, where this build can print.
import type { Backend } from '../bridge/backend';
import type { FeatureRow } from '../catalog/feature-table';
import type { DocumentContext } from '../document/context';
import { showToast } from '../document/toast.svelte';

export type PrintBackend = Pick<Backend, 'canPrint' | 'printDocument'>;

export class PrintWork {
  readonly #ed: DocumentContext;
  readonly #backend: PrintBackend;
  printing = $state(false);

  constructor(context: DocumentContext, backend: PrintBackend) {
    this.#ed = context;
    this.#backend = backend;
  }

  /** The print command, hidden where this build cannot print. */
  get row(): FeatureRow {
    return {
      ids: ['print'],
      run: () => this.run(),
      state: () => ({
        disabled: this.printing || this.#ed.busy,
        busy: this.printing,
        hidden: !this.#backend.canPrint(),
      }),
    };
  }

  run(): void {
    const doc = this.#ed.doc;
    if (!doc) return;
    if (!this.#backend.canPrint()) {
      showToast("Printing isn't available in this build yet. Save a copy and print that.", {
        title: 'Print',
        tone: 'warning',
      });
      return;
    }
    if (this.printing || this.#ed.busy) return;
    this.printing = true;
    this.#backend
      .printDocument(doc.handle)
      .catch((error) => this.#ed.report(error))
      .finally(() => {
        this.printing = false;
      });
  }
}
