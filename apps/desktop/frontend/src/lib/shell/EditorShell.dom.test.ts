// @vitest-environment happy-dom
// The editor page mounted in a simulated document against a fake window: the
// paths a user takes first (open, page through, zoom, password, close).
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { OpenedDocumentInfo } from '../bridge/types';
import { provideBackendDeps } from '../bridge/backend';
import { answerDialog, askPrompt } from '../dialogs/dialog-host.svelte';
import { setLocale, type LocaleCode } from '../i18n/locale.svelte';
import EditorShell from './EditorShell.svelte';

type Handler = (args: Record<string, unknown>) => unknown;

let calls: { cmd: string; args: Record<string, unknown> }[];
let answers: Record<string, Handler>;
let shell: ReturnType<typeof mount> | null = null;

function info(handle: number, path: string, pages = 3): OpenedDocumentInfo {
  return {
    handle,
    page_count: pages,
    page_sizes: Array.from({ length: pages }, () => ({ width: 612, height: 792 })),
    can_undo: false,
    can_redo: false,
    is_dirty: false,
    file_path: path,
  };
}

async function settle() {
  for (let i = 0; i < 20; i++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    flushSync();
  }
}

const $ = (testid: string) => document.querySelector<HTMLElement>(`[data-testid="${testid}"]`);

beforeEach(() => {
  provideBackendDeps({ prompt: askPrompt });
  calls = [];
  answers = {
    'plugin:dialog|open': () => '/docs/three.pdf',
    open_document: (args) => info(1, String(args.path)),
    close_document: () => null,
    close_window: () => null,
    list_page_annotations: () => [],
    list_form_fields_cmd: () => [],
    list_signatures_cmd: () => [],
    document_outline_cmd: () => [],
  };
  const win = window as unknown as Record<string, unknown>;
  win.webkit = {
    messageHandlers: {
      velmora: {
        postMessage: async (message: string) => {
          const { cmd, args } = JSON.parse(message);
          calls.push({ cmd, args });
          const answer = answers[cmd];
          if (!answer) return JSON.stringify({ err: `unknown command ${cmd}` });
          try {
            return JSON.stringify({ ok: answer(args) ?? null });
          } catch (error) {
            return JSON.stringify({ err: error });
          }
        },
      },
    },
  };
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response(new Uint8Array(4), { headers: { 'X-Tile-Width': '1', 'X-Tile-Height': '1' } })),
  );
  vi.spyOn(console, 'error').mockImplementation(() => {});
  localStorage.clear();
});

afterEach(() => {
  if (shell) unmount(shell);
  shell = null;
  answerDialog(null);
  vi.unstubAllGlobals();
});

async function mountShell() {
  // The client module installs the window's event functions when it loads.
  await import('../bridge/shell-client');
  shell = mount(EditorShell, { target: document.body });
  flushSync();
}

