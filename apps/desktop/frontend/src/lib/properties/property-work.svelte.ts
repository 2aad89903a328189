// The properties dialog's work: reading the document's facts when it opens,
// and saving the four properties as one undoable edit.
import { errorText } from '../bridge/errors';
import { translate } from '../i18n/locale.svelte';
import type { Editor } from '../shell/editor.svelte';
import { showToast } from '../shell/toast.svelte';
import type { DocumentFacts, PropertyFields } from './property-rules';

export const PROPERTIES = 'properties';

export class PropertyWork {
  readonly #ed: Editor;
  /** The facts of the current document; null while they are read. */
  facts = $state.raw<DocumentFacts | null>(null);

  constructor(editor: Editor) {
    this.#ed = editor;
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
    ed.backend.documentProperties(doc.handle).then(
      (facts) => {
        this.facts = facts as DocumentFacts;
      },
      (error: unknown) => {
        ed.open.delete(PROPERTIES);
        ed.error = errorText(error);
      },
    );
  }

  close(): void {
    this.#ed.open.delete(PROPERTIES);
  }

  async save(fields: PropertyFields): Promise<boolean> {
    const ed = this.#ed;
    const answer = await ed.runDocumentOperation((handle) => ed.backend.setDocumentProperties({ handle, ...fields }));
    if (answer === null) return false;
    try {
      this.facts = (await ed.backend.documentProperties(answer.handle)) as DocumentFacts;
    } catch (error) {
      ed.error = errorText(error);
    }
    showToast(translate('Document properties saved — ⌘Z undoes it.'), { title: translate('Document properties') });
    return true;
  }
}
