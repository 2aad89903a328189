// The update button's state: checks for a newer release (silently after
// start-up, or when the user asks), downloads and installs it with progress,
// and restarts into it once the open documents are settled.

import {
  checkForUpdate,
  downloadAndInstall,
  relaunchProcess,
  type DownloadEvent,
  type UpdateInfo,
} from '../bridge/shell-client';

export type UpdateStatus =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'current' }
  | { kind: 'available'; version: string; notes: string }
  | { kind: 'downloading'; percent: number | null }
  | { kind: 'ready' }
  | { kind: 'error'; message: string };

export interface UpdaterDeps {
  check(): Promise<UpdateInfo | null>;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
  relaunch(): Promise<void>;
  /** Settles unsaved documents with the user; false keeps everything as it is. */
  beforeRestart(): Promise<boolean>;
}

export const SILENT_CHECK_DELAY_MS = 4000;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class Updater {
  status = $state<UpdateStatus>({ kind: 'idle' });
  update = $state<UpdateInfo | null>(null);
  readonly #deps: UpdaterDeps;
  #userWaiting = false;

  constructor(deps: Partial<UpdaterDeps> & Pick<UpdaterDeps, 'beforeRestart'>) {
    this.#deps = {
      check: checkForUpdate,
      downloadAndInstall,
      relaunch: relaunchProcess,
      ...deps,
    };
  }

  get busy(): boolean {
    return this.status.kind === 'checking' || this.status.kind === 'downloading';
  }

  async check(userAsked: boolean): Promise<void> {
    // The check after start-up is for when nobody has asked yet: it must not
    // replace an answer the user already has.
    if (!userAsked && this.status.kind !== 'idle') return;
    if (this.busy) {
      // Asked while a background check runs: its answer is the user's, failure included.
      if (userAsked && this.status.kind === 'checking') this.#userWaiting = true;
      return;
    }
    this.#userWaiting = userAsked;
    this.status = { kind: 'checking' };
    try {
      const found = await this.#deps.check();
      this.update = found;
      this.status = found ? { kind: 'available', version: found.version, notes: found.notes ?? '' } : { kind: 'current' };
    } catch (error) {
      this.status = this.#userWaiting ? { kind: 'error', message: messageOf(error) } : { kind: 'idle' };
    }
  }

  /** "Update and restart". */
  async install(): Promise<void> {
    if (!this.update || this.busy) return;
    // The restart ends the page: unsaved work is settled first, as closing the window does.
    if (!(await this.#deps.beforeRestart())) return;
    this.status = { kind: 'downloading', percent: null };
    let total = 0;
    let received = 0;
    try {
      await this.#deps.downloadAndInstall((event) => {
        if (event.event === 'Started') {
          total = event.data.contentLength ?? 0;
        } else if (event.event === 'Progress') {
          received += event.data.chunkLength;
          this.status = { kind: 'downloading', percent: total > 0 ? Math.round((received / total) * 100) : null };
        }
      });
      this.status = { kind: 'ready' };
      await this.#deps.relaunch();
    } catch (error) {
      this.status = { kind: 'error', message: messageOf(error) };
    }
  }
}
