// @vitest-environment happy-dom
// The password dialog mounted in a simulated document: a password typed for
// one document is never offered again, to it or to another.
import { flushSync, mount, unmount, type ComponentProps } from 'svelte';
import { afterEach, expect, it, vi } from 'vitest';
import { reactiveProps } from '../../test/reactive-props.svelte';
import PasswordDialog from './PasswordDialog.svelte';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

const byId = <T extends HTMLElement>(id: string) => document.querySelector<T>(`[data-testid="${id}"]`);
const field = (id: string) => byId<HTMLInputElement>(id)!;
const showBox = () =>
  [...document.querySelectorAll<HTMLLabelElement>('label.check')]
    .find((label) => label.textContent!.includes('Show password'))!
    .querySelector('input')!;

function type(id: string, text: string) {
  field(id).value = text;
  field(id).dispatchEvent(new Event('input', { bubbles: true }));
}

function tick(box: HTMLInputElement) {
  box.click();
  flushSync();
}

it('opens empty every time: after Escape, after closing, and on another document', () => {
  const first = {};
  const props = reactiveProps({ open: true, busy: false, tab: first as object | undefined, onClose: vi.fn(), onProtect: vi.fn() });
  props.onClose = vi.fn(() => (props.open = false));
  mounted = mount(PasswordDialog, { target: document.body, props: props as unknown as ComponentProps<typeof PasswordDialog> });
  flushSync();

  const fillIn = () => {
    type('password-user', 'first secret');
    type('password-confirm', 'first secret');
    tick(showBox());
    if (!field('password-separate-owner').checked) tick(field('password-separate-owner'));
    type('password-owner', 'owner secret');
    flushSync();
    expect(field('password-user').type).toBe('text');
  };
  const expectEmpty = (when: string) => {
    expect(field('password-user').value, when).toBe('');
    expect(field('password-confirm').value, when).toBe('');
    expect(field('password-user').type, when).toBe('password');
    expect(showBox().checked, when).toBe(false);
    if (byId('password-owner')) expect(field('password-owner').value, when).toBe('');
    expect(byId<HTMLButtonElement>('password-apply')!.disabled, when).toBe(true);
  };

  fillIn();
  byId('password-dialog')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  flushSync();
  expect(props.onClose).toHaveBeenCalled();
  props.open = true;
  flushSync();
  expectEmpty('after Escape');

  fillIn();
  props.open = false;
  flushSync();
  props.tab = {};
  props.open = true;
  flushSync();
  expectEmpty('on another document');

  // The document changes under the open dialog.
  fillIn();
  props.tab = first;
  flushSync();
  expectEmpty('when the document changes');

  // Typed, then saved: what is saved is what was typed.
  type('password-user', 'kept');
  type('password-confirm', 'kept');
  flushSync();
  byId<HTMLButtonElement>('password-apply')!.click();
  expect(props.onProtect).toHaveBeenCalledWith(expect.objectContaining({ userPassword: 'kept' }));
});
