import { describe, expect, it, vi } from 'vitest';
import { readStoredFlows, storedText } from './flow-rules';
import { FlowsWork } from './flows-work.svelte';
import { flowTemplates } from './model';

function fakeBackend(load: () => Promise<string | null>, save: (json: string) => Promise<void> = async () => {}) {
  return { loadFlows: vi.fn(load), saveFlows: vi.fn(save) };
}

const share = flowTemplates.find((template) => template.id === 'share')!;

describe('reading and storing the saved flows', () => {
  it('starts with no flows when nothing was saved yet, and stores the whole list', async () => {
    const backend = fakeBackend(async () => null);
    const work = new FlowsWork(backend);
    await Promise.all([work.load(), work.load()]);
    expect(backend.loadFlows).toHaveBeenCalledTimes(1);
    expect(work.flows).toEqual([]);
    expect(work.error).toBeNull();

    work.useTemplate(share);
    await work.saveDraft();
    expect(work.view).toBe('list');
    expect(backend.saveFlows).toHaveBeenCalledTimes(1);
    const sent = readStoredFlows(backend.saveFlows.mock.calls[0][0]);
    expect(sent.ok && sent.flows.map((flow) => [flow.name, flow.steps.length])).toEqual([['Prepare for sharing', 3]]);
  });

  it.each([
    ['a failed command', () => Promise.reject({ Io: 'permission denied' }), 'permission denied'],
    ['text that is not JSON', () => Promise.resolve('{"flows": [ {"id"'), 'not valid JSON'],
    ['text without a list of flows', () => Promise.resolve('{"version":1,"flow":[]}'), 'no list of flows'],
  ])('never overwrites saved flows it could not read: %s', async (_name, load, reason) => {
    const backend = fakeBackend(load);
    const work = new FlowsWork(backend);
    await work.load();
    expect(work.error).toContain("Couldn't read your saved flows, so they won't be overwritten");
    expect(work.error).toContain(reason);

    work.error = null;
    work.startNew();
    await work.saveDraft();
    expect(backend.saveFlows).not.toHaveBeenCalled();
    expect(work.error).toContain("Couldn't save your flows:");
    expect(work.error).toContain(reason);
    // The flow is still there to be copied elsewhere in this session.
    expect(work.flows.map((flow) => flow.name)).toEqual(['Untitled flow']);
  });

  it('waits for the first read before storing', async () => {
    let answer: (text: string | null) => void = () => {};
    const saved = storedText([{ ...newSaved(), id: 'kept' }]);
    const backend = fakeBackend(() => new Promise((resolve) => (answer = resolve)));
    const work = new FlowsWork(backend);
    const loading = work.load();
    work.startNew();
    const saving = work.saveDraft();
    answer(saved);
    await Promise.all([loading, saving]);
    const sent = readStoredFlows(backend.saveFlows.mock.calls[0][0]);
    expect(sent.ok && sent.flows.map((flow) => flow.id)[0]).toBe('kept');
    expect(work.flows).toHaveLength(2);
  });

  it('keeps the change in memory when storing fails', async () => {
    const backend = fakeBackend(
      async () => null,
      () => Promise.reject('disk full'),
    );
    const work = new FlowsWork(backend);
    await work.load();
    work.startNew();
    await work.saveDraft();
    expect(work.error).toBe("Couldn't save your flows: disk full");
    expect(work.flows).toHaveLength(1);
  });
});

function newSaved() {
  return { id: 'x', name: 'Saved', steps: [], output: { pattern: '{name}.pdf', onConflict: 'keepBoth' as const }, updatedAt: 1 };
}
