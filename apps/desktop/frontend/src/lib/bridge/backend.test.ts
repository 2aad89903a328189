import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshStorage } from '../../test/memory-storage';
import { Backend, FLOW_OUTPUT_NOT_FOLDER } from './backend';
import { recentDocuments } from './recents';
import { getPageBitmap } from './tile';
import type { OpenedDocumentInfo } from './types';

function info(handle: number, path = '/docs/a.pdf'): OpenedDocumentInfo {
  return {
    handle,
    page_count: 1,
    page_sizes: [{ width: 612, height: 792 }],
    can_undo: false,
    can_redo: false,
    is_dirty: false,
    file_path: path,
  };
}

type Answer = (args: Record<string, unknown>) => unknown;

/** A back end whose commands answer from a table; a thrown value is the command's error. */
function fakeBackend(answers: Record<string, Answer>, prompts: (string | null)[] = []) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const promptMessages: string[] = [];
  const backend = new Backend({
    invoke: async <T,>(cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw new Error(`unexpected command ${cmd}`);
      return answer(args) as T;
    },
    prompt: async (message) => {
      promptMessages.push(message);
      return prompts.shift() ?? null;
    },
    now: () => 1234,
  });
  return { backend, calls, promptMessages };
}

beforeEach(() => {
  freshStorage();
});

describe('opening documents', () => {
  it('sends path and a null password, and puts the path first in the recent list', async () => {
    const { backend, calls } = fakeBackend({ open_document: () => info(1) });
    await backend.openDocument('/docs/a.pdf');
    expect(calls).toEqual([{ cmd: 'open_document', args: { path: '/docs/a.pdf', password: null } }]);
    expect(recentDocuments()).toEqual([{ id: '/docs/a.pdf', name: 'a.pdf', openedAt: 1234 }]);
  });

  it('rejects with the command error unchanged', async () => {
    const { backend } = fakeBackend({
      open_document: () => {
        throw { Doc: 'not a PDF' };
      },
    });
    await expect(backend.openDocument('/x.pdf')).rejects.toEqual({ Doc: 'not a PDF' });
    expect(recentDocuments()).toEqual([]);
  });
});

describe('openWithPassword', () => {
  const protectedFile = (password: string) => (args: Record<string, unknown>) => {
    if (args.password === null) throw 'PasswordRequired';
    if (args.password !== password) throw { Doc: "that password didn't open the document" };
    return info(9, String(args.path));
  };

  it('asks for the password and retries with it', async () => {
    const { backend, calls, promptMessages } = fakeBackend({ open_document: protectedFile('s3cret') }, ['wrong', 's3cret']);
    const doc = await backend.openWithPassword('/docs/locked.pdf');
    expect(doc?.handle).toBe(9);
    expect(calls.map((call) => call.args.password)).toEqual([null, 'wrong', 's3cret']);
    expect(promptMessages).toEqual([
      '"locked.pdf" is password-protected. Enter its password to open it:',
      'That password didn\'t open "locked.pdf". Try again:',
    ]);
  });

  it('ends with null and no error when the prompt is cancelled', async () => {
    const { backend } = fakeBackend({ open_document: protectedFile('s3cret') }, [null]);
    await expect(backend.openWithPassword('/docs/locked.pdf')).resolves.toBeNull();
  });

  it('gives up after three refused passwords', async () => {
    const { backend, calls } = fakeBackend({ open_document: protectedFile('s3cret') }, ['a', 'b', 'c', 's3cret']);
    await expect(backend.openWithPassword('C:\\docs\\locked.pdf')).rejects.toThrow(
      'Couldn\'t open "locked.pdf" — the password wasn\'t accepted.',
    );
    expect(calls).toHaveLength(4);
  });

  it('stops at once on a failure that does not mention a password', async () => {
    let first = true;
    const { backend, calls } = fakeBackend(
      {
        open_document: () => {
          if (first) {
            first = false;
            throw 'PasswordRequired';
          }
          throw { Engine: 'render failed' };
        },
      },
      ['x', 'y'],
    );
    await expect(backend.openWithPassword('/l.pdf')).rejects.toEqual({ Engine: 'render failed' });
    expect(calls).toHaveLength(2);
  });
});

