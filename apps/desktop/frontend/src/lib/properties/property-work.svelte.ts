// The properties dialog's work: reading the document's facts when it opens,
// and saving the four properties as one undoable edit.
import type { Backend } from '../bridge/backend';
import type { FeatureRow } from '../catalog/feature-table';
import { translate } from '../i18n/locale.svelte';
import type { DocumentContext } from '../document/context';
import { showToast } from '../document/toast.svelte';
import type { DocumentFacts, PropertyFields } from './property-rules';

export const PROPERTIES = 'properties';

export type PropertiesBackend = Pick<Backend, 'documentProperties' | 'setDocumentProperties'>;

export class PropertyWork {
  readonly #ed: DocumentContext;
  readonly #backend: PropertiesBackend;
  /** The facts of the current document; null while they are read. */
  facts = $state.raw<DocumentFacts | null>(null);

  constructor(context: DocumentContext, backend: PropertiesBackend) {
    this.#ed = context;
    this.#backend = backend;
  }

  /** The properties dialog. */
  get row(): FeatureRow {
    return { ids: [PROPERTIES], run: () => this.toggle(), state: (id) => ({ selected: this.#ed.open.has(id) }) };
  }

  /** The properties action closes the dialog, or opens it and reads the facts. */
  toggle(): void {
    const ed = this.#ed;
    if (ed.open.has(PROPERTIES)) {
      ed.open.delete(PROPERTIES);
      return;
    }
    const doc = ed.doc;
    if (!doc) return;
    this.facts = null;
    ed.open.add(PROPERTIES);
    this.#backend.documentProperties(doc.handle).then(
      (facts) => {
        this.facts = facts as DocumentFacts;
      },
      (error: unknown) => {
        ed.open.delete(PROPERTIES);
        ed.report(error);
      },
    );
  }

  close(): void {
    this.#ed.open.delete(PROPERTIES);
  }

  async save(fields: PropertyFields): Promise<boolean> {
    const ed = this.#ed;
    const answer = await ed.runEdit((handle) => this.#backend.setDocumentProperties({ handle, ...fields }));
    if (answer === null) return false;
    try {
      this.facts = (await this.#backend.documentProperties(answer.handle)) as DocumentFacts;
    } catch (error) {
      ed.report(error);
    }
    // Only the working copy holds them until the document itself is saved.
    showToast(translate('Document properties changed. Save the document to keep them; ⌘Z undoes it.'), {
      title: translate('Document properties'),
    });
    return true;
  }
}
