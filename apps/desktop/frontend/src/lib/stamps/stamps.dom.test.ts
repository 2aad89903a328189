// @vitest-environment happy-dom
// The page-numbers and watermark dialogs mounted in a simulated document: what
// typing and clicking in them hands over.
import { flushSync, mount, unmount, type ComponentProps } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { reactiveProps } from '../../test/reactive-props.svelte';
import PageNumbersDialog from './PageNumbersDialog.svelte';
import WatermarkDialog from './WatermarkDialog.svelte';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

const byId = <T extends HTMLElement>(id: string) => document.querySelector<T>(`[data-testid="${id}"]`);

function type(id: string, value: string) {
  const input = byId<HTMLInputElement>(id)!;
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

function key(id: string, name: string) {
  byId(id)!.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
  flushSync();
}

describe('the page numbers dialog', () => {
  function open(extra: Record<string, unknown> = {}) {
    const props = reactiveProps({ open: true, busy: false, pageCount: 3, onClose: vi.fn(), onApply: vi.fn(), ...extra });
    mounted = mount(PageNumbersDialog, {
      target: document.body,
      props: props as unknown as ComponentProps<typeof PageNumbersDialog>,
    });
    flushSync();
    return props as Record<string, unknown> & { onApply: ReturnType<typeof vi.fn>; onClose: ReturnType<typeof vi.fn> };
  }

  it('shows the first label, switches to Bates and back, and numbers every page', () => {
    const props = open();
    expect(byId('page-numbers-apply')!.textContent).toContain('Number all 3 pages');
    expect(byId('numbering-first-label')!.textContent).toContain('First page will read 1');

    byId('numbering-mode-bates')!.click();
    flushSync();
    type('numbering-prefix', 'ABC-');
    expect(byId('numbering-first-label')!.textContent).toContain('ABC-000001');

    byId('numbering-mode-pageNumbers')!.click();
    flushSync();
    expect(byId<HTMLInputElement>('numbering-prefix')!.value).toBe('');
    expect(byId('numbering-first-label')!.textContent).toContain('First page will read 1');

    type('numbering-prefix', 'Page ');
    byId('page-numbers-apply')!.click();
    expect(props.onApply).toHaveBeenCalledWith(
      expect.objectContaining({ prefix: 'Page ', anchor: 'bottomCenter', fontSize: 10, digits: 0, color: [0, 0, 0] }),
    );
  });

  it('applies on Enter, closes on Escape, and keeps keys from the editor', () => {
    const props = open();
    const editorKeys = vi.fn();
    window.addEventListener('keydown', editorKeys);
    key('page-numbers-dialog', 'Enter');
    key('page-numbers-dialog', 'Escape');
    key('page-numbers-dialog', 'z');
    window.removeEventListener('keydown', editorKeys);
    expect(props.onApply).toHaveBeenCalledTimes(1);
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(editorKeys).not.toHaveBeenCalled();
  });

  it('reads "Numbering…" and refuses while busy', () => {
    const props = open({ busy: true });
    const button = byId<HTMLButtonElement>('page-numbers-apply')!;
    expect(button.textContent).toContain('Numbering…');
    expect(button.disabled).toBe(true);
    key('page-numbers-dialog', 'Enter');
    expect(props.onApply).not.toHaveBeenCalled();
  });

  it('keeps what was typed while it is closed', () => {
    const props = open();
    type('numbering-prefix', 'Kept ');
    props.open = false;
    flushSync();
    expect(byId('page-numbers-dialog')).toBeNull();
    props.open = true;
    flushSync();
    expect(byId<HTMLInputElement>('numbering-prefix')!.value).toBe('Kept ');
  });
});

describe('the watermark dialog', () => {
  function open() {
    const props = reactiveProps({ open: true, busy: false, onClose: vi.fn(), onApply: vi.fn() });
    mounted = mount(WatermarkDialog, {
      target: document.body,
      props: props as unknown as ComponentProps<typeof WatermarkDialog>,
    });
    flushSync();
    return props as Record<string, unknown> & { onApply: ReturnType<typeof vi.fn>; onClose: ReturnType<typeof vi.fn> };
  }

  it('hands over the trimmed text with its settings, and needs text or a logo', () => {
    const props = open();
    type('watermark-text', '  DRAFT ');
    byId('watermark-apply')!.click();
    expect(props.onApply).toHaveBeenCalledWith({
      text: 'DRAFT',
      location: 'full',
      orientationDeg: 45,
      opacity: 0.4,
      textScale: 1,
      density: 0.6,
    });
    type('watermark-text', '   ');
    expect(byId<HTMLButtonElement>('watermark-apply')!.disabled).toBe(true);
  });

  it('closes on Escape', () => {
    const props = open();
    key('watermark-dialog', 'Escape');
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});
