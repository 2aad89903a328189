// The edit mode's work on the page's own content: opening the inline editor
// over the run or paragraph under a tap, saving or dropping what was typed,
// and moving a run or an image by a drag. One command runs at a time (the
// editor's busy flag), and at most one edit is open.
import type { Backend } from '../bridge/backend';
import type { Rect } from '../bridge/types';
import type { FeatureRow } from '../catalog/feature-table';
import { showAlert } from '../dialogs/dialog-host.svelte';
import { translate } from '../i18n/locale.svelte';
import type { DocumentContext } from '../document/context';
import type { OpenTab } from '../document/open-tab.svelte';
import { showToast } from '../document/toast.svelte';
import {
  friendlyEditError,
  NOT_EDITABLE_MESSAGE,
  pickEditTarget,
  smallestHit,
  type EditTarget,
  type ImagePlacementDto,
  type ParagraphDto,
  type TextRunDto,
} from './text-look';

export const NO_TEXT_TO_MOVE =
  'No text found where you started dragging. Press directly on the text you want to move, then drag.';
export const NO_IMAGE_TO_MOVE =
  'No image found where you started dragging. Press directly on the image you want to move, then drag.';
export const SHIFT_HINT = 'Hold Shift while dragging to move only horizontally or vertically.';

/** What the page's inline editor is given while an edit is open. */
export interface InlineEditorState {
  target: EditTarget;
  error: string | null;
  busy: boolean;
  onCommit: (text: string, from?: EditTarget) => void;
  onCancel: () => void;
  onDraft: (text: string) => void;
}

interface OpenEdit {
  readonly target: EditTarget;
  readonly error: string | null;
  /** The tab and the document revision whose page was listed: the edit goes there and nowhere else. */
  readonly tab: OpenTab;
  readonly handle: number;
}

/** On a touch screen, a hidden input that takes the focus at once, so the on-screen keyboard opens for the editor. */
function primeTouchKeyboard(): void {
  if (typeof window === 'undefined' || !window.matchMedia?.('(pointer: coarse)').matches) return;
  const input = document.createElement('input');
  input.setAttribute('aria-hidden', 'true');
  input.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;font-size:16px;';
  const remove = () => input.remove();
  input.addEventListener('blur', remove, { once: true });
  setTimeout(remove, 4000);
  document.body.append(input);
  input.focus({ preventScroll: true });
}

export type TextEditBackend = Pick<
  Backend,
  'listTextRuns' | 'listParagraphs' | 'editParagraph' | 'editTextRun' | 'listImagePlacements' | 'moveImage' | 'moveTextRun'
>;

export class TextEditWork {
  readonly #ed: DocumentContext;
  readonly #backend: TextEditBackend;
  // Replaced whole, never changed in place: the target's identity names the edit.
  #edit = $state.raw<OpenEdit | null>(null);
  /** The open edit's text as the editor last reported it (not shown, so not reactive). */
  #draft = '';
  #commit: Promise<void> | null = null;

  constructor(context: DocumentContext, backend: TextEditBackend) {
    this.#ed = context;
    this.#backend = backend;
    context.on('toolChanged', (tool) => this.toolChanged(tool));
  }

  /** Editing and moving the page's own text and images. */
  get row(): FeatureRow {
    return {
      ids: ['editText', 'moveText', 'moveImage'],
      toolChosen: (id) => {
        // Shown as written: the hint and its title are not looked up.
        if (id !== 'editText') showToast(SHIFT_HINT, { title: id === 'moveText' ? 'Move text' : 'Move image' });
      },
    };
  }

  /** The open edit's target, or null. */
  get target(): EditTarget | null {
    return this.#edit?.target ?? null;
  }

  get error(): string | null {
    return this.#edit?.error ?? null;
  }

  /** The editor's text as last reported. */
  get draft(): string | null {
    return this.#edit ? this.#draft : null;
  }

  get committing(): boolean {
    return this.#commit !== null;
  }

