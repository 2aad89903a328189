// @vitest-environment happy-dom
// The new-signature dialog and the signatures panel mounted in a simulated
// document: what drawing, typing and picking in them hands over.
import { flushSync, mount, unmount, type ComponentProps } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Colour } from '../ui/colours';
import NewSignatureDialog from './NewSignatureDialog.svelte';
import SavedSignaturesPanel from './SavedSignaturesPanel.svelte';
import type { SavedSignature } from './signature-store';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
});

const byTestId = <T extends HTMLElement>(id: string) => document.querySelector<T>(`[data-testid="${id}"]`)!;
const saveButton = () => byTestId<HTMLButtonElement>('new-signature-apply');

function openDialog(outline = vi.fn()) {
  const onSave = vi.fn();
  const onCancel = vi.fn();
  const props = { onSave, onCancel, outline };
  mounted = mount(NewSignatureDialog, { target: document.body, props: props as ComponentProps<typeof NewSignatureDialog> });
  flushSync();
  return { onSave, onCancel, outline };
}

function stroke(pad: HTMLElement, points: [number, number][]) {
  const at = ([x, y]: [number, number]) => ({ clientX: x, clientY: y, pointerId: 1, button: 0, bubbles: true });
  pad.dispatchEvent(new PointerEvent('pointerdown', at(points[0])));
  for (const point of points.slice(1)) pad.dispatchEvent(new PointerEvent('pointermove', at(point)));
  pad.dispatchEvent(new PointerEvent('pointerup', at(points[points.length - 1])));
  flushSync();
}

describe('the new-signature dialog', () => {
  it('saves a drawing once a stroke of two points exists; a dot alone does not count', async () => {
    const { onSave } = openDialog();
    const pad = byTestId('signature-pad');
    pad.setPointerCapture = () => {};
    expect(saveButton().disabled).toBe(true);
    stroke(pad, [[5, 5]]);
    expect(saveButton().disabled).toBe(true);
    stroke(pad, [
      [10, 20],
      [50, 40],
      [90, 30],
    ]);
    expect(saveButton().disabled).toBe(false);
    saveButton().click();
    await vi.waitFor(() => expect(onSave).toHaveBeenCalled());
    const saved = onSave.mock.calls[0][0];
    expect(saved).toMatchObject({ kind: 'drawn', name: '', aspect: 4 });
    expect(saved.strokes).toEqual([
      [
        [0, 0],
        [0.5, 1],
        [1, 0.5],
      ],
    ]);
  });

  it('keeps Save off while the typed name is only spaces, and shows a font failure in the dialog', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('', { status: 404 })));
    const { onSave, outline } = openDialog();
    byTestId('signature-tab-type').click();
    flushSync();
    const text = byTestId<HTMLInputElement>('typed-signature-text');
    text.value = '   ';
    text.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(saveButton().disabled).toBe(true);
    text.value = ' Ann ';
    text.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(saveButton().disabled).toBe(false);
    saveButton().click();
    await vi.waitFor(() => expect(byTestId('signature-error')?.textContent).toBe('The signature font could not be loaded.'));
    expect(outline).not.toHaveBeenCalled();
    expect(onSave).not.toHaveBeenCalled();
  });

  it('sends the chosen font and the trimmed text for outlines', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(new Uint8Array([1, 2, 3]))));
    const { onSave, outline } = openDialog(vi.fn(async () => ({ path: 'M0 0 L1 1 Z', aspect: 1.5 })));
    byTestId('signature-tab-type').click();
    flushSync();
    const text = byTestId<HTMLInputElement>('typed-signature-text');
    text.value = ' Ann ';
    text.dispatchEvent(new Event('input', { bubbles: true }));
    document.querySelectorAll<HTMLInputElement>('input[name="signature-font"]')[2].click();
    flushSync();
    saveButton().click();
    await vi.waitFor(() => expect(onSave).toHaveBeenCalled());
    expect(outline.mock.calls[0]).toEqual([new Uint8Array([1, 2, 3]), 'Ann']);
    expect(onSave.mock.calls[0][0]).toEqual({ kind: 'typed', name: 'Ann', path: 'M0 0 L1 1 Z', aspect: 1.5, text: 'Ann', font: 'Caveat' });
  });

  it('closes on Escape without the key reaching the editor', () => {
    const { onCancel } = openDialog();
    const editorKeys = vi.fn();
    window.addEventListener('keydown', editorKeys);
    byTestId('new-signature-dialog').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    window.removeEventListener('keydown', editorKeys);
    expect(onCancel).toHaveBeenCalledOnce();
    expect(editorKeys).not.toHaveBeenCalled();
  });
});

describe('the signatures panel', () => {
  it('marks the armed signature and arms the one picked', () => {
    const signatures: SavedSignature[] = [
      { id: 'a', name: 'First', createdAt: '', kind: 'drawn', strokes: [[[0, 0], [1, 1]]], aspect: 2 },
      { id: 'b', name: 'Ann', createdAt: '', kind: 'typed', path: 'M0 0 L1 1 Z', aspect: 2, text: 'Ann', font: 'Caveat' },
    ];
    const onArm = vi.fn();
    const props = { signatures, armedId: 'b', ink: [0, 0, 0] as Colour, onInk: vi.fn(), onArm, onDelete: vi.fn(), onNew: vi.fn(), onClose: vi.fn() };
    mounted = mount(SavedSignaturesPanel, { target: document.body, props: props as ComponentProps<typeof SavedSignaturesPanel> });
    flushSync();
    const rows = [...document.querySelectorAll('[data-testid="saved-signature"]')];
    expect(rows.map((row) => row.textContent?.replace(/\s+/g, ' ').trim())).toEqual(['First', 'Ann selected']);
    rows[0].querySelector<HTMLButtonElement>('button[aria-label="Use signature “First”"]')!.click();
    expect(onArm).toHaveBeenCalledWith('a');
    expect(rows[0].querySelector('path')?.getAttribute('d')).toBe('M0 0 L100 50');
  });
});
