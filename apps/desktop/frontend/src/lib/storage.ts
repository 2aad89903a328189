// The page's preferences live in the web view's local storage, and what only
// this window needs in its session storage, under keys that begin with
// "velmora.". Storage that is missing, full or refused never stops the page:
// reads give null and writes are dropped.

/** Where a value is kept: "local" outlives the window; "session" lives as long as the window does, across reloads of its page. */
export type StorageArea = 'local' | 'session';

function storage(area: StorageArea): Storage | null {
  try {
    if (area === 'session') return typeof sessionStorage === 'undefined' ? null : sessionStorage;
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readStored(key: string, area: StorageArea = 'local'): string | null {
  try {
    return storage(area)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string, area: StorageArea = 'local'): void {
  try {
    storage(area)?.setItem(key, value);
  } catch {
    // A full or refused store keeps the default next time.
  }
}

export function removeStored(key: string, area: StorageArea = 'local'): void {
  try {
    storage(area)?.removeItem(key);
  } catch {
    // Same as above.
  }
}
