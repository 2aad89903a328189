// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, expect, it, vi } from 'vitest';
import { reactiveProps } from '../../test/reactive-props.svelte';
import { OpenTab } from '../document/open-tab.svelte';
import TabBar from './TabBar.svelte';

afterEach(() => {
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

it('brings the active tab of many into view, and follows a switch', () => {
  const scrolled: string[] = [];
  vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(function (this: Element) {
    scrolled.push(this.textContent?.trim() ?? '');
  });
  const tabs = Array.from(
    { length: 31 },
    (_, i) =>
      new OpenTab(
        { handle: i + 1, page_count: 1, page_sizes: [], can_undo: false, can_redo: false, is_dirty: false, file_path: '' },
        `/docs/file-${i + 1}.pdf`,
      ),
  );
  const props = reactiveProps({ tabs, active: 30, onSwitch: vi.fn(), onClose: vi.fn() });
  const bar = mount(TabBar, { target: document.body, props });
  flushSync();
  expect(scrolled.at(-1)).toBe('file-31.pdf');
  props.active = 4;
  flushSync();
  expect(scrolled.at(-1)).toBe('file-5.pdf');
  unmount(bar);
});
