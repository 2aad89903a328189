// @vitest-environment happy-dom
// The pages panel and the split dialog mounted in a simulated document: what a
// click, a drag or a typed value comes to.
import { flushSync, mount, unmount, type ComponentProps } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PageSize } from '../bridge/types';
import { reactiveProps } from '../../test/reactive-props.svelte';
import { answerDialog, pendingDialog } from '../dialogs/dialog-host.svelte';
import { EVERY_PAGE, PagePixels } from '../view/page-pixels';
import type { SplitMode } from './page-rules';
import PagesPanel from './PagesPanel.svelte';
import SplitDialog from './SplitDialog.svelte';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  vi.useRealTimers();
  document.body.innerHTML = '';
});

/** A drag event as the web view sends it (the simulated document's DragEvent is a bare Event). */
function drag(type: string, fields: { dataTransfer?: DataTransfer; clientY?: number }): Event {
  return Object.assign(new Event(type, { bubbles: true, cancelable: true }), fields);
}

const letter = (count: number): PageSize[] => Array.from({ length: count }, () => ({ width: 612, height: 792 }));

describe('the pages panel', () => {
  let props: Record<string, unknown> & { pageSizes: PageSize[] };
  const spy = (name: string) => props[name] as ReturnType<typeof vi.fn>;

  beforeEach(() => {
    const callbacks = [
      'onRotate',
      'onDelete',
      'onMove',
      'onCrop',
      'onCropByDrag',
      'onDuplicate',
      'onInsertBlank',
      'onReorder',
      'onExtractSelected',
      'onSplit',
      'onMerge',
      'onClose',
      'onGoToPage',
    ];
    props = reactiveProps({
      handle: 1,
      pagePixels: new PagePixels(1, 5),
      pageSizes: letter(5),
      busy: false,
      fetchBitmap: () => new Promise(() => {}),
      ...Object.fromEntries(callbacks.map((name) => [name, vi.fn()])),
    });
    const typed = props as unknown as ComponentProps<typeof PagesPanel>;
    mounted = mount(PagesPanel, { target: document.body, props: typed });
    flushSync();
  });

  const row = (index: number) =>
    document.querySelector<HTMLElement>(`[data-testid="page-row"][data-page-index="${index}"]`)!;
  const click = (index: number, keys: MouseEventInit = {}) => {
    const thumb = row(index).querySelector('[data-testid="page-thumb"]')!;
    thumb.dispatchEvent(new MouseEvent('click', { bubbles: true, ...keys }));
    flushSync();
  };
  const press = (action: string) => {
    document.querySelector<HTMLButtonElement>(`[data-testid="page-selection"] [data-action="${action}"]`)!.click();
    flushSync();
  };
  const count = () => document.querySelector('[data-testid="selection-count"]')?.textContent ?? null;

  it('selects every page with Mod+A in the list, and only there', () => {
    const rows = document.querySelector<HTMLElement>('[data-testid="page-rows"]')!;
    const selectAllKey = (target: HTMLElement, keys: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true, ...keys });
      target.dispatchEvent(event);
      flushSync();
      return event.defaultPrevented;
    };
    expect(selectAllKey(rows, { key: 'a' })).toBe(false);
    expect(count()).toBeNull();
    click(2);
    expect(selectAllKey(row(2).querySelector('[data-testid="page-thumb"]')!, { ctrlKey: true })).toBe(true);
    expect(count()).toBe('5 selected');
    press('rotateRight');
    expect(spy('onRotate')).toHaveBeenCalledWith([0, 1, 2, 3, 4], 90);
  });

  it('selects with clicks, Shift and Command, and acts on the sorted selection', () => {
    click(3);
    click(1, { shiftKey: true });
    expect(count()).toBe('3 selected');
    click(0, { ctrlKey: true });
    press('rotateRight');
    expect(spy('onRotate')).toHaveBeenCalledWith([0, 1, 2, 3], 90);
    press('extract');
    expect(spy('onExtractSelected')).toHaveBeenCalledWith([0, 1, 2, 3]);
    press('clear');
    expect(count()).toBeNull();
    // Only the plain click also brings its page into view.
    expect(spy('onGoToPage').mock.calls).toEqual([[3]]);
  });

  it('drags the selected rows onto the top half of the first row and selects them where they land', () => {
    click(1);
    click(3, { metaKey: true });
    const target = row(0);
    target.getBoundingClientRect = () => ({ top: 100, height: 40, bottom: 140 }) as DOMRect;
    const data = new DataTransfer();
    const carried = vi.spyOn(data, 'setData');
    row(3).dispatchEvent(drag('dragstart', { dataTransfer: data }));
    target.dispatchEvent(drag('dragover', { clientY: 110 }));
    target.dispatchEvent(drag('drop', { clientY: 110 }));
    flushSync();
    expect(carried).toHaveBeenCalledWith('text/plain', '2,4');
    expect(spy('onReorder')).toHaveBeenCalledWith([1, 3, 0, 2, 4]);
    expect(count()).toBe('2 selected');
    expect([0, 1].every((index) => row(index).classList.contains('selected'))).toBe(true);
  });

  it('forgets the selection when the page count changes, and refuses to delete every page', async () => {
    click(0);
    click(4, { shiftKey: true });
    press('delete');
    await Promise.resolve();
    expect(pendingDialog()?.message).toBe('A document has to keep at least one page.');
    answerDialog(null);
    await Promise.resolve();
    expect(spy('onDelete')).not.toHaveBeenCalled();
    props.pagePixels = (props.pagePixels as PagePixels).after({ from: 0 }, 2, 4);
    props.pageSizes = letter(4);
    flushSync();
    expect(count()).toBeNull();
  });

  it('builds only the rows near the screen of a long document, at the list\'s real height', () => {
    props.pagePixels = new PagePixels(2, 2000);
    props.pageSizes = letter(2000);
    flushSync();
    const built = () =>
      [...document.querySelectorAll<HTMLElement>('[data-testid="page-row"]')].map((r) => Number(r.dataset.pageIndex));
    const spacers = () =>
      [...document.querySelectorAll<HTMLElement>('.rows > .spacer')].map((spacer) => parseFloat(spacer.style.height));
    expect(built()[0]).toBe(0);
    expect(built().length).toBeLessThan(20);
    expect(spacers()[0] + built().length * 110 + spacers()[1]).toBe(2000 * 110);

    const list = document.querySelector<HTMLElement>('.rows')!;
    list.scrollTop = 999 * 110;
    list.dispatchEvent(new Event('scroll'));
    flushSync();
    expect(built()).toContain(999);
    expect(built()).not.toContain(0);
    expect(spacers()[0] + built().length * 110 + spacers()[1]).toBe(2000 * 110);
  });

  it('builds anew only the thumbnails of the pages an edit touched, and all of them for another document', async () => {
    // Fetched pixels are drawn in a coming frame.
    const drawn = async () => {
      for (let i = 0; i < 5; i++) await Promise.resolve();
      await new Promise((resolve) => requestAnimationFrame(resolve));
      for (let i = 0; i < 5; i++) await Promise.resolve();
      flushSync();
    };
    const fetched: string[] = [];
    props.fetchBitmap = (handle: number, page: number) => {
      fetched.push(`${handle}:${page}`);
      return Promise.resolve({ width: 1, height: 1, rgba: new Uint8Array(4) });
    };
    props.handle = 2;
    props.pagePixels = new PagePixels(2, 5);
    flushSync();
    await drawn();
    const canvases = () => [0, 1, 2].map((index) => row(index).querySelector('canvas'));
    const before = canvases();

    // An edit of page 2 answers under handle 3: only that row is built and fetched anew.
    fetched.length = 0;
    props.handle = 3;
    props.pagePixels = (props.pagePixels as PagePixels).after({ pages: [1] }, 3, 5);
    flushSync();
    await drawn();
    const edited = canvases();
    expect(edited[0]).toBe(before[0]);
    expect(edited[1]).not.toBe(before[1]);
    expect(edited[2]).toBe(before[2]);
    expect(fetched).toEqual(['3:1']);

    // Another document (or an edit of unknown reach) builds every row anew.
    fetched.length = 0;
    props.handle = 9;
    props.pagePixels = (props.pagePixels as PagePixels).after(EVERY_PAGE, 9, 5);
    flushSync();
    expect(canvases().every((canvas, index) => canvas !== edited[index])).toBe(true);
    expect(fetched).toEqual(['9:0', '9:1', '9:2', '9:3', '9:4']);
  });
});

