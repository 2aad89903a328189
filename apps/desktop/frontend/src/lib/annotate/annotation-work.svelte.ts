// The annotate mode's work on the current document: adding markup, shapes,
// ink and notes, deleting an annotation under a tap, selecting and copying
// text, following links, each tool's colour, and removing a document's markup.
// One annotation command runs at a time (the editor's busy flag).
import type { Backend } from '../bridge/backend';
import type { AnnotationSummary, Rect } from '../bridge/types';
import { panelToggle, type FeatureRow } from '../catalog/feature-table';
import { askConfirm, showAlert } from '../dialogs/dialog-host.svelte';
import type { DocumentContext } from '../document/context';
import { showToast } from '../document/toast.svelte';
import type { AnnotationRecord } from '../view/gestures';
import { EVERY_PAGE, touchedPages, type PageChange } from '../view/page-pixels';
import type { PageLink } from '../view/page-marks';
import { colourFor, type Colour } from '../ui/colours';

export const NO_TEXT_FOUND = 'No text found in that area — try dragging directly over the words you want to mark.';

const TEXT_MARKUP: ReadonlySet<string> = new Set(['highlight', 'underline', 'strikeOut']);
/** Subtypes that a tap with the select tool opens or follows rather than deletes. */
const NOT_MARKUP: ReadonlySet<string> = new Set(['Link', 'Widget', 'Popup']);

export type ListedAnnotation = AnnotationSummary & { pageIndex: number };

export interface TextSelection {
  pageIndex: number;
  quads: Rect[];
  text: string;
}

/** A PDF date of the local time: D:YYYYMMDDHHmmSS+HH'mm'. */
export function pdfDate(when: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  const offset = -when.getTimezoneOffset();
  const sign = offset >= 0 ? '+' : '-';
  const abs = Math.abs(offset);
  return (
    `D:${String(when.getFullYear()).padStart(4, '0')}${two(when.getMonth() + 1)}${two(when.getDate())}` +
    `${two(when.getHours())}${two(when.getMinutes())}${two(when.getSeconds())}` +
    `${sign}${two(Math.floor(abs / 60))}'${two(abs % 60)}'`
  );
}

/** The smallest rectangle that holds every one of `rects`. */
export function boundsOf(rects: readonly Rect[]): Rect {
  return [
    Math.min(...rects.map((r) => r[0])),
    Math.min(...rects.map((r) => r[1])),
    Math.max(...rects.map((r) => r[2])),
    Math.max(...rects.map((r) => r[3])),
  ];
}

/** The last annotation of the page whose rectangle holds the point, 2 points of slack included. */
export function hitAnnotation(list: readonly ListedAnnotation[], page: number, x: number, y: number): ListedAnnotation | null {
  const slack = 2;
  for (let i = list.length - 1; i >= 0; i--) {
    const a = list[i];
    const [x0, x1] = [Math.min(a.rect[0], a.rect[2]), Math.max(a.rect[0], a.rect[2])];
    const [y0, y1] = [Math.min(a.rect[1], a.rect[3]), Math.max(a.rect[1], a.rect[3])];
    if (a.pageIndex === page && x >= x0 - slack && x <= x1 + slack && y >= y0 - slack && y <= y1 + slack) return a;
  }
  return null;
}

/** The links of the list with the label the page shows over them. */
export function linksOf(list: readonly ListedAnnotation[]): PageLink[] {
  const links: PageLink[] = [];
  for (const a of list) {
    if (!a.link) continue;
    const label = a.link.kind === 'uri' ? a.link.uri : `Go to page ${a.link.pageIndex + 1}`;
    links.push({ pageIndex: a.pageIndex, rect: a.rect, label });
  }
  return links;
}

/** The toast after copying `text`: "Copied 5 characters." */
export function copiedText(text: string): string {
  return `Copied ${text.length} character${text.length === 1 ? '' : 's'}.`;
}

export const REMOVE_MARKUP_QUESTION =
  'Highlights, notes, ink and stamps are deleted from every page — including pen and highlighter that was already flattened into the page by whatever app exported it, which nothing else here can reach.' +
  '\n\nThe document underneath is left alone, and ⌘Z undoes it. This tidies a document rather than sanitising it: use Redact if the markup itself must not be recoverable.';

/** The toast after removing markup: "Removed 3 annotations and 1 flattened layer. ⌘Z undoes it." */
export function removedMarkupText(annotations: number, layers: number): string {
  const parts: string[] = [];
  if (annotations > 0) parts.push(`${annotations} annotation${annotations === 1 ? '' : 's'}`);
  if (layers > 0) parts.push(`${layers} flattened layer${layers === 1 ? '' : 's'}`);
  if (parts.length === 0) return 'Nothing to remove — no annotations, and no flattened pen layer this can identify.';
  return `Removed ${parts.join(' and ')}. ⌘Z undoes it.`;
}

/** How many pages' annotations are asked for at once. */
const ANNOTATION_PAGES_AT_ONCE = 16;

