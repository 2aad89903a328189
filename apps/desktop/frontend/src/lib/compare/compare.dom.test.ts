// @vitest-environment happy-dom
// The compare panel mounted in a simulated document.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, expect, it, vi } from 'vitest';
import type { CompareReport } from './compare-entries';
import CompareResultsPanel from './CompareResultsPanel.svelte';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

const letter = (n: number) => Array.from({ length: n }, () => ({ width: 612, height: 792 }));

it('a shorter other document: the page-count line and disabled rows for pages it lacks', () => {
  const report: CompareReport = {
    pageCountA: 5,
    pageCountB: 3,
    textPages: [
      {
        pageIndex: 0,
        added: ['cat'],
        removed: ['fox'],
        changes: [{ removed: [{ text: 'fox', rect: [1, 2, 3, 4] }], added: [{ text: 'cat', rect: [1, 2, 3, 4] }] }],
      },
    ],
    pixelPages: [0, 1, 2, 3, 4].map((pageIndex) => ({ pageIndex, differingPixels: pageIndex === 1 ? 7 : 0, totalPixels: 1, bbox: null })),
  };
  const onSelect = vi.fn();
  mounted = mount(CompareResultsPanel, {
    target: document.body,
    props: { report, otherName: 'old.pdf', pageSizes: letter(5), activeIndex: 1, onSelect, onClose: vi.fn() },
  });
  flushSync();
  const panel = document.querySelector('[data-testid="compare-panel"]')!.textContent!.replace(/\s+/g, ' ');
  expect(panel).toContain('Compared with old.pdf');
  expect(panel).toContain('This document has 5 pages; the other has 3.');
  const rows = [...document.querySelectorAll<HTMLButtonElement>('[data-testid="compare-entry"]')];
  expect(rows.map((row) => [row.dataset.kind, row.textContent!.replace(/\s+/g, ' ').trim(), row.disabled])).toEqual([
    ['text', 'fox → cat', false],
    ['pixels', 'Drawn differently; the text is the same', false],
    ['missing', 'Not in the other document', false],
    ['missing', 'Not in the other document', false],
  ]);
  expect(rows[1].classList.contains('active')).toBe(true);
  rows[2].click();
  expect(onSelect).toHaveBeenCalledWith(2, expect.objectContaining({ pageIndex: 3, kind: 'missing' }));
});
