// The recognise-text action: asks for the language, remembers it, and runs
// the recognition of the current document as one edit while the editor is
// busy. A failure on any page leaves the document as it was and shows in the
// error banner.
import { askChoice } from '../dialogs/dialog-host.svelte';
import type { Editor } from '../shell/editor.svelte';
import { EVERY_PAGE } from '../view/page-pixels';
import { OCR_LANGUAGES, storedOcrLanguage, storeOcrLanguage } from './languages';

export class OcrWork {
  readonly #ed: Editor;

  constructor(editor: Editor) {
    this.#ed = editor;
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
    ed.running.add('ocr');
    try {
      await ed.runDocumentOperation((handle) => ed.backend.ocrDocument({ handle, lang }), EVERY_PAGE);
    } finally {
      ed.running.delete('ocr');
    }
  }
}
