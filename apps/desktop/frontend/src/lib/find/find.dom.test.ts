// @vitest-environment happy-dom
// The find and redact panel mounted in a simulated document.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, expect, it, vi } from 'vitest';
import { reactiveProps } from '../../test/reactive-props.svelte';
import type { OutsideContent, RedactionCandidate, RedactionScan } from '../bridge/types';
import FindRedactPanel from './FindRedactPanel.svelte';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

const candidate = (pageIndex: number, category: RedactionCandidate['category'], match: string): RedactionCandidate => ({
  category,
  pageIndex,
  quads: [[72, 700, 200, 712]],
  contextBefore: 'mail ',
  contextMatch: match,
  contextAfter: ' today',
});

// Mounts the panel over `state` with idle flags and spied handlers; answers its props.
function mountPanel(state: {
  scan: RedactionScan | null;
  checked: boolean[];
  activeIndex: number;
  outside?: OutsideContent[];
}) {
  const props = reactiveProps({
    scanning: false,
    applying: false,
    fill: 'white' as const,
    notice: null as string | null,
    onScan: vi.fn(),
    onToggle: vi.fn(),
    onToggleAll: vi.fn(),
    onSelect: vi.fn(),
    onFill: vi.fn(),
    onApply: vi.fn(),
    onClose: vi.fn(),
    outside: [] as OutsideContent[],
    ...state,
  });
  mounted = mount(FindRedactPanel, { target: document.body, props });
  return props;
}

const q = <T extends Element>(css: string) => document.querySelector(css) as T;
const text = (css: string) => q(css)?.textContent?.replace(/\s+/g, ' ').trim();

it('starts a scan only with a category or a term, and reviews the candidates it finds', () => {
  const props = mountPanel({ scan: null, checked: [], activeIndex: -1 });
  const find = q<HTMLButtonElement>('[data-testid="redact-find"]');
  for (const box of document.querySelectorAll<HTMLInputElement>('input[data-category]')) box.click();
  flushSync();
  expect(find.disabled).toBe(true);

  const terms = q<HTMLTextAreaElement>('[data-testid="redact-terms"]');
  terms.value = '  Acme Corp \n\nproject x';
  terms.dispatchEvent(new Event('input', { bubbles: true }));
  q<HTMLInputElement>('input[data-category="ssn"]').click();
  flushSync();
  terms.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
  expect(props.onScan).toHaveBeenCalledWith({
    categories: ['ssn'],
    terms: ['Acme Corp', 'project x'],
    matchCase: false,
    wholeWord: true,
  });

  props.scan = {
    candidates: [candidate(0, 'email', 'jane@example.com'), candidate(2, 'term', 'Acme Corp')],
    pagesWithoutText: [1],
    pageCount: 3,
    truncated: false,
  };
  props.checked = [true, false];
  props.activeIndex = 0;
  flushSync();
  expect(text('[data-testid="redact-summary"]')).toBe('2 matches on 2 pages');
  expect(text('[data-testid="redact-warning"]')).toContain('Page 2 has no text layer');
  const rows = [...document.querySelectorAll('[data-testid="redact-row"]')];
  expect(rows.map((row) => row.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
    'p. 1 Email mail jane@example.com today',
    'p. 3 Word mail Acme Corp today',
  ]);
  expect(rows[1].querySelector('mark')?.classList.contains('struck')).toBe(true);
  expect(text('[data-testid="redact-apply"]')).toBe('Redact 1 item');
  (rows[1] as HTMLElement).click();
  expect(props.onSelect).toHaveBeenCalledWith(1);
  q<HTMLButtonElement>('.summary button').click();
  expect(props.onToggleAll).toHaveBeenCalledWith(true);
  q<HTMLButtonElement>('[data-fill="black"]').click();
  expect(props.onFill).toHaveBeenCalledWith('black');

  props.checked = [false, false];
  flushSync();
  expect(q<HTMLButtonElement>('[data-testid="redact-apply"]').disabled).toBe(true);
});

it('says how many matches past the limit are unlisted, and where matches lie outside the page text', () => {
  const props = mountPanel({
    scan: {
      candidates: [candidate(0, 'term', 'Page')],
      pagesWithoutText: [],
      pageCount: 3,
      truncated: true,
      remaining: 78000,
    },
    checked: [true],
    activeIndex: 0,
    outside: [
      { place: 'info', text: 'Title: Page plan' },
      { place: 'attachment', text: 'Page one of the notes' },
    ],
  });
  expect(text('[data-testid="redact-truncated"]')).toBe(
    'Showing the first 1 matches; 78000 more are not listed. Redacting removes those too, in further passes, unless you narrow the search first.',
  );
  expect([...document.querySelectorAll('[data-testid="redact-outside"] li')].map((li) => li.textContent?.trim())).toEqual([
    'Document properties Title: Page plan',
    'Attachment content Page one of the notes',
  ]);
  props.outside = [];
  flushSync();
  expect(q('[data-testid="redact-outside"]')).toBeNull();
});
