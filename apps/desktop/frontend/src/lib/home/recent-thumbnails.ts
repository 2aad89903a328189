// First-page pictures of recent documents, kept in local storage as JPEG data
// URLs keyed by path; only the newest few are kept.
import { readStored, removeStored, writeStored } from '../storage';

export const THUMBS_KEY = 'velmora.recents.thumbs';
export const THUMBS_MAX = 10;
export const THUMB_WIDTH = 160;
export const THUMB_QUALITY = 0.72;

interface StoredThumb {
  url: string;
  at: number;
}

function readAll(): Record<string, StoredThumb> {
  const text = readStored(THUMBS_KEY);
  if (text === null) return {};
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    return parsed as Record<string, StoredThumb>;
  } catch {
    return {};
  }
}

function writeAll(all: Record<string, StoredThumb>): void {
  const kept = Object.entries(all)
    .filter(([, thumb]) => thumb !== null && typeof thumb === 'object' && typeof thumb.url === 'string')
    .sort(([, a], [, b]) => (Number(b.at) || 0) - (Number(a.at) || 0))
    .slice(0, THUMBS_MAX);
  writeStored(THUMBS_KEY, JSON.stringify(Object.fromEntries(kept)));
}

export function getThumbnail(path: string): string | undefined {
  const thumb = readAll()[path];
  return thumb && typeof thumb.url === 'string' ? thumb.url : undefined;
}

export function putThumbnail(path: string, url: string, now: number = Date.now()): void {
  writeAll({ ...readAll(), [path]: { url, at: now } });
}

export function removeThumbnail(path: string): void {
  const all = readAll();
  delete all[path];
  writeAll(all);
}

export function clearThumbnails(): void {
  removeStored(THUMBS_KEY);
}