describe('the editor page', () => {
  it('opens a document from the home screen and pages and zooms through it', async () => {
    await mountShell();
    expect($('home-screen')).not.toBeNull();
    $('open-button')!.click();
    await settle();
    expect(calls.find((call) => call.cmd === 'open_document')?.args).toEqual({ path: '/docs/three.pdf', password: null });
    expect($('home-screen')).toBeNull();
    expect($('page-indicator')?.textContent).toBe('Page 1 of 3');
    expect(document.querySelector('.page[data-page-index="0"]')).not.toBeNull();
    expect($('zoom-level')?.textContent?.trim()).toBe('100%');
    $('zoom-in')!.click();
    flushSync();
    expect($('zoom-level')?.textContent?.trim()).toBe('125%');
    expect($('path-bar')?.textContent).toContain('/docs/three.pdf');
  });

  it.each([
    ['de', 'Seite 1 von 3'],
    ['ja', '1 / 3 ページ'],
  ])('shows the page indicator in %s', async (code, expected) => {
    setLocale(code as LocaleCode, { persist: false });
    try {
      await mountShell();
      $('open-button')!.click();
      await settle();
      expect($('page-indicator')?.textContent).toBe(expected);
    } finally {
      setLocale('en', { persist: false });
    }
  });

  it('asks for the password of a protected document', async () => {
    answers.open_document = (args) => {
      if (args.password !== 'open sesame') throw 'PasswordRequired';
      return info(2, String(args.path));
    };
    await mountShell();
    $('home-open-button')!.click();
    await settle();
    expect($('dialog')?.dataset.kind).toBe('prompt');
    expect($('dialog-title')?.textContent).toBe('Password required');
    const input = $('dialog-input') as HTMLInputElement;
    expect(input.type).toBe('password');
    input.value = 'open sesame';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    $('dialog-confirm')!.click();
    await settle();
    expect($('dialog')).toBeNull();
    expect($('page-indicator')?.textContent).toBe('Page 1 of 3');
  });

  it('closes open documents and then the window on the close request', async () => {
    await mountShell();
    $('open-button')!.click();
    await settle();
    (window as unknown as { __velmoraEvent: (name: string, payload: unknown) => void }).__velmoraEvent(
      'close-requested',
      null,
    );
    await settle();
    expect(calls.map((call) => call.cmd).filter((cmd) => cmd.startsWith('close'))).toEqual([
      'close_document',
      'close_window',
    ]);
  });

  it('shows document texts as text', async () => {
    answers['plugin:dialog|open'] = () => '/docs/<img src=x onerror=alert(1)>.pdf';
    await mountShell();
    $('open-button')!.click();
    await settle();
    expect(document.querySelector('img[src="x"]')).toBeNull();
    expect($('path-bar')?.textContent).toContain('<img src=x onerror=alert(1)>.pdf');
  });

  it('fills the text typed into a field on the page, then saves a copy, on Ctrl+Shift+S from inside the field',
     async () => {
       answers.list_form_fields_cmd = () =>
           [{
             pageIndex: 0,
             name: 'Last Name',
             kind: 'text',
             rect: [100, 700, 300, 720],
             value: null,
             isChecked: null,
             isReadOnly: false,
             options: []
           },
       ];
       answers.fill_form_fields_cmd = () => ({...info(2, '/docs/three.pdf'), can_undo: true, is_dirty: true});
       answers['plugin:dialog|save'] = () => '/docs/copy.pdf';
       answers.save_document_as = (args) => info(Number(args.handle), String(args.path));
       // Every page counts as on screen, so its inputs are there.
       vi.stubGlobal(
           'IntersectionObserver',
           class {
             constructor(
                 private readonly report: (entries: {target: Element; isIntersecting: boolean}[]) => void) {}
             observe(target: Element) {
               this.report([{target, isIntersecting: true}]);
             }
             unobserve() {}
             disconnect() {}
           },
       );
       await mountShell();
       $('open-button')!.click();
       await settle();
       const input = document.querySelector<HTMLInputElement>('.page[data-page-index="0"] input.field')!;
       expect(input).not.toBeNull();
       input.focus();
       input.value = 'Müller';
       // Typing stays in the field; the shortcut goes on to the editor.
       const typed =
           new KeyboardEvent('keydown', {key: 'S', bubbles: true, cancelable: true, shiftKey: true});
       input.dispatchEvent(typed);
       expect(typed.defaultPrevented).toBe(false);
       const shortcut = new KeyboardEvent(
           'keydown',
           {key: 'S', code: 'KeyS', bubbles: true, cancelable: true, ctrlKey: true, shiftKey: true});
       input.dispatchEvent(shortcut);
       expect(shortcut.defaultPrevented).toBe(true);
       await settle();
       const order =
           calls.map((call) => call.cmd)
               .filter(
                   (cmd) => ['fill_form_fields_cmd', 'plugin:dialog|save', 'save_document_as'].includes(cmd));
       expect(order).toEqual(['fill_form_fields_cmd', 'plugin:dialog|save', 'save_document_as']);
       expect(calls.find((call) => call.cmd === 'fill_form_fields_cmd')?.args).toEqual({
         request: {handle: 1, values: {'Last Name': 'Müller'}}
       });
       expect(calls.find((call) => call.cmd === 'save_document_as')?.args)
           .toEqual({handle: 2, path: '/docs/copy.pdf'});
     });
});
