// @vitest-environment happy-dom
// The properties dialog mounted in a simulated document.
import { flushSync, mount, unmount, type ComponentProps } from 'svelte';
import { afterEach, expect, it, vi } from 'vitest';
import { reactiveProps } from '../../test/reactive-props.svelte';
import PropertiesDialog from './PropertiesDialog.svelte';
import type { DocumentFacts } from './property-rules';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

const byId = <T extends HTMLElement>(id: string) => document.querySelector<T>(`[data-testid="${id}"]`);

const facts: DocumentFacts = {
  title: 'Report',
  author: 'Someone',
  subject: '',
  keywords: 'a, b',
  creator: null,
  producer: 'Press',
  created: null,
  modified: 'not a date',
  pageCount: 2,
  fileSize: 2048,
  pdfVersion: '1.7',
  encrypted: true,
  hasXmp: false,
};

it('reads the document first, then fills the fields and saves only a change', () => {
  const props = reactiveProps({ open: true, busy: false, facts: null as DocumentFacts | null, onClose: vi.fn(), onSave: vi.fn() });
  mounted = mount(PropertiesDialog, {
    target: document.body,
    props: props as unknown as ComponentProps<typeof PropertiesDialog>,
  });
  flushSync();
  expect(byId('properties-reading')!.textContent).toContain('Reading the document…');
  expect(byId<HTMLButtonElement>('properties-apply')!.disabled).toBe(true);

  props.facts = facts;
  flushSync();
  expect(byId<HTMLInputElement>('properties-title')!.value).toBe('Report');
  const shown = byId('properties-facts')!.textContent!.replace(/\s+/g, ' ');
  for (const text of ['Application—', 'PDF producerPress', 'File size2 KB', 'Modifiednot a date', 'Password protectedYes']) {
    expect(shown.replace(/ /g, '')).toContain(text.replace(/ /g, ''));
  }
  expect(byId<HTMLButtonElement>('properties-apply')!.disabled).toBe(true);

  const subject = byId<HTMLInputElement>('properties-subject')!;
  subject.value = 'Quarterly';
  subject.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
  byId('properties-dialog')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  expect(props.onSave).toHaveBeenCalledWith({ title: 'Report', author: 'Someone', subject: 'Quarterly', keywords: 'a, b' });
});

it('lets Mod+S through to save the document while other keys stay in the dialog', () => {
  const props = reactiveProps({ open: true, busy: false, facts, onClose: vi.fn(), onSave: vi.fn() });
  mounted = mount(PropertiesDialog, {
    target: document.body,
    props: props as unknown as ComponentProps<typeof PropertiesDialog>,
  });
  flushSync();
  const reached: string[] = [];
  const listen = (event: KeyboardEvent) => reached.push(`${event.ctrlKey || event.metaKey ? 'Mod+' : ''}${event.key}`);
  window.addEventListener('keydown', listen);
  try {
    for (const init of [{ key: 's', ctrlKey: true }, { key: 's', metaKey: true }, { key: 'z', ctrlKey: true }, { key: 'x' }])
      byId('properties-title')!.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }));
  } finally {
    window.removeEventListener('keydown', listen);
  }
  expect(reached).toEqual(['Mod+s', 'Mod+s']);
  expect(props.onSave).not.toHaveBeenCalled();
});