/** The annotation tools and commands. */
const ANNOTATION_ENTRIES = ['erase', 'highlight', 'underline', 'strikeOut', 'note', 'ink', 'rectangle', 'ellipse', 'comments', 'removeMarkup'];

export type AnnotationsBackend = Pick<
  Backend,
  | 'listPageAnnotations'
  | 'textSelectionQuads'
  | 'addAnnotation'
  | 'deleteAnnotation'
  | 'removeMarkup'
  | 'selectText'
  | 'openExternalUrl'
>;

export class AnnotationWork {
  readonly #ed: DocumentContext;
  readonly #backend: AnnotationsBackend;

  /** The colour picked for each tool, for as long as the window lives. */
  #toolColours = $state<Record<string, Colour>>({});
  #selection = $state<(TextSelection & { handle: number; tool: string }) | null>(null);
  /** The current document's annotations, in page order. */
  list = $state<ListedAnnotation[]>([]);
  loading = $state(false);
  /** The handle of the document `list` holds in full, if it is whole. */
  #listOf: number | null = null;

  constructor(context: DocumentContext, backend: AnnotationsBackend) {
    this.#ed = context;
    this.#backend = backend;
    // The annotations of a long document take a while; nothing waits for them.
    context.on('shown', () => void this.refresh());
    context.on('edited', ({ change, before }) => void this.refresh(change, before));
    context.on('documentChanged', () => {
      if (context.doc) return;
      this.list = [];
      this.#listOf = null;
    });
  }

