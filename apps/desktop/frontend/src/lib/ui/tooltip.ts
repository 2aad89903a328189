// The shell's tooltip: one box for the whole page, beside the element under the
// mouse, at most 240 px wide and kept inside the window.

const GAP = 8;
let box: HTMLDivElement | null = null;
let owner: HTMLElement | null = null;

function hide(node?: HTMLElement): void {
  if (node && owner !== node) return;
  box?.remove();
  box = null;
  owner = null;
}

function show(node: HTMLElement, text: string): void {
  hide();
  const tip = document.createElement('div');
  tip.className = 'vm-tooltip';
  tip.setAttribute('role', 'tooltip');
  // Document texts may reach tooltips (file paths, link targets): always as text.
  tip.textContent = text;
  document.body.appendChild(tip);
  box = tip;
  owner = node;
  const target = node.getBoundingClientRect();
  const own = tip.getBoundingClientRect();
  let left = target.right + GAP;
  if (left + own.width > window.innerWidth - GAP) left = target.left - GAP - own.width;
  let top = target.top + target.height / 2 - own.height / 2;
  top = Math.max(GAP, Math.min(top, window.innerHeight - GAP - own.height));
  tip.style.left = `${Math.max(0, left)}px`;
  tip.style.top = `${top}px`;
  requestAnimationFrame(() => tip.classList.add('visible'));
}

export function tooltip(node: HTMLElement, text: string | null | undefined) {
  let current = text ?? '';
  const enter = () => {
    if (current) show(node, current);
  };
  const leave = () => hide(node);
  node.addEventListener('mouseenter', enter);
  node.addEventListener('mouseleave', leave);
  node.addEventListener('mousedown', leave);
  return {
    update(next: string | null | undefined) {
      // A changed text applies from the next showing.
      current = next ?? '';
    },
    destroy() {
      node.removeEventListener('mouseenter', enter);
      node.removeEventListener('mouseleave', leave);
      node.removeEventListener('mousedown', leave);
      hide(node);
    },
  };
}