describe('openRecent', () => {
  it('forgets an entry whose file is gone', async () => {
    const { backend } = fakeBackend({
      open_document: () => {
        throw { Io: 'No such file or directory (os error 2)' };
      },
    });
    localStorage.setItem('velmora.recents', JSON.stringify([{ id: '/docs/gone.pdf', name: 'gone.pdf', openedAt: 1 }]));
    await expect(backend.openRecent('/docs/gone.pdf')).resolves.toEqual({ status: 'unavailable' });
    expect(recentDocuments()).toEqual([]);
  });

  it('takes a protected file through the password prompt and keeps its entry', async () => {
    localStorage.setItem('velmora.recents', JSON.stringify([{ id: '/docs/locked.pdf', name: 'locked.pdf', openedAt: 1 }]));
    const open = (args: Record<string, unknown>) => {
      if (args.password !== 'pw') throw 'PasswordRequired';
      return info(4, '/docs/locked.pdf');
    };
    const opened = fakeBackend({ open_document: open }, ['pw']);
    await expect(opened.backend.openRecent('/docs/locked.pdf')).resolves.toMatchObject({ status: 'opened' });
    expect(opened.promptMessages).toHaveLength(1);

    const cancelled = fakeBackend({ open_document: open }, [null]);
    await expect(cancelled.backend.openRecent('/docs/locked.pdf')).resolves.toEqual({ status: 'cancelled' });
    expect(recentDocuments().map((entry) => entry.id)).toEqual(['/docs/locked.pdf']);
  });
});

describe('pickers and exports', () => {
  it('treats a list or null from a one-file picker as cancelled', async () => {
    const answers: unknown[] = [['/a.pdf', '/b.pdf'], null, '/c.pdf'];
    const { backend, calls } = fakeBackend({ 'plugin:dialog|open': () => answers.shift() });
    expect(await backend.pickOpenPath()).toBeNull();
    expect(await backend.pickOpenPath()).toBeNull();
    expect(await backend.pickOpenPath()).toBe('/c.pdf');
    expect(calls[0].args).toEqual({
      multiple: false,
      directory: false,
      filters: [
        { name: 'PDF', extensions: ['pdf'] },
        { name: 'JPEG or PNG', extensions: ['jpg', 'jpeg', 'png'] },
      ],
    });
  });

  it('writes Markdown into a vault folder without a picker', async () => {
    const { backend, calls } = fakeBackend({ export_markdown_cmd: (args) => ({ path: (args.request as { outputPath: string }).outputPath, characters: 5 }) });
    await backend.exportMarkdown({ handle: 3, fileName: 'notes.md', vault: '/vault//' });
    expect(calls).toEqual([{ cmd: 'export_markdown_cmd', args: { request: { handle: 3, outputPath: '/vault/notes.md', keepExisting: true } } }]);
  });

  it('answers a cancelled record when the save picker is cancelled', async () => {
    const { backend } = fakeBackend({ 'plugin:dialog|save': () => null });
    expect(await backend.exportText({ handle: 3, fileName: 'a.txt' })).toEqual({ path: null, characters: 0, cancelled: true });
    expect(await backend.exportDocx({ handle: 3, fileName: 'a.docx' })).toEqual({ path: null, cancelled: true, written: false });
  });

  it('refuses a flow whose output is not a folder before sending anything', async () => {
    const { backend, calls } = fakeBackend({});
    await expect(
      backend.runFlow({ flow: {}, inputs: [], output: { kind: 'zip', key: 'x', name: 'x' } }, () => {}),
    ).rejects.toThrow(FLOW_OUTPUT_NOT_FOLDER);
    expect(calls).toEqual([]);
  });

  it('sends a flow with its channel and cancels only while it runs', async () => {
    const pending: ((value: unknown) => void)[] = [];
    const { backend, calls } = fakeBackend({
      run_flow_cmd: () => new Promise((resolve) => pending.push(resolve)),
      cancel_flow_cmd: () => null,
    });
    const flowRun = { flow: { name: 'f' }, inputs: ['/a.pdf'], output: { kind: 'folder', key: '/out', name: 'out' } };
    const during = new AbortController();
    const first = backend.runFlow(flowRun, () => {}, during.signal);
    await Promise.resolve();
    expect(JSON.parse(JSON.stringify(calls[0].args))).toEqual({
      request: { flow: { name: 'f' }, inputs: ['/a.pdf'], outputDir: '/out', password: null },
      onProgress: expect.any(Number),
    });
    during.abort();
    expect(calls.map((call) => call.cmd)).toEqual(['run_flow_cmd', 'cancel_flow_cmd']);
    pending[0]({ cancelled: true });
    await expect(first).resolves.toEqual({ cancelled: true });

    const after = new AbortController();
    const second = backend.runFlow(flowRun, () => {}, after.signal);
    await Promise.resolve();
    pending[1]({ cancelled: false });
    await second;
    after.abort();
    expect(calls.map((call) => call.cmd)).toEqual(['run_flow_cmd', 'cancel_flow_cmd', 'run_flow_cmd']);
  });
});

