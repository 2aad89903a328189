// The user's saved hand signatures, kept in the web view's local storage and
// read once per run: the in-memory list is the truth for the run, and a store
// that cannot be written only costs the signatures their next run.

import { readStored, removeStored, writeStored } from '../storage';

const LIST_KEY = 'velmora.signatures';
const LAST_USED_KEY = 'velmora.signatures.lastUsed';

interface SignatureBase {
  id: string;
  name: string;
  createdAt: string;
}

/** A drawing: points 0..1 from its top-left corner, y downwards. */
export interface DrawnSignature extends SignatureBase {
  kind: 'drawn';
  strokes: [number, number][][];
  aspect: number;
}

/** A typed name as outlines from the native side. */
export interface TypedSignature extends SignatureBase {
  kind: 'typed';
  path: string;
  aspect: number;
  text: string;
  font: string;
}

/** A cleaned photo or scan as a PNG data address. */
export interface ImageSignature extends SignatureBase {
  kind: 'image';
  dataUrl: string;
  width: number;
  height: number;
  aspect: number;
}

export type SavedSignature = DrawnSignature | TypedSignature | ImageSignature;
export type NewSignature =
  | Omit<DrawnSignature, 'id' | 'createdAt'>
  | Omit<TypedSignature, 'id' | 'createdAt'>
  | Omit<ImageSignature, 'id' | 'createdAt'>;

function readList(): SavedSignature[] {
  const text = readStored(LIST_KEY);
  if (text === null) return [];
  try {
    const list: unknown = JSON.parse(text);
    return Array.isArray(list) ? (list as SavedSignature[]) : [];
  } catch {
    return [];
  }
}

function newId(now: Date): string {
  const random = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `${now.getTime()}-${random}`;
}

export class SignatureStore {
  #list: SavedSignature[] = readList();

  list(): readonly SavedSignature[] {
    return this.#list;
  }

  find(id: string | null): SavedSignature | undefined {
    return id === null ? undefined : this.#list.find((s) => s.id === id);
  }

  /** Appends the signature; `written` is false when storage refused the list. */
  add(signature: NewSignature, now = new Date()): { entry: SavedSignature; written: boolean } {
    let name = signature.name.trim();
    if (!name && signature.kind === 'drawn') name = `Signature ${this.#list.length + 1}`;
    if (!name && signature.kind === 'typed') name = signature.text.trim();
    const entry = { ...signature, name, id: newId(now), createdAt: now.toISOString() } as SavedSignature;
    this.#list = [...this.#list, entry];
    return { entry, written: this.#write() };
  }

  delete(id: string): void {
    this.#list = this.#list.filter((s) => s.id !== id);
    this.#write();
    if (readStored(LAST_USED_KEY) === id) removeStored(LAST_USED_KEY);
  }

  /** The last used id while it is still in the list. */
  lastUsed(): string | null {
    const id = readStored(LAST_USED_KEY);
    return this.find(id) ? id : null;
  }

  setLastUsed(id: string | null): void {
    if (id === null) removeStored(LAST_USED_KEY);
    else writeStored(LAST_USED_KEY, id);
  }

  #write(): boolean {
    const text = JSON.stringify(this.#list);
    writeStored(LIST_KEY, text);
    return readStored(LIST_KEY) === text;
  }
}
