// @vitest-environment happy-dom
// The inline editor mounted in a simulated document: which keys and which
// ways of leaving it save, cancel or do nothing, each at most once.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { reactiveProps } from '../../test/reactive-props.svelte';
import { paragraph, run } from '../../test/text-runs';
import InlineTextEditor from './InlineTextEditor.svelte';
import { pickEditTarget, type EditTarget } from './text-look';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

function targetOf(kind: 'run' | 'paragraph'): EditTarget {
  const line = run(0, [72, 700, 200, 712], { text: 'Heading' });
  const found = pickEditTarget(0, [line], kind === 'paragraph' ? [paragraph(0, [line], [72, 700, 200, 712])] : [], 80, 705);
  if (found.kind !== 'target') throw new Error('no target');
  return found.target;
}

function editorOf(kind: 'run' | 'paragraph' = 'run') {
  const target = targetOf(kind);
  const props = reactiveProps({
    target,
    error: null as string | null,
    busy: false,
    onCommit: vi.fn(),
    onCancel: vi.fn(),
    onDraft: vi.fn(),
    pxPerPt: 4 / 3,
    heightPt: 792,
    canvas: null,
  });
  mounted = mount(InlineTextEditor, { target: document.body, props });
  flushSync();
  const input = document.querySelector('[data-testid="inline-text-input"]') as HTMLElement;
  const key = (key: string, init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
    input.dispatchEvent(event);
    return event;
  };
  const button = (name: 'save' | 'cancel') => document.querySelector(`[data-testid="inline-text-${name}"]`) as HTMLButtonElement;
  return { target, props, input, key, button };
}

describe('the inline text editor', () => {
  it('is a labelled text box holding the target’s text, one line for a run, several for a paragraph', () => {
    const { input } = editorOf('run');
    expect(input.getAttribute('role')).toBe('textbox');
    expect(input.getAttribute('aria-label')).toBe('Edit text');
    expect(input.getAttribute('aria-multiline')).toBe('false');
    expect(input.getAttribute('enterkeyhint')).toBe('done');
    expect(input.textContent).toBe('Heading');
    unmount(mounted!);
    mounted = null;
    const para = editorOf('paragraph').input;
    expect(para.getAttribute('aria-multiline')).toBe('true');
    expect(para.getAttribute('enterkeyhint')).toBe('enter');
  });

  it('saves a run with Enter once, and keeps its keys from the editor’s shortcuts', () => {
    const { target, props, input, key } = editorOf('run');
    const shortcuts = vi.fn();
    window.addEventListener('keydown', shortcuts);
    input.textContent = 'Heading two';
    expect(key('Enter').defaultPrevented).toBe(true);
    key('Enter');
    window.removeEventListener('keydown', shortcuts);
    expect(props.onCommit).toHaveBeenCalledExactlyOnceWith('Heading two', target);
    expect(shortcuts).not.toHaveBeenCalled();
  });

  it('saves a paragraph only with Command or Control and Enter', () => {
    const { props, key } = editorOf('paragraph');
    key('Enter');
    expect(props.onCommit).not.toHaveBeenCalled();
    key('Enter', { ctrlKey: true });
    expect(props.onCommit).toHaveBeenCalledOnce();
  });

  it('cancels with Escape, and then neither saves nor cancels again, not even when it goes', () => {
    const { props, key, button } = editorOf();
    key('Escape');
    key('Enter');
    button('cancel').click();
    unmount(mounted!);
    mounted = null;
    expect(props.onCancel).toHaveBeenCalledOnce();
    expect(props.onCommit).not.toHaveBeenCalled();
  });

  it('saves when the focus leaves it, but not when the focus moves to its own buttons', () => {
    const { props, input, button } = editorOf();
    input.dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: button('save') }));
    expect(props.onCommit).not.toHaveBeenCalled();
    input.dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: document.body }));
    expect(props.onCommit).toHaveBeenCalledOnce();
  });

  it('re-arms when a refusal arrives, shows it and marks itself invalid', () => {
    const { props, input, key, button } = editorOf();
    button('save').click();
    props.busy = true;
    flushSync();
    expect(button('save').disabled).toBe(true);
    props.error = "Can't use these characters: Ω.";
    props.busy = false;
    flushSync();
    expect(document.querySelector('[data-testid="inline-text-error"]')?.textContent).toBe("Can't use these characters: Ω.");
    expect(input.getAttribute('aria-invalid')).toBe('true');
    key('Enter');
    expect(props.onCommit).toHaveBeenCalledTimes(2);
  });

  it('saves its last reported text when it goes while the edit is open', () => {
    const { target, props, input } = editorOf();
    input.textContent = 'Heading three';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    expect(props.onDraft).toHaveBeenLastCalledWith('Heading three');
    unmount(mounted!);
    mounted = null;
    expect(props.onCommit).toHaveBeenCalledExactlyOnceWith('Heading three', target);
  });
});
