// @vitest-environment happy-dom
// Every document dialog and the recent list, rendered in each language: no
// text a user reads (text, labels, tooltips, placeholders) is still the
// English of a table entry that has a translation.
import { flushSync, mount, unmount, type Component } from 'svelte';
import { afterEach, expect, it, vi } from 'vitest';
import CompressDialog from '../copies/CompressDialog.svelte';
import PasswordDialog from '../copies/PasswordDialog.svelte';
import RecentList from '../home/RecentList.svelte';
import PropertiesDialog from '../properties/PropertiesDialog.svelte';
import PageNumbersDialog from '../stamps/PageNumbersDialog.svelte';
import WatermarkDialog from '../stamps/WatermarkDialog.svelte';
import KEYS from './keys.json';
import { LANGUAGES, setLocale } from './locale.svelte';
import { TABLES } from './tables';

const TRANSLATED = LANGUAGES.map((language) => language.code).filter((code) => code !== 'en');

// Each English key as a pattern over the whole text, its placeholders standing for anything.
const PATTERNS = KEYS.map((key) => ({
  key,
  pattern: new RegExp(
    '^' +
      key
        .trim()
        .split(/\{\w+\}/)
        .map((part) => part.replace(/\s+/g, ' ').replace(/[.*+?^$()|[\]\\]/g, '\\$&'))
        .join('.+') +
      '$',
  ),
}));

// The texts a user meets in the mounted markup: text nodes, and the labels,
// tooltips and placeholders of elements.
function shownTexts(root: HTMLElement): string[] {
  const texts: string[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node.textContent ?? '');
  for (const element of root.querySelectorAll('*'))
    for (const name of ['aria-label', 'title', 'placeholder', 'data-tooltip'])
      if (element.hasAttribute(name)) texts.push(element.getAttribute(name) ?? '');
  return texts.map((text) => text.replace(/\s+/g, ' ').trim()).filter((text) => text !== '');
}

// The shown texts that read as the English of an entry whose translation differs.
function untranslated(code: string, root: HTMLElement): string[] {
  const table = TABLES[code];
  return shownTexts(root).flatMap((text) =>
    PATTERNS.filter(({ key, pattern }) => table[key] && table[key].trim() !== key.trim() && pattern.test(text)).map(
      ({ key }) => `${text}  (key "${key}")`,
    ),
  );
}

interface Scene {
  name: string;
  component: Component<never>;
  props: Record<string, unknown>;
  // Brings the dialog into a further state worth reading, e.g. a typed password.
  act?: () => void;
}

const click = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`)!.click();
function type(id: string, value: string) {
  const input = document.querySelector<HTMLInputElement>(`[data-testid="${id}"]`)!;
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

const SCENES: Scene[] = [
  { name: 'page numbers', component: PageNumbersDialog as Component<never>, props: { pageCount: 4 } },
  {
    name: 'page numbers, Bates',
    component: PageNumbersDialog as Component<never>,
    props: { pageCount: 4 },
    act: () => click('numbering-mode-bates'),
  },
  { name: 'page numbers, busy', component: PageNumbersDialog as Component<never>, props: { pageCount: 4, busy: true } },
  { name: 'password', component: PasswordDialog as Component<never>, props: {} },
  ...['abc', 'abcdefgh', 'abcdEFGH1234'].map((password) => ({
    name: `password ${password}`,
    component: PasswordDialog as Component<never>,
    props: {},
    act: () => type('password-user', password),
  })),
  { name: 'password, busy', component: PasswordDialog as Component<never>, props: { busy: true } },
  { name: 'watermark', component: WatermarkDialog as Component<never>, props: {} },
  {
    name: 'compress',
    component: CompressDialog as Component<never>,
    props: { survey: null, preset: 'lossless', onCompress: vi.fn() },
  },
  { name: 'properties', component: PropertiesDialog as Component<never>, props: { facts: null, onSave: vi.fn() } },
  {
    name: 'recent list',
    component: RecentList as Component<never>,
    props: {
      entries: [{ id: 'a', name: 'report.pdf', openedAt: 0 }],
      now: 60_000,
      onOpen: vi.fn(),
      onForget: vi.fn(),
      onClear: vi.fn(),
    },
  },
];

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
  setLocale('en', { persist: false });
});

it.each(TRANSLATED)('every dialog reads in %s, with no English where the table has a translation', (code) => {
  setLocale(code, { persist: false });
  const faults: string[] = [];
  for (const scene of SCENES) {
    const props = { open: true, busy: false, onClose: vi.fn(), onApply: vi.fn(), onProtect: vi.fn(), ...scene.props };
    mounted = mount(scene.component, { target: document.body, props: props as never });
    flushSync();
    if (scene.act) {
      scene.act();
      flushSync();
    }
    faults.push(...untranslated(code, document.body).map((fault) => `${scene.name}: ${fault}`));
    unmount(mounted);
    mounted = null;
    document.body.innerHTML = '';
  }
  expect(faults).toEqual([]);
});
