import { beforeEach, describe, expect, it } from 'vitest';
import { freshStorage } from '../../test/memory-storage';
import { fitDrawing } from './placing';
import { SignatureStore } from './signature-store';

const drawn = { kind: 'drawn' as const, name: '  ', strokes: [[[0, 0], [1, 1]]] as [number, number][][], aspect: 3 };

describe('saved signatures', () => {
  beforeEach(() => {
    freshStorage();
  });

  it('names, keeps and forgets signatures across runs', () => {
    const store = new SignatureStore();
    const first = store.add(drawn, new Date('2026-12-17T10:00:00Z'));
    expect(first.written).toBe(true);
    expect(first.entry.name).toBe('Signature 1');
    expect(first.entry.createdAt).toBe('2026-12-17T10:00:00.000Z');
    expect(first.entry.id).toMatch(/^1797501600000-[0-9a-z]{6}$/);
    const typed = store.add({ kind: 'typed', name: '', path: 'M0 0 L1 1', aspect: 2, text: ' Ann ', font: 'Caveat' });
    expect(typed.entry.name).toBe('Ann');
    store.setLastUsed(typed.entry.id);

    const nextRun = new SignatureStore();
    expect(nextRun.list().map((s) => s.name)).toEqual(['Signature 1', 'Ann']);
    expect(nextRun.lastUsed()).toBe(typed.entry.id);
    nextRun.delete(typed.entry.id);
    expect(nextRun.lastUsed()).toBeNull();
    expect(new SignatureStore().list()).toHaveLength(1);
  });

  it('reads an unreadable list as empty', () => {
    localStorage.setItem('velmora.signatures', '{oops');
    expect(new SignatureStore().list()).toEqual([]);
  });

  it('keeps a signature for the run when storage refuses it', () => {
    freshStorage(true);
    const store = new SignatureStore();
    const { entry, written } = store.add(drawn);
    expect(written).toBe(false);
    expect(store.find(entry.id)).toEqual(entry);
  });
});

describe('placing a drawing', () => {
  it('fills the width of a box of its own proportions', () => {
    const placed = fitDrawing([[[0, 0], [1, 1]]], 3, [0, 0, 180, 60]);
    expect(placed.strokes).toEqual([[[0, 60], [180, 0]]]);
    expect(placed.rect).toEqual([-2, -2, 182, 62]);
  });

  it('is centred vertically in a tall box with its full width', () => {
    const placed = fitDrawing([[[0, 0], [1, 1]]], 2, [100, 100, 200, 400]);
    expect(placed.strokes).toEqual([[[100, 275], [200, 225]]]);
  });

  it('is centred horizontally in a wide box with its full height', () => {
    const placed = fitDrawing([[[0.5, 0.5]]], 1, [0, 0, 300, 100]);
    expect(placed.strokes).toEqual([[[150, 50]]]);
  });
});
