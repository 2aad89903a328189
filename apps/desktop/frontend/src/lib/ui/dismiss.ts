// The top bar's menus close when the pointer goes down outside them (seen
// before any other handler) or Escape is pressed anywhere on the page.

import type { Action } from 'svelte/action';

export const dismissable: Action<HTMLElement, () => void> = (root, close) => {
  let onClose = close;
  const onPointerDown = (event: PointerEvent) => {
    if (!root.contains(event.target as Node)) onClose();
  };
  const onKeydown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') onClose();
  };
  window.addEventListener('pointerdown', onPointerDown, true);
  window.addEventListener('keydown', onKeydown);
  return {
    update(next: () => void) {
      onClose = next;
    },
    destroy() {
      window.removeEventListener('pointerdown', onPointerDown, true);
      window.removeEventListener('keydown', onKeydown);
    },
  };
};
