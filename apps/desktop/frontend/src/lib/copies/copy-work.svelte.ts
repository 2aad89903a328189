// The copies the editor writes beside the open document: a compressed copy
// (after an image survey) and a password-protected copy. Neither changes the
// open document; each has its own running flag, so it can run while the
// editor is otherwise idle or busy.
import type { Backend } from '../bridge/backend';
import type { FeatureRow } from '../catalog/feature-table';
import { translate } from '../i18n/locale.svelte';
import type { DocumentContext } from '../document/context';
import { showToast } from '../document/toast.svelte';
import { compressResultText, type CompressPreset, type CompressStats, type EncryptChoices, type ImageSurvey } from './copy-rules';

export const COMPRESS = 'compress';
export const PASSWORD = 'password';

export type CopiesBackend = Pick<Backend, 'imageSurvey' | 'pickSavePath' | 'compressDocument' | 'encryptDocument'>;

export class CopyWork {
  readonly #ed: DocumentContext;
  readonly #backend: CopiesBackend;
  /** The image survey of the current document; null until it arrives (or when it failed). */
  survey = $state.raw<ImageSurvey | null>(null);
  /** The preset chosen in the compress dialog. */
  preset = $state<CompressPreset>('lossless');

  constructor(context: DocumentContext, backend: CopiesBackend) {
    this.#ed = context;
    this.#backend = backend;
  }

  /** The compressed and the password-protected copy. */
  get row(): FeatureRow {
    const { open, running } = this.#ed;
    return {
      ids: [COMPRESS, PASSWORD],
      run: (id) => (id === COMPRESS ? this.openCompress() : this.togglePassword()),
      state: (id) =>
        id === COMPRESS
          ? { selected: open.has(id), disabled: running.has(id), busy: running.has(id) }
          : { selected: open.has(id) },
    };
  }

  /** The compress action opens its dialog and asks for the survey, whose suggestion it preselects. */
  openCompress(): void {
    const ed = this.#ed;
    const doc = ed.doc;
    if (!doc || ed.running.has(COMPRESS)) return;
    this.survey = null;
    ed.open.add(COMPRESS);
    this.#backend.imageSurvey(doc.handle).then(
      (answer) => {
        const survey = answer as ImageSurvey;
        this.survey = survey;
        this.preset = survey.suggested;
      },
      () => {
        // The dialog works without a survey: no summary, the last preset.
      },
    );
  }

  /** The password action opens or closes its dialog. */
  togglePassword(): void {
    const ed = this.#ed;
    if (ed.open.has(PASSWORD)) ed.open.delete(PASSWORD);
    else if (ed.doc) ed.open.add(PASSWORD);
  }

  close(id: typeof COMPRESS | typeof PASSWORD): void {
    this.#ed.open.delete(id);
  }

  async compress(preset: CompressPreset): Promise<boolean> {
    const ed = this.#ed;
    const doc = ed.doc;
    if (!doc || ed.running.has(COMPRESS)) return false;
    const outputPath = await this.#backend.pickSavePath('compressed.pdf');
    if (outputPath === null) return false;
    ed.report(null);
    ed.running.add(COMPRESS);
    try {
      const stats = (await this.#backend.compressDocument({ handle: doc.handle, outputPath, preset })) as CompressStats;
      ed.open.delete(COMPRESS);
      showToast(compressResultText(stats), { title: translate('Save a compressed copy'), durationMs: 9000 });
      return true;
    } catch (error) {
      ed.report(error);
      return false;
    } finally {
      ed.running.delete(COMPRESS);
    }
  }

  async protect(choices: EncryptChoices): Promise<boolean> {
    const ed = this.#ed;
    const doc = ed.doc;
    if (!doc) return false;
    ed.report(null);
    ed.running.add(PASSWORD);
    try {
      const answer = await this.#backend.encryptDocument(doc.handle, { ...choices });
      if (answer === null) return false;
      ed.open.delete(PASSWORD);
      // Shown as written, title too.
      showToast("Saved a password-protected copy. The document you're editing is unchanged.", { title: 'Protected' });
      return true;
    } catch (error) {
      ed.report(error);
      return false;
    } finally {
      ed.running.delete(PASSWORD);
    }
  }
}
