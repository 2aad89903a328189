// The recognise-text action: asks for the language, remembers it, and runs
// the recognition of the current document as one edit while the editor is
// busy. A failure on any page leaves the document as it was and shows in the
// error banner.
import type { Backend } from '../bridge/backend';
import type { FeatureRow } from '../catalog/feature-table';
import { askChoice } from '../dialogs/dialog-host.svelte';
import { translate } from '../i18n/locale.svelte';
import type { DocumentContext } from '../document/context';
import { showToast } from '../document/toast.svelte';
import { EVERY_PAGE } from '../view/page-pixels';
import { OCR_LANGUAGES, storedOcrLanguage, storeOcrLanguage } from './languages';

export type OcrBackend = Pick<Backend, 'ocrDocument'>;

export class OcrWork {
  readonly #ed: DocumentContext;
  readonly #backend: OcrBackend;

  constructor(context: DocumentContext, backend: OcrBackend) {
    this.#ed = context;
    this.#backend = backend;
  }

  /** Recognising text. */
  get row(): FeatureRow {
    return {
      ids: ['ocr'],
      run: () => void this.run(),
      state: () => ({
        disabled: this.recognising || this.#ed.busy,
        busy: this.recognising,
        hint: 'Make a scanned document searchable (requires tesseract installed locally)',
      }),
    };
  }

  get recognising(): boolean {
    return this.#ed.running.has('ocr');
  }

  async run(): Promise<void> {
    const ed = this.#ed;
    if (!ed.doc || ed.busy || this.recognising) return;
    // The language names are shown in their own scripts, so the question stays as written.
    const lang = await askChoice('Which language is the text in?', {
      title: 'Recognise text',
      choices: [...OCR_LANGUAGES],
      defaultValue: storedOcrLanguage(),
      confirmLabel: 'Run OCR',
    });
    if (lang === null) return;
    storeOcrLanguage(lang);
    const answer = await ed.runEdit((handle) => this.#backend.ocrDocument({ handle, lang }), {
      change: EVERY_PAGE,
      running: 'ocr',
    });
    // Recognition may take minutes: its end is told, not only seen in a spinner stopping.
    if (answer !== null)
      showToast(translate('Recognised the text of {count} page(s). ⌘Z undoes it.', { count: answer.page_count }), {
        title: translate('OCR'),
      });
  }
}