  /** The annotation tools, the comments panel and removing markup. */
  get row(): FeatureRow {
    const panel = panelToggle(this.#ed.open);
    const running = (id: string) => this.#ed.running.has(id);
    return {
      ids: ANNOTATION_ENTRIES,
      run: (id) => (id === 'removeMarkup' ? void this.removeMarkup() : panel.run(id)),
      state: (id) =>
        id === 'removeMarkup'
          ? { disabled: running(id) || this.#ed.busy, busy: running(id) }
          : { selected: panel.selected(id) },
    };
  }

  /**
   * Loads the annotations page by page, a few pages at a time, so a long
   * document does not flood the command channel; a newer document or a failure
   * ends the load and keeps the old list. After an edit of the document the
   * list shows (`before`), the pages it did not touch keep their entries.
   */
  async refresh(change: PageChange = EVERY_PAGE, before?: number): Promise<void> {
    const ed = this.#ed;
    const doc = ed.doc;
    if (!doc) return;
    const partial = before !== undefined && before === this.#listOf;
    const pages = touchedPages(partial ? change : EVERY_PAGE, doc.page_count);
    const reloaded = new Set(pages);
    this.#listOf = null;
    this.loading = true;
    try {
      const found: ListedAnnotation[] = partial
        ? this.list.filter((entry) => entry.pageIndex < doc.page_count && !reloaded.has(entry.pageIndex))
        : [];
      for (let first = 0; first < pages.length; first += ANNOTATION_PAGES_AT_ONCE) {
        const indices = pages.slice(first, first + ANNOTATION_PAGES_AT_ONCE);
        const lists = await Promise.all(indices.map((page) => this.#backend.listPageAnnotations(doc.handle, page)));
        if (ed.doc?.handle !== doc.handle) return;
        lists.forEach((list, i) => found.push(...list.map((entry) => ({ ...entry, pageIndex: indices[i] }))));
        // Between rounds the page draws and answers the user first: on a long
        // document this load runs for a while right after the open.
        if (first + ANNOTATION_PAGES_AT_ONCE < pages.length) await new Promise((resolve) => setTimeout(resolve, 0));
      }
      // Page order; a page's own entries keep the order they were listed in.
      this.list = partial ? found.sort((a, b) => a.pageIndex - b.pageIndex) : found;
      this.#listOf = doc.handle;
    } catch (error) {
      console.error('refreshAnnotations failed:', error);
    } finally {
      this.loading = false;
    }
  }

  /** The active tool's colour. */
  get colour(): Colour {
    return this.colourOf(this.#ed.activeTool);
  }

  /** The colour of `tool`: the one picked for it, else the first of its palette. */
  colourOf(tool: string): Colour {
    return colourFor(this.#toolColours, tool);
  }

  /** Picks the colour `tool` draws in, for as long as the window lives. */
  pickColourFor(tool: string, colour: Colour): void {
    this.#toolColours = { ...this.#toolColours, [tool]: colour };
  }

  pickColour(colour: Colour): void {
    this.pickColourFor(this.#ed.activeTool, colour);
  }

  get links(): PageLink[] {
    return linksOf(this.list);
  }

  /** The last selection, gone once the document or the tool has changed. */
  get selection(): TextSelection | null {
    const s = this.#selection;
    if (!s || s.handle !== this.#ed.doc?.handle || s.tool !== this.#ed.activeTool) return null;
    return { pageIndex: s.pageIndex, quads: s.quads, text: s.text };
  }

  clearSelection(): void {
    this.#selection = null;
  }

  /** Adds the annotation a gesture on page `page` made; markup goes on the text lines under the drag. */
  async create(page: number, record: AnnotationRecord & { contents?: string }): Promise<void> {
    const backend = this.#backend;
    // A new annotation changes its own page only.
    await this.#ed.runEdit(
      async (handle) => {
        let { rect, annotation } = record;
        const kind = String(annotation.kind);
        if (TEXT_MARKUP.has(kind)) {
          const [x0, y0, x1, y1] = (annotation.quads as Rect[])[0];
          const quads = await backend.textSelectionQuads({ handle, pageIndex: page, x0, y0, x1, y1 });
          if (quads.length === 0) {
            void showAlert(NO_TEXT_FOUND);
            return null;
          }
          annotation = { ...annotation, quads };
          rect = boundsOf(quads);
        }
        return backend.addAnnotation({
          handle,
          pageIndex: page,
          rect,
          color: record.color,
          opacity: record.opacity,
          contents: record.contents ?? null,
          annotation,
          modified: pdfDate(new Date()),
        });
      },
      { change: { pages: [page] } },
    );
  }

  /** A tap with the select or erase tool at (x, y) of page `page`. */
  async toolClick(page: number, x: number, y: number): Promise<void> {
    const ed = this.#ed;
    if (!ed.doc || ed.busy) return;
    ed.report(null);
    const hit = hitAnnotation(this.list, page, x, y);
    if (!hit) return;
    if (ed.activeTool === 'select') {
      if (NOT_MARKUP.has(hit.subtype)) {
        if (hit.subtype === 'Link' && hit.link) await this.followLink(hit.link);
        else if (hit.subtype === 'Widget') ed.shell.pickEntry('forms');
        return;
      }
      const confirmed = await askConfirm(
        `Delete this ${hit.subtype.toLowerCase()} annotation? You can undo this with ⌘Z.`,
        { title: 'Delete annotation?', confirmLabel: 'Delete', destructive: true },
      );
      if (!confirmed) return;
    } else if (ed.activeTool !== 'erase') {
      return;
    }
    await this.#delete(page, hit);
  }

  async #delete(page: number, hit: ListedAnnotation): Promise<void> {
    const backend = this.#backend;
    await this.#ed.runEdit((handle) => backend.deleteAnnotation({ handle, pageIndex: page, annotationId: hit.id }), {
      change: { pages: [page] },
    });
  }

  /** Asks, then removes every markup annotation and flattened pen layer of the document as one edit. */
  async removeMarkup(): Promise<void> {
    const ed = this.#ed;
    if (!ed.doc || ed.busy) return;
    const confirmed = await askConfirm(REMOVE_MARKUP_QUESTION, { title: 'Remove markup', confirmLabel: 'Remove markup' });
    if (!confirmed) return;
    const backend = this.#backend;
    const answer = await ed.runEdit((handle) => backend.removeMarkup({ handle }), { running: 'removeMarkup' });
    if (answer) showToast(removedMarkupText(answer.annotations, answer.layers), { title: 'Remove markup' });
  }

  /** Selects the text from the character nearest the box's top-left corner to the one nearest its bottom-right. */
  async selectText(page: number, box: Rect): Promise<void> {
    const ed = this.#ed;
    const doc = ed.doc;
    if (!doc) return;
    try {
      const answer = await this.#backend.selectText({
        handle: doc.handle,
        pageIndex: page,
        x0: box[0],
        y0: box[3],
        x1: box[2],
        y1: box[1],
      });
      this.#selection =
        answer.quads.length > 0
          ? { pageIndex: page, quads: answer.quads, text: answer.text, handle: doc.handle, tool: ed.activeTool }
          : null;
    } catch (error) {
      ed.report(error);
    }
  }

  /** Copies the selection's text; false when there is none to copy. */
  async copySelection(clipboard: Pick<Clipboard, 'writeText'> | undefined = globalThis.navigator?.clipboard): Promise<boolean> {
    const selection = this.selection;
    if (!selection) return false;
    try {
      if (!clipboard) throw new Error('no clipboard');
      await clipboard.writeText(selection.text);
      showToast(copiedText(selection.text));
    } catch {
      this.#ed.report("Couldn't copy — this browser refused clipboard access.");
    }
    return true;
  }

  async followLink(link: NonNullable<AnnotationSummary['link']>): Promise<void> {
    const ed = this.#ed;
    if (link.kind === 'page') {
      if (ed.doc && link.pageIndex < ed.doc.page_count) ed.shell.scrollToPage(link.pageIndex);
      return;
    }
    let url: URL | null = null;
    try {
      url = new URL(link.uri);
    } catch {
      url = null;
    }
    if (!url || !['http:', 'https:', 'mailto:'].includes(url.protocol)) {
      await showAlert(
        `This link points to ${link.uri}, which is not a web or email address, so it is not opened.`,
        'Link not opened',
      );
      return;
    }
    if (!(await askConfirm(url.href, { title: 'Open this link?', confirmLabel: 'Open link' }))) return;
    try {
      await this.#backend.openExternalUrl(url.href);
    } catch (error) {
      ed.report(error);
    }
  }
}
