// Every edit answers under a new document handle, yet most edits touch a few
// pages only. A tab remembers, page by page, the handle whose pixels its page
// shows: views key a page by that handle, so only the pages an edit touched are
// built and fetched anew, and a page never shows another document's pixels.

/** The pages an edit touched: these pages, or every page from one index on (pages came, went or moved). */
export type PageChange = { readonly pages: readonly number[] } | { readonly from: number };

export const EVERY_PAGE: PageChange = { from: 0 };

/** The handle whose pixels each page shows; an edit's new handle goes to the pages it touched. */
export class PagePixels {
  readonly #drawnUnder: readonly number[];

  constructor(handle: number, pageCount: number, drawnUnder?: readonly number[]) {
    this.#drawnUnder = drawnUnder ?? new Array<number>(pageCount).fill(handle);
  }

  /** The key of page `index`: it changes exactly when the page's pixels may have. */
  key(index: number): string {
    return `${this.#drawnUnder[index] ?? 'new'}:${index}`;
  }

  /** After an edit answered under `handle` with `pageCount` pages. */
  after(change: PageChange, handle: number, pageCount: number): PagePixels {
    const drawnUnder = this.#drawnUnder.slice(0, pageCount);
    if ('from' in change) {
      drawnUnder.length = Math.min(drawnUnder.length, Math.max(0, change.from));
      while (drawnUnder.length < pageCount) drawnUnder.push(handle);
    } else {
      while (drawnUnder.length < pageCount) drawnUnder.push(handle);
      for (const index of change.pages) if (index >= 0 && index < pageCount) drawnUnder[index] = handle;
    }
    return new PagePixels(handle, pageCount, drawnUnder);
  }
}

/** The pages of a `pageCount`-page document that `change` touched, in order. */
export function touchedPages(change: PageChange, pageCount: number): number[] {
  if ('from' in change) {
    const first = Math.max(0, change.from);
    return Array.from({ length: Math.max(0, pageCount - first) }, (_, i) => first + i);
  }
  return [...new Set(change.pages)].filter((index) => index >= 0 && index < pageCount).sort((a, b) => a - b);
}

/** Which pages reordering touches: those that do not keep their place. */
export function reorderChange(newOrder: readonly number[]): PageChange {
  return { pages: newOrder.flatMap((old, index) => (old === index ? [] : [index])) };
}

/**
 * The pages each edit of a tab touched, mirrored from the back end's history,
 * so that undo and redo (which touch the same pages again) know theirs. What
 * it does not know (edits made before the page was loaded, or before a change
 * of the document it was not told about) counts as every page.
 */
export class EditTrail {
  #done: PageChange[] = [];
  #undone: PageChange[] = [];

  edited(change: PageChange): void {
    this.#done.push(change);
    this.#undone = [];
  }

  /** The pages the next undo touches. */
  get nextUndo(): PageChange {
    return this.#done.at(-1) ?? EVERY_PAGE;
  }

  /** The pages the next redo touches. */
  get nextRedo(): PageChange {
    return this.#undone.at(-1) ?? EVERY_PAGE;
  }

  undone(): void {
    this.#undone.push(this.#done.pop() ?? EVERY_PAGE);
  }

  redone(): void {
    this.#done.push(this.#undone.pop() ?? EVERY_PAGE);
  }

  /** After a change of the document the trail cannot place in the history: it no longer knows any step. */
  forget(): void {
    this.#done = [];
    this.#undone = [];
  }
}
