// The recent documents of the home screen and the top bar's menu: the list as
// the back end keeps it, reopening one, forgetting one and clearing them all.
import type { Backend } from '../bridge/backend';
import { errorText } from '../bridge/errors';
import type { OpenedDocumentInfo, RecentEntry } from '../bridge/types';
import { openFailureText } from '../shell/open-failure';
import { showToast } from '../document/toast.svelte';
import { clearThumbnails, removeThumbnail } from './recent-thumbnails';

export type RecentsBackend = Pick<Backend, 'recentDocuments' | 'openRecent' | 'forgetRecent' | 'clearRecents'>;

/** What reopening a recent document asks of the window. */
export interface RecentTabs {
  /** Switches to the tab of `path` when one is open; false when none is. */
  switchTo(path: string): Promise<boolean>;
  /** Shows a reopened document in a tab of its own. */
  show(doc: OpenedDocumentInfo, path: string): Promise<void>;
  /** Shows a failure in the error banner (null clears it). */
  report(text: string | null): void;
}

export class RecentDocuments {
  list = $state<RecentEntry[]>([]);
  /** When the list was read: its entries say how long ago they were opened. */
  now = $state(Date.now());
  menuOpen = $state(false);
  /** The entry being reopened, if any. */
  busyId = $state<string | null>(null);
  readonly #backend: RecentsBackend;
  readonly #tabs: RecentTabs;

  constructor(backend: RecentsBackend, tabs: RecentTabs) {
    this.#backend = backend;
    this.#tabs = tabs;
    this.list = backend.recentDocuments();
  }

  reload(): void {
    this.list = this.#backend.recentDocuments();
    this.now = Date.now();
  }

  toggleMenu(): void {
    if (this.menuOpen) {
      this.menuOpen = false;
      return;
    }
    this.reload();
    this.menuOpen = true;
  }

  async open(entry: RecentEntry): Promise<void> {
    if (this.busyId !== null) return;
    this.busyId = entry.id;
    this.#tabs.report(null);
    try {
      if (await this.#tabs.switchTo(entry.id)) {
        this.menuOpen = false;
        return;
      }
      const result = await this.#backend.openRecent(entry.id);
      if (result.status === 'unavailable') {
        this.reload();
        showToast("Couldn't reopen that one — it may have been moved, renamed or deleted.", { title: 'Recent' });
      } else if (result.status === 'opened') {
        this.menuOpen = false;
        await this.#tabs.show(result.doc, result.doc.file_path);
      }
    } catch (error) {
      this.#tabs.report(openFailureText(errorText(error), entry.name || entry.id));
    } finally {
      this.busyId = null;
    }
  }

  forget(id: string): void {
    this.#backend.forgetRecent(id);
    removeThumbnail(id);
    this.reload();
  }

  clear(): void {
    this.#backend.clearRecents();
    clearThumbnails();
    this.reload();
    this.menuOpen = false;
  }
}
