import { describe, expect, it, vi } from 'vitest';
import type { DownloadEvent, UpdateInfo } from '../bridge/shell-client';
import { Updater } from './updater.svelte';

const release: UpdateInfo = { version: '1.0.3', currentVersion: '1.0.2', notes: 'Faster pages', date: null };

function setup(events: DownloadEvent[], options: { settled?: boolean; fail?: string } = {}) {
  const seen: Array<number | null> = [];
  const downloadAndInstall = vi.fn(async (onEvent: (event: DownloadEvent) => void) => {
    for (const event of events) {
      onEvent(event);
      if (updater.status.kind === 'downloading') seen.push(updater.status.percent);
    }
    if (options.fail) throw new Error(options.fail);
  });
  const relaunch = vi.fn(async () => {});
  const beforeRestart = vi.fn(async () => options.settled ?? true);
  const updater: Updater = new Updater({ check: async () => release, downloadAndInstall, relaunch, beforeRestart });
  return { updater, seen, downloadAndInstall, relaunch, beforeRestart };
}

describe('update and restart', () => {
  it('shows the percentage received and restarts once installed', async () => {
    const { updater, seen, relaunch } = setup([
      { event: 'Started', data: { contentLength: 400 } },
      { event: 'Progress', data: { chunkLength: 100 } },
      { event: 'Progress', data: { chunkLength: 299 } },
      { event: 'Progress', data: { chunkLength: 1 } },
      { event: 'Finished' },
    ]);
    await updater.check(true);
    expect(updater.status).toEqual({ kind: 'available', version: '1.0.3', notes: 'Faster pages' });
    await updater.install();
    expect(seen).toEqual([null, 25, 100, 100, 100]);
    expect(updater.status.kind).toBe('ready');
    expect(relaunch).toHaveBeenCalledOnce();
  });

  it('shows no percentage when the download gives no length', async () => {
    const { updater, seen } = setup([
      { event: 'Started', data: { contentLength: null } },
      { event: 'Progress', data: { chunkLength: 100 } },
    ]);
    await updater.check(true);
    await updater.install();
    expect(seen).toEqual([null, null]);
  });

  it('downloads nothing while the user keeps unsaved documents', async () => {
    const { updater, downloadAndInstall, relaunch } = setup([], { settled: false });
    await updater.check(true);
    await updater.install();
    expect(downloadAndInstall).not.toHaveBeenCalled();
    expect(relaunch).not.toHaveBeenCalled();
    expect(updater.status.kind).toBe('available');
  });

  it('shows a refused download and keeps the update for another try', async () => {
    const { updater, relaunch } = setup([], { fail: 'The update was refused and nothing was installed.' });
    await updater.check(true);
    await updater.install();
    expect(updater.status).toEqual({ kind: 'error', message: 'The update was refused and nothing was installed.' });
    expect(updater.update?.version).toBe('1.0.3');
    expect(relaunch).not.toHaveBeenCalled();
  });
});

describe('checking for updates', () => {
  it('is silent when a background check fails, and says why when the user asked', async () => {
    const check = vi.fn(async (): Promise<UpdateInfo | null> => {
      throw new Error('offline');
    });
    const updater = new Updater({ check, beforeRestart: async () => true });
    await updater.check(false);
    expect(updater.status).toEqual({ kind: 'idle' });
    await updater.check(true);
    expect(updater.status).toEqual({ kind: 'error', message: 'offline' });
  });

  it('says why a background check failed when the user asked while it ran', async () => {
    let fail = (_: Error) => {};
    const check = vi.fn(
      () =>
        new Promise<UpdateInfo | null>((_, reject) => {
          fail = reject;
        }),
    );
    const updater = new Updater({ check, beforeRestart: async () => true });
    const background = updater.check(false);
    await updater.check(true);
    fail(new Error('updates are turned off'));
    await background;
    expect(check).toHaveBeenCalledOnce();
    expect(updater.status).toEqual({ kind: 'error', message: 'updates are turned off' });
  });

  it('leaves the answer the user has when the background check comes after it', async () => {
    const check = vi.fn(async (): Promise<UpdateInfo | null> => {
      throw new Error('updates are turned off');
    });
    const updater = new Updater({ check, beforeRestart: async () => true });
    await updater.check(true);
    await updater.check(false);
    expect(check).toHaveBeenCalledOnce();
    expect(updater.status).toEqual({ kind: 'error', message: 'updates are turned off' });
  });

  it('forgets an earlier update when a later check finds none', async () => {
    const answers: Array<UpdateInfo | null> = [release, null];
    const updater = new Updater({ check: async () => answers.shift() ?? null, beforeRestart: async () => true });
    await updater.check(true);
    await updater.check(true);
    expect(updater.update).toBeNull();
    expect(updater.status).toEqual({ kind: 'current' });
  });
});