describe('the split dialog', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  async function openDialog(selected: number[], plan: (count: number, mode: SplitMode) => Promise<number[][]>) {
    const onSplit = vi.fn();
    const planner = vi.fn(plan);
    mounted = mount(SplitDialog, {
      target: document.body,
      props: { pageCount: 5, selected, plan: planner, onSplit, onCancel: vi.fn() },
    });
    flushSync();
    await vi.advanceTimersByTimeAsync(150);
    flushSync();
    return { onSplit, planner };
  }

  const $ = (testid: string) => document.querySelector<HTMLInputElement>(`[data-testid="${testid}"]`)!;
  const type = async (testid: string, value: string) => {
    $(testid).value = value;
    $(testid).dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
  };

  it('previews the plan and splits with the mode it shows', async () => {
    const { onSplit } = await openDialog([0], async (_, mode) =>
      mode.kind === 'everyN' && mode.n === 2 ? [[0, 1], [2, 3], [4]] : [[0], [1], [2], [3], [4]],
    );
    expect($('split-every-n').checked).toBe(true);
    expect($('split-at-pages').disabled).toBe(false);
    await type('split-per-file', '2');
    await vi.advanceTimersByTimeAsync(150);
    flushSync();
    expect($('split-preview').textContent).toContain('Files to be made: 3');
    expect($('split-preview').textContent).toContain('Part 1: pages 1–2');
    expect($('split-preview').textContent).toContain('Part 3: pages 5');
    $('split-confirm').click();
    expect(onSplit).toHaveBeenCalledWith({ kind: 'everyN', n: 2 });
  });

  it('shows the refusal of an empty "pages per file" and keeps Split disabled', async () => {
    await openDialog([], async (_, mode) => {
      if (mode.kind === 'everyN' && mode.n === 0) throw { Doc: 'a part needs at least one page' };
      return [[0, 1, 2, 3, 4]];
    });
    expect($('split-at-pages').disabled).toBe(true);
    expect($('split-confirm').disabled).toBe(false);
    await type('split-per-file', '');
    expect($('split-confirm').disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(150);
    flushSync();
    expect($('split-problem').textContent).toBe('a part needs at least one page');
    expect($('split-confirm').disabled).toBe(true);
  });

  it('starts at the selected pages and drops a preview that a newer change overtook', async () => {
    let releaseSlow: (groups: number[][]) => void = () => {};
    const { planner } = await openDialog([0, 2], (_, mode) =>
      mode.kind === 'ranges' && mode.spec === '1-2'
        ? new Promise((resolve) => (releaseSlow = resolve))
        : Promise.resolve([[0, 1], [2, 3, 4]]),
    );
    expect($('split-at-pages').checked).toBe(true);
    expect(planner).toHaveBeenLastCalledWith(5, { kind: 'atPages', starts: [0, 2] });
    $('split-range-text').dispatchEvent(new Event('focus'));
    await type('split-range-text', '1-2');
    await vi.advanceTimersByTimeAsync(150);
    await type('split-range-text', '1-2, 3-5');
    await vi.advanceTimersByTimeAsync(150);
    releaseSlow([[0, 1]]);
    await vi.advanceTimersByTimeAsync(0);
    flushSync();
    expect($('split-preview').textContent).toContain('Files to be made: 2');
  });
});
