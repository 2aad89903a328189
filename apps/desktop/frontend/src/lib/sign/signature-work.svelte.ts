// The signature tool's work on the current document: the saved signatures and
// the armed one, the ink colour, the new-signature dialog, placing a saved
// signature where the page was tapped or dragged, and the notice about the
// document's own digital signatures. One placing runs at a time (the editor's
// busy flag).
import type { Backend } from '../bridge/backend';
import { bytesToBase64 } from '../bridge/text';
import type { Rect, SignatureInfo } from '../bridge/types';
import { pdfDate, type AnnotationWork } from '../annotate/annotation-work.svelte';
import { panelToggle, type FeatureRow } from '../catalog/feature-table';
import type { Colour } from '../ui/colours';
import { askConfirm, showAlert } from '../dialogs/dialog-host.svelte';
import { translate } from '../i18n/locale.svelte';
import { followDocument, reloadList, type DocumentContext } from '../document/context';
import { showToast } from '../document/toast.svelte';
import { dataUrlPixels } from './canvas-pixels';
import type { Pixels } from './image-cleaning';
import { fitDrawing } from './placing';
import { SignatureStore, type NewSignature, type SavedSignature } from './signature-store';

export const SIGNATURES_PANEL = 'signatures';

export const PLACE_HINT =
  'Tap the page to place your signature, or drag to choose its size. To use a different one, tap Signature again.';
export const DRAW_FIRST = 'Draw a signature first. Then tap the page to place it, or drag to choose its size.';
export const PICK_SAVED = 'Pick a saved signature, then tap the page to place it. Drag instead to choose its size.';
export const PICK_BEFORE_PLACING =
  'Pick a saved signature in the Signatures panel first (or draw a new one), then tap the page to place it.';
export const NO_ROOM =
  'Saved for now, but there was no room to keep it for next time. Delete a saved image signature to make room.';
/** Shown as written. */
export const NO_LONGER_AVAILABLE = 'That saved signature is no longer available.';

/** The tools menu's count of the document's digital signatures: "1 signature", "2 signatures". */
export function signatureCountText(count: number): string {
  return `${count} signature${count === 1 ? '' : 's'}`;
}

/** What the document's digital signatures claim, with the warning that nothing was verified. */
export function digitalSignatureReport(list: readonly SignatureInfo[]): string {
  const stated = (text: string | null, none: string) => text ?? none;
  const blocks = list.map((s, i) =>
    [
      `Signature ${i + 1}`,
      `  Signer: ${stated(s.name, '(not stated)')}`,
      `  Reason: ${stated(s.reason, '(not stated)')}`,
      `  Signed: ${stated(s.signingTime, '(not stated)')}`,
      `  Format: ${stated(s.subFilter, '(unknown)')}`,
      `  Byte range looks structurally sound: ${s.byteRangeIsStructurallySound ? 'yes' : 'no'}`,
    ].join('\n'),
  );
  return (
    'NOT CRYPTOGRAPHICALLY VERIFIED — this only shows what the document itself claims.\n' +
    'Velmora does not yet check the signature is genuine, untampered, or trusted.\n\n' +
    blocks.join('\n\n')
  );
}

export type SignaturesBackend = Pick<Backend, 'listSignatures' | 'addVectorSignature' | 'addImageSignature'>;

export class SignatureWork {
  readonly #ed: DocumentContext;
  readonly #backend: SignaturesBackend;
  /** Drawn signatures are placed as ink, in the colours the annotation tools keep. */
  readonly #annotate: AnnotationWork;
  readonly #store = new SignatureStore();
  /** The digital signatures the current document holds. */
  digital = $state<SignatureInfo[]>([]);

  /** The saved signatures, in stored order. */
  saved = $state.raw<readonly SavedSignature[]>([]);
  /** The signature a tap places, if any; it outlives tab switches. */
  armedId = $state<string | null>(null);
  dialogOpen = $state(false);
  /** How a saved picture becomes pixels to send (the page's canvas). */
  readPixels: (dataUrl: string) => Promise<Pixels> = dataUrlPixels;

  constructor(context: DocumentContext, backend: SignaturesBackend, annotate: AnnotationWork) {
    this.#ed = context;
    this.#backend = backend;
    this.#annotate = annotate;
    this.saved = this.#store.list();
    this.armedId = this.#store.lastUsed();
    followDocument(
      context,
      () => this.refresh(),
      () => {
        this.digital = [];
      },
    );
  }

