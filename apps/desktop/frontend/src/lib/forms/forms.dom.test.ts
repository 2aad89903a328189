// @vitest-environment happy-dom
// The form fields panel mounted in a simulated document: what typing, ticking
// and choosing in it hands over.
import { flushSync, mount, unmount, type ComponentProps } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FormField } from '../bridge/types';
import FormFieldsPanel from './FormFieldsPanel.svelte';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

function field(name: string, overrides: Partial<FormField> = {}): FormField {
  return { pageIndex: 0, name, kind: 'text', rect: [0, 0, 10, 10], value: '', isChecked: null, isReadOnly: false, options: [], ...overrides };
}

function open(fields: FormField[]) {
  const onFill = vi.fn();
  const props = { fields, busy: false, onFill, onClose: vi.fn() };
  mounted = mount(FormFieldsPanel, { target: document.body, props: props as ComponentProps<typeof FormFieldsPanel> });
  flushSync();
  return onFill;
}

const control = <T extends HTMLElement>(name: string, selector = 'input, select') =>
  document.querySelector(`[data-field="${name}"]`)!.querySelector<T>(selector)!;

describe('the form fields panel', () => {
  it('sends typed text once on Enter, and nothing more when the input is left', () => {
    const onFill = open([field('name', { value: 'Old' })]);
    const input = control<HTMLInputElement>('name');
    expect(input.value).toBe('Old');
    input.value = 'Test 1';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    input.dispatchEvent(new FocusEvent('blur'));
    flushSync();
    expect(onFill.mock.calls).toEqual([[{ name: 'Test 1' }]]);
  });

  it('ticks, chooses options and radio values, one row per field name', () => {
    const onFill = open([
      field('agree', { kind: 'checkbox', isChecked: false }),
      field('choice', { kind: 'radioButton', value: 'A', isChecked: true }),
      field('choice', { kind: 'radioButton', value: 'B', pageIndex: 1 }),
      field('pick', { kind: 'comboBox', options: [{ label: 'One', isSelected: false }, { label: 'Two', isSelected: false }] }),
      field('press', { kind: 'pushButton' }),
    ]);
    expect(document.querySelectorAll('[data-testid="form-row"]').length).toBe(4);
    control<HTMLInputElement>('agree').click();
    document.querySelectorAll<HTMLInputElement>('[data-field="choice"] input')[1].click();
    const select = control<HTMLSelectElement>('pick', 'select');
    expect(select.selectedOptions[0].textContent).toBe('Choose an option');
    select.value = 'Two';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    expect(onFill.mock.calls).toEqual([[{ agree: 'true' }], [{ choice: 'B' }], [{ pick: 'Two' }]]);
    expect(document.querySelector('[data-field="press"]')!.textContent).toContain('not fillable');
  });

  it('says when there is nothing to fill', () => {
    open([]);
    expect(document.body.textContent).toContain('This document has no fillable form fields.');
  });
});