  /** The inline editor's state, only while an edit is open and the edit-text tool is active. */
  get inlineEditor(): InlineEditorState | null {
    const edit = this.#edit;
    if (!edit || !this.#ed.doc || this.#ed.activeTool !== 'editText') return null;
    return {
      target: edit.target,
      error: edit.error,
      busy: this.#ed.busy,
      onCommit: (text, from) => void this.commit(text, from),
      onCancel: () => this.close(),
      onDraft: (text) => this.setDraft(text),
    };
  }

  /** Stores the editor's current text. */
  setDraft(text: string): void {
    if (this.#edit) this.#draft = text;
  }

  /** Closes the edit without sending anything. */
  close(): void {
    this.#edit = null;
  }

  /** The active tool changed: an edit that is not being saved is dropped once the tool is no longer edit text. */
  toolChanged(tool: string): void {
    if (tool !== 'editText' && !this.#commit) this.#edit = null;
  }

  /** A tap with the edit-text tool at (x, y) of page `page`. */
  async openAt(page: number, x: number, y: number): Promise<void> {
    const ed = this.#ed;
    if (!ed.doc || ed.busy) return;
    ed.report(null);
    primeTouchKeyboard();
    if (this.#edit) {
      await this.commit(this.#draft);
      if (this.#edit || !ed.doc) return;
    }
    const doc = ed.doc;
    const tab = ed.activeTab!;
    let runs: TextRunDto[];
    let paragraphs: ParagraphDto[];
    try {
      [runs, paragraphs] = await Promise.all([
        this.#backend.listTextRuns(doc.handle, page) as Promise<TextRunDto[]>,
        this.#backend.listParagraphs(doc.handle, page) as Promise<ParagraphDto[]>,
      ]);
    } catch (error) {
      ed.report(error);
      return;
    }
    if (ed.doc?.handle !== doc.handle || this.#edit) return;
    const found = pickEditTarget(page, runs, paragraphs, x, y);
    if (found.kind === 'notEditable') {
      showToast(translate(NOT_EDITABLE_MESSAGE), { tone: 'warning' });
    } else if (found.kind === 'target') {
      this.#edit = { target: found.target, error: null, tab, handle: doc.handle };
      this.#draft = found.target.text;
    }
  }

  /**
   * Saves `text` into the open edit's run or paragraph; a second call while
   * one runs gets the running one. `from` names the edit the text was typed
   * for: text of an edit that is no longer open is not saved.
   */
  commit(text: string, from?: EditTarget): Promise<void> {
    if (this.#commit) return this.#commit;
    const edit = this.#edit;
    if (!edit || !this.#ed.doc || (from && from !== edit.target)) return Promise.resolve();
    if (text === edit.target.text || text.trim() === '') {
      this.#edit = null;
      return Promise.resolve();
    }
    const running = this.#send(edit, text).finally(() => {
      this.#commit = null;
    });
    this.#commit = running;
    return running;
  }

  async #send(edit: OpenEdit, text: string): Promise<void> {
    const ed = this.#ed;
    const backend = this.#backend;
    const { target, tab, handle } = edit;
    let failure: string | null = null;
    const answer = await ed.runEdit(
      () =>
        target.kind === 'paragraph'
          ? backend.editParagraph({ handle, pageIndex: target.pageIndex, paragraphIndex: target.index, newText: text })
          : backend.editTextRun({ handle, pageIndex: target.pageIndex, runIndex: target.index, newText: text }),
      {
        change: { pages: [target.pageIndex] },
        tab,
        onError: (error) => {
          failure = error;
        },
      },
    );
    if (answer) {
      if (this.#edit === edit) this.#edit = null;
      return;
    }
    if (failure === null || this.#edit !== edit) return;
    const message = friendlyEditError(failure, translate);
    if (ed.activeTool === 'editText') {
      this.#edit = { ...edit, error: message };
      this.#draft = text;
    } else {
      this.#edit = null;
      ed.report(message);
    }
  }

  /** A drag with the move-text or move-image tool from (x, y) of page `page` by (dx, dy) points. */
  async moveDraggedObject(page: number, x: number, y: number, dx: number, dy: number): Promise<void> {
    const tool = this.#ed.activeTool;
    if (tool !== 'moveText' && tool !== 'moveImage') return;
    const backend = this.#backend;
    const images = tool === 'moveImage';
    await this.#ed.runEdit(
      async (handle) => {
        const listed: { index: number; rect: Rect }[] = images
          ? ((await backend.listImagePlacements(handle, page)) as ImagePlacementDto[])
          : ((await backend.listTextRuns(handle, page)) as TextRunDto[]);
        const hit = smallestHit(listed, x, y);
        if (!hit) {
          // Shown as written, like the hint of the move tools.
          void showAlert(images ? NO_IMAGE_TO_MOVE : NO_TEXT_TO_MOVE);
          return null;
        }
        const move = { handle, pageIndex: page, dx, dy };
        return images
          ? backend.moveImage({ ...move, placementIndex: hit.index })
          : backend.moveTextRun({ ...move, runIndex: hit.index });
      },
      { change: { pages: [page] } },
    );
  }
}