  /** The signature tool and the saved signatures panel. */
  get row(): FeatureRow {
    const panel = panelToggle(this.#ed.open);
    return {
      ids: ['signature', SIGNATURES_PANEL],
      run: (id) => panel.run(id),
      state: (id) => ({ selected: panel.selected(id) }),
      toolChosen: (_, again) => this.toolChosen(again),
    };
  }

  async refresh(): Promise<void> {
    await reloadList(this.#ed, 'refreshSignatureInfo', (handle) => this.#backend.listSignatures(handle), (list) => {
      this.digital = list;
    });
  }

  get ink(): Colour {
    return this.#annotate.colourOf('signature');
  }

  pickInk(colour: Colour): void {
    this.#annotate.pickColourFor('signature', colour);
  }

  get panelOpen(): boolean {
    return this.#ed.open.has(SIGNATURES_PANEL);
  }

  togglePanel(): void {
    if (this.panelOpen) this.closePanel();
    else this.#ed.open.add(SIGNATURES_PANEL);
  }

  closePanel(): void {
    this.#ed.open.delete(SIGNATURES_PANEL);
  }

  openNew(): void {
    this.dialogOpen = true;
  }

  cancelNew(): void {
    this.dialogOpen = false;
  }

  /** Keeps the dialog's new signature, arms it, and says so when it could not be kept for later runs. */
  saveNew(signature: NewSignature): void {
    const { entry, written } = this.#store.add(signature);
    this.saved = this.#store.list();
    this.dialogOpen = false;
    this.arm(entry.id);
    if (!written) showToast(translate(NO_ROOM), { title: translate('Signature'), tone: 'warning' });
  }

  arm(id: string): void {
    this.armedId = id;
    this.#store.setLastUsed(id);
    this.closePanel();
    if (this.#ed.activeTool === 'signature') this.#placeHint();
    else this.#ed.shell.selectTool('signature');
  }

  async delete(entry: SavedSignature): Promise<void> {
    const confirmed = await askConfirm(translate('Delete the saved signature “{name}”?', { name: entry.name }), {
      title: translate('Delete signature?'),
      confirmLabel: translate('Delete'),
      destructive: true,
    });
    if (!confirmed) return;
    this.#store.delete(entry.id);
    this.saved = this.#store.list();
  }

  /** The signature tool has just become active (`again`: it was active already). */
  toolChosen(again: boolean): void {
    if (!again && this.#store.find(this.armedId)) {
      this.#placeHint();
      return;
    }
    this.#ed.open.add(SIGNATURES_PANEL);
    if (again) return;
    showToast(translate(this.saved.length === 0 ? DRAW_FIRST : PICK_SAVED), { title: translate('Signature') });
  }

  #placeHint(): void {
    showToast(translate(PLACE_HINT), { title: translate('Signature') });
  }

  /** Places the armed signature on page `page` in `box` (page space). */
  async place(page: number, box: Rect): Promise<void> {
    const ed = this.#ed;
    const doc = ed.doc;
    if (!doc || ed.busy) return;
    if (this.armedId === null) {
      ed.open.add(SIGNATURES_PANEL);
      void showAlert(translate(PICK_BEFORE_PLACING), translate('No signature selected'));
      return;
    }
    const signature = this.#store.find(this.armedId);
    if (!signature) {
      this.armedId = null;
      this.#store.setLastUsed(null);
      void showAlert(NO_LONGER_AVAILABLE);
      return;
    }
    if (signature.kind === 'drawn') {
      const { strokes, rect } = fitDrawing(signature.strokes, signature.aspect, box);
      await this.#annotate.create(page, { rect, color: this.ink, opacity: 1, annotation: { kind: 'ink', strokes } });
      return;
    }
    const backend = this.#backend;
    // A placed signature changes its own page only.
    await ed.runEdit(
      async (handle) => {
        const common = {
          handle,
          pageIndex: page,
          rect: box,
          modified: pdfDate(new Date()),
          contents: translate('Signature'),
        };
        if (signature.kind === 'typed') {
          return backend.addVectorSignature({
            ...common,
            color: this.ink,
            signature: { path: signature.path, aspect: signature.aspect },
          });
        }
        const pixels = await this.readPixels(signature.dataUrl);
        return backend.addImageSignature({
          ...common,
          width: pixels.width,
          height: pixels.height,
          rgbaBase64: bytesToBase64(new Uint8Array(pixels.data.buffer, pixels.data.byteOffset, pixels.data.byteLength)),
        });
      },
      { change: { pages: [page] } },
    );
  }

  showDigitalSignatures(): void {
    void showAlert(digitalSignatureReport(this.digital));
  }
}
