// @vitest-environment happy-dom
// The flows dialog mounted in a simulated document, over a back end that
// answers the two storage commands.
import { flushSync, mount, unmount, type ComponentProps } from 'svelte';
import { afterEach, expect, it, vi } from 'vitest';
import { Backend } from '../bridge/backend';
import { answerDialog, pendingDialog } from '../dialogs/dialog-host.svelte';
import FlowsDialog from './FlowsDialog.svelte';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  answerDialog(null);
  document.body.innerHTML = '';
});

function storage(load: () => Promise<string | null>) {
  const saved: string[] = [];
  const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    if (cmd === 'load_flows_cmd') return load();
    if (cmd === 'save_flows_cmd') {
      saved.push(args!.json as string);
      return null;
    }
    throw new Error(`unexpected command ${cmd}`);
  });
  return { backend: new Backend({ invoke: invoke as never }), saved };
}

function show(backend: Backend) {
  const props = { open: true, backend, onOpenOutput: vi.fn(), onClose: vi.fn() };
  mounted = mount(FlowsDialog, { target: document.body, props: props as ComponentProps<typeof FlowsDialog> });
  flushSync();
  return props;
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  flushSync();
};
const dialog = () => document.querySelector<HTMLElement>('[data-testid="flows-dialog"]')!;
const title = () => dialog().querySelector('h2')!.textContent;
const button = (name: string, within: ParentNode = document) =>
  [...within.querySelectorAll('button')].find(
    (candidate) => candidate.getAttribute('aria-label') === name || candidate.textContent!.trim() === name,
  )!;
const click = (target: HTMLElement) => {
  target.click();
  flushSync();
};
const stepLabels = () => [...document.querySelectorAll('[data-testid="flow-step"] .label')].map((label) => label.textContent);
const press = (key: string) => {
  dialog().dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
  flushSync();
};

it('builds a flow from a template, stores the whole list, runs and deletes it', async () => {
  const { backend, saved } = storage(async () => null);
  const props = show(backend);
  await settle();
  expect(title()).toBe('Flows');
  expect(dialog().textContent).toContain('No flows yet. Start from a template below, or build one from scratch.');

  click(button('Use template', document.querySelector('[data-testid="flow-template-share"]')!));
  expect(title()).toBe('New flow');
  expect(document.querySelector<HTMLInputElement>('[data-testid="flow-name"]')!.value).toBe('Prepare for sharing');
  expect(stepLabels()).toEqual(['Find & redact', 'Compress', 'Set properties']);
  expect(dialog().querySelectorAll('.issue')).toHaveLength(0);
  expect(dialog().textContent).toContain('Removes every match, with no review.');

  // An export goes last; a step added after it goes before it, opened for editing.
  click(document.querySelector('[data-testid="add-step-exportText"]')!);
  click(document.querySelector('[data-testid="add-step-numberPages"]')!);
  expect(stepLabels()).toEqual(['Find & redact', 'Compress', 'Set properties', 'Page numbers', 'Export text']);
  click(button('Bates', document.querySelector('[data-testid="step-3-editor"]')!));
  expect(document.querySelectorAll('[data-testid="flow-step"] .summary')[3].textContent).toBe(
    'From ABC-000001, continuing across files',
  );
  // An emptied number field holds null; the back end decides whether that can run.
  const digits = document.querySelector<HTMLInputElement>('#step-3-digits')!;
  digits.value = '';
  digits.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
  expect(document.querySelectorAll('[data-testid="flow-step"] .summary')[3].textContent).toBe(
    'From ABC-1, continuing across files',
  );

  // The step library filters as the user types.
  const search = document.querySelector<HTMLInputElement>('input[aria-label="Search steps"]')!;
  search.value = 'zzz';
  search.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
  expect(dialog().textContent).toContain('No step matches “zzz”.');

  click(button('Save flow'));
  await settle();
  expect(title()).toBe('Flows');
  expect(saved).toHaveLength(1);
  const stored = JSON.parse(saved[0]);
  expect(stored.version).toBe(1);
  expect(stored.flows).toHaveLength(1);
  expect(stored.flows[0]).toMatchObject({
    name: 'Prepare for sharing',
    output: { pattern: '{name}-processed.pdf', onConflict: 'keepBoth' },
  });
  expect(stored.flows[0].id).toMatch(/^flow-/);
  expect(stored.flows[0].steps.map((step: { op: string }) => step.op)).toEqual([
    'redact',
    'compress',
    'setProperties',
    'numberPages',
    'exportText',
  ]);
  expect(stored.flows[0].steps[3]).toMatchObject({ prefix: 'ABC-', digits: null, anchor: 'bottomRight', continueAcrossFiles: true });
  const card = document.querySelector<HTMLElement>('[data-testid="flow-card"]')!;
  expect(card.textContent).toContain('5 step(s) · Find & redact → Compress → Set properties → Page numbers → Export text');

  // Run opens the run view; Escape goes back to the list, and closes from there.
  click(button('Run', card));
  expect(title()).toBe('Run “Prepare for sharing”');
  press('Escape');
  expect(title()).toBe('Flows');

  click(button('Delete “Prepare for sharing”'));
  expect(pendingDialog()).toMatchObject({
    message: 'Delete “Prepare for sharing”? This can’t be undone.',
    title: 'Delete flow',
    confirmLabel: 'Delete',
    destructive: true,
  });
  answerDialog('');
  await settle();
  expect(JSON.parse(saved[1])).toEqual({ version: 1, flows: [] });
  await settle();
  expect(document.querySelector('[data-testid="flow-card"]')).toBeNull();

  press('Escape');
  expect(props.onClose).toHaveBeenCalledTimes(1);
});

it('editing works on a copy: Cancel leaves the saved flow as it was', async () => {
  const flow = {
    id: 'flow-1',
    name: 'Mine',
    steps: [{ op: 'merge' }, { op: 'merge' }],
    output: { pattern: '{name}.pdf', onConflict: 'overwrite' },
    updatedAt: 1,
  };
  const { backend, saved } = storage(async () => JSON.stringify({ version: 1, flows: [flow] }));
  show(backend);
  await settle();
  click(button('Edit'));
  expect(title()).toBe('Edit flow');
  expect(dialog().querySelector('.issue')!.textContent).toBe('Only one merge — after it there is a single file.');
  expect(button('Move up').disabled).toBe(true);
  click(button('Remove step'));
  click(button('Remove step'));
  expect(dialog().querySelector('.flow-issue')!.textContent).toBe('Add at least one step.');
  click(button('Cancel'));
  expect(document.querySelector('[data-testid="flow-card"]')!.textContent).toContain('2 step(s) · Merge into one → Merge into one');
  expect(saved).toHaveLength(0);
});

it('says why saved flows it could not read are not overwritten', async () => {
  const { backend, saved } = storage(() => Promise.reject({ Io: 'flows.json: permission denied' }));
  show(backend);
  await settle();
  const error = () => document.querySelector('[data-testid="flows-error"]');
  expect(error()!.textContent).toContain('flows.json: permission denied');
  click(button('Dismiss'));
  expect(error()).toBeNull();

  click(button('New flow'));
  click(button('Save flow'));
  await settle();
  expect(saved).toHaveLength(0);
  expect(error()!.textContent).toContain("Couldn't save your flows:");
});
