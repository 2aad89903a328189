// @vitest-environment happy-dom
// The comments panel and the colour swatches mounted in a simulated document.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { reactiveProps } from '../../test/reactive-props.svelte';
import type { ListedAnnotation } from './annotation-work.svelte';
import ColourSwatches from '../ui/ColourSwatches.svelte';
import { markupPalette, type Colour } from '../ui/colours';
import CommentsPanel from './CommentsPanel.svelte';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

const entry = (page: number, subtype: string, contents: string | null = null): ListedAnnotation => ({
  id: [page + 10, 0],
  subtype,
  rect: [0, 0, 10, 10],
  contents,
  pageIndex: page,
});

describe('the comments panel', () => {
  it('says when it loads and when there is nothing, then lists each annotation with its page', () => {
    const props = reactiveProps({ annotations: [] as ListedAnnotation[], loading: true, onClose: vi.fn() });
    mounted = mount(CommentsPanel, { target: document.body, props });
    expect(document.body.textContent).toContain('Loading…');
    props.loading = false;
    flushSync();
    expect(document.body.textContent).toContain('No annotations yet. Pick a markup tool and drag on the page.');

    props.annotations = [entry(0, 'Highlight'), entry(2, 'FreeText', 'Check the totals'), entry(3, 'Widget', '')];
    flushSync();
    const rows = [...document.querySelectorAll('[data-testid="comment-row"]')].map((row) => row.textContent?.replace(/\s+/g, ' ').trim());
    expect(rows).toEqual(['Highlight p. 1', 'FreeText p. 3 Check the totals', 'Widget p. 4']);
    (document.querySelector('button[aria-label="Close panel"]') as HTMLButtonElement).click();
    expect(props.onClose).toHaveBeenCalledOnce();
  });

  it('builds only the rows near the screen of a long list', () => {
    const annotations = Array.from({ length: 5000 }, (_, i) => entry(i, 'Link'));
    mounted = mount(CommentsPanel, { target: document.body, props: { annotations, loading: false, onClose: () => {} } });
    flushSync();
    const built = document.querySelectorAll('[data-testid="comment-row"]').length;
    expect(built).toBeGreaterThan(0);
    expect(built).toBeLessThan(100);
  });
});

describe('the colour swatches', () => {
  it('marks the current swatch, picks another, and treats a chosen colour as custom', () => {
    const picks: Colour[] = [];
    const props = reactiveProps({ swatches: markupPalette, value: markupPalette[0].colour, onPick: (c: Colour) => void picks.push(c) });
    mounted = mount(ColourSwatches, { target: document.body, props });
    const pressed = () => [...document.querySelectorAll('[aria-pressed="true"]')].map((b) => b.getAttribute('data-swatch'));
    expect(pressed()).toEqual(['Yellow']);
    (document.querySelector('[data-swatch="Green"]') as HTMLButtonElement).click();
    expect(picks).toEqual([markupPalette[1].colour]);

    const chooser = document.querySelector('[data-testid="more-colours"]') as HTMLInputElement;
    expect(chooser.value).toBe('#ffeb3b');
    chooser.value = '#ffeb3b';
    chooser.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    expect(picks[1]).toEqual([1, 235 / 255, 59 / 255]);
    expect(pressed()).toEqual([]);
    expect(document.querySelector('.more')?.classList.contains('selected')).toBe(true);
  });
});
