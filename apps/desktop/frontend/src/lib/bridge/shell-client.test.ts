import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

async function clientWith(postMessage?: (message: string) => unknown) {
  vi.stubGlobal('window', postMessage ? { webkit: { messageHandlers: { velmora: { postMessage } } } } : {});
  return import('./shell-client');
}

describe('the page-side client', () => {
  it('fails clearly outside the window', async () => {
    const client = await clientWith();
    await expect(client.invoke('open_document', { path: '/a.pdf' })).rejects.toThrow(client.OUTSIDE_WINDOW_MESSAGE);
    expect(client.insideWindow()).toBe(false);
  });

  it('sends the command as JSON and answers the value or rejects with the error as sent', async () => {
    const sent: string[] = [];
    const client = await clientWith(async (message) => {
      sent.push(message);
      const { cmd } = JSON.parse(message);
      if (cmd === 'good') return JSON.stringify({ ok: { handle: 3 } });
      if (cmd === 'object') return { ok: null };
      if (cmd === 'locked') return JSON.stringify({ err: 'PasswordRequired' });
      if (cmd === 'stale') return JSON.stringify({ err: { UnknownHandle: 5 } });
      return 'not json';
    });
    await expect(client.invoke('good', { handle: 1 })).resolves.toEqual({ handle: 3 });
    expect(JSON.parse(sent[0])).toEqual({ cmd: 'good', args: { handle: 1 } });
    await expect(client.invoke('object')).resolves.toBeNull();
    await expect(client.invoke('locked')).rejects.toBe('PasswordRequired');
    await expect(client.invoke('stale')).rejects.toEqual({ UnknownHandle: 5 });
    await expect(client.invoke('garbled')).rejects.toThrow('the window sent an unreadable answer to garbled');
  });

  it('delivers events and channel messages, and stops when told', async () => {
    const client = await clientWith(async () => '{"ok":null}');
    const win = window as unknown as {
      __velmoraEvent: (name: string, payload: unknown) => void;
      __velmoraChannel: (id: number, payload: unknown) => void;
    };
    const seen: unknown[] = [];
    const stop = await client.listen('close-requested', (event) => seen.push(event));
    win.__velmoraEvent('close-requested', null);
    win.__velmoraEvent('other', 1);
    stop();
    win.__velmoraEvent('close-requested', null);
    expect(seen).toEqual([{ event: 'close-requested', payload: null }]);

    const messages: unknown[] = [];
    const channel = new client.Channel((message) => messages.push(message));
    expect(JSON.parse(JSON.stringify({ onProgress: channel }))).toEqual({ onProgress: channel.id });
    win.__velmoraChannel(channel.id, { kind: 'fileStarted', index: 0 });
    win.__velmoraChannel(channel.id + 1, 'not ours');
    channel.close();
    win.__velmoraChannel(channel.id, 'after close');
    expect(messages).toEqual([{ kind: 'fileStarted', index: 0 }]);
  });

  it('hands dropped paths to the listener and ignores other drag events', async () => {
    const client = await clientWith(async () => '{"ok":null}');
    const { Backend } = await import('./backend');
    const win = window as unknown as { __velmoraEvent: (name: string, payload: unknown) => void };
    const drops: string[][] = [];
    const stop = new Backend().onFilesDropped((paths) => drops.push(paths));
    await Promise.resolve();
    win.__velmoraEvent(client.DRAG_DROP_EVENT, { type: 'over', paths: ['/a.pdf'] });
    win.__velmoraEvent(client.DRAG_DROP_EVENT, { type: 'drop', paths: [] });
    win.__velmoraEvent(client.DRAG_DROP_EVENT, { type: 'drop', paths: ['/a.pdf', '/b.png'] });
    stop();
    win.__velmoraEvent(client.DRAG_DROP_EVENT, { type: 'drop', paths: ['/c.pdf'] });
    expect(drops).toEqual([['/a.pdf', '/b.png']]);
  });
});