describe('getPageBitmap', () => {
  const response = (status: number, body: BodyInit | null, headers: Record<string, string> = {}) =>
    new Response(body, { status, headers });

  it('asks the tile scheme for handle/page/width and answers the pixels', async () => {
    const fetchFn = vi.fn(async () => response(200, new Uint8Array(2 * 3 * 4), { 'X-Tile-Width': '2', 'X-Tile-Height': '3' }));
    const bitmap = await getPageBitmap(7, 1, 2, undefined, fetchFn);
    expect(fetchFn).toHaveBeenCalledWith('tile://localhost/7/1/2', { signal: undefined });
    expect(bitmap).toMatchObject({ width: 2, height: 3 });
    expect(bitmap.rgba).toHaveLength(24);
  });

  it('fails with the size text when the body does not match the headers', async () => {
    const fetchFn = async () => response(200, new Uint8Array(10), { 'X-Tile-Width': '2', 'X-Tile-Height': '3' });
    await expect(getPageBitmap(7, 0, 2, undefined, fetchFn)).rejects.toThrow(
      'tile response had unexpected size (got 10 bytes for 2x3)',
    );
  });

  it('fails with the status and the engine text of a refused request', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fetchFn = async () => response(404, 'unknown document handle 7');
    await expect(getPageBitmap(7, 0, 2, undefined, fetchFn)).rejects.toThrow(
      'tile request failed (404): unknown document handle 7',
    );
  });
});

describe('ocrDocument', () => {
  const sizes = [
    { width: 612, height: 792 },
    { width: 1200, height: 600 },
  ];

  /** A back end over fake tiles (size from the asked width) and a recogniser that answers per page. */
  function ocrBackend(wordsOfPage: (page: number) => unknown[] | Error) {
    const events: string[] = [];
    const sent: { cmd: string; args: Record<string, unknown> }[] = [];
    const backend = new Backend({
      invoke: async <T,>(cmd: string, args: Record<string, unknown> = {}) => {
        sent.push({ cmd, args });
        events.push(cmd);
        if (cmd === 'ocr_page_sizes_cmd') return sizes as T;
        if (cmd === 'ocr_add_text_layer_cmd') return info(8) as T;
        throw new Error(`unexpected command ${cmd}`);
      },
      fetch: async (url) => {
        const [, page, width] = url.match(/\/(\d+)\/(\d+)$/)!.map(Number);
        events.push(`tile ${page} ${width}`);
        const height = Math.round((width * sizes[page].height) / sizes[page].width);
        return new Response(new Uint8Array(width * height * 4), {
          headers: { 'X-Tile-Width': String(width), 'X-Tile-Height': String(height) },
        });
      },
      loadOcr: async () => ({
        ocrRenderWidth: (points) => (points > 1000 ? 4000 : 2550),
        recognisePage: async (bitmap, lang) => {
          const page = sizes.findIndex((size) => Math.round((bitmap.width * size.height) / size.width) === bitmap.height);
          events.push(`recognise ${page} ${lang}`);
          const words = wordsOfPage(page);
          if (words instanceof Error) throw words;
          return words as never;
        },
      }),
    });
    return { backend, events, sent };
  }

  it('renders and recognises one page after another, then sends every page in one request', async () => {
    const word = { text: 'Invoice', left: 1, top: 2, width: 3, height: 4, confidence: 90, chars: [] };
    const { backend, events, sent } = ocrBackend((page) => (page === 0 ? [word] : []));
    await expect(backend.ocrDocument({ handle: 7, lang: 'deu' })).resolves.toEqual(info(8));
    expect(events).toEqual([
      'ocr_page_sizes_cmd',
      'tile 0 2550',
      'recognise 0 deu',
      'tile 1 4000',
      'recognise 1 deu',
      'ocr_add_text_layer_cmd',
    ]);
    expect(sent[1].args).toEqual({
      request: {
        handle: 7,
        pages: [
          { page_index: 0, page_width_pt: 612, page_height_pt: 792, image_width_px: 2550, image_height_px: 3300, words: [word] },
          // A page where nothing was recognised is sent too.
          { page_index: 1, page_width_pt: 1200, page_height_pt: 600, image_width_px: 4000, image_height_px: 2000, words: [] },
        ],
      },
    });
  });

  it('stops at a page that fails and sends nothing', async () => {
    const { backend, events } = ocrBackend((page) => (page === 1 ? new Error('recognition failed') : []));
    await expect(backend.ocrDocument({ handle: 7, lang: 'eng' })).rejects.toThrow('recognition failed');
    expect(events).not.toContain('ocr_add_text_layer_cmd');
  });
});
