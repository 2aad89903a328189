// A local storage stand-in for tests in Node, optionally refusing every call.
import { vi } from 'vitest';

export class MemoryStorage implements Storage {
  #items = new Map<string, string>();
  constructor(private readonly refuse = false) {}
  get length() {
    return this.#items.size;
  }
  clear() {
    this.#items.clear();
  }
  getItem(key: string) {
    if (this.refuse) throw new Error('storage refused');
    return this.#items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.#items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    if (this.refuse) throw new Error('storage refused');
    this.#items.delete(key);
  }
  setItem(key: string, value: string) {
    if (this.refuse) throw new Error('storage refused');
    this.#items.set(key, value);
  }
}

/** Installs a fresh storage as the global localStorage and answers it. */
export function freshStorage(refuse = false): MemoryStorage {
  const storage = new MemoryStorage(refuse);
  vi.stubGlobal('localStorage', storage);
  return storage;
}
