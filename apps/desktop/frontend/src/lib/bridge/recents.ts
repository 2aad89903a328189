// The list of recently opened documents, newest first, kept in local storage.
import { readStored, removeStored, writeStored } from '../storage';
import type { RecentEntry } from './types';

export const RECENTS_KEY = 'velmora.recents';
export const RECENTS_MAX = 6;

function isRecentEntry(value: unknown): value is RecentEntry {
  if (value === null || typeof value !== 'object') return false;
  const entry = value as Record<string, unknown>;
  return (
    typeof entry.id === 'string' &&
    typeof entry.name === 'string' &&
    typeof entry.openedAt === 'number' &&
    Number.isFinite(entry.openedAt)
  );
}

/** The stored list: valid entries only, newest first, at most RECENTS_MAX. */
export function recentDocuments(): RecentEntry[] {
  const text = readStored(RECENTS_KEY);
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed
    .filter(isRecentEntry)
    .map(({ id, name, openedAt }) => ({ id, name, openedAt }))
    .sort((a, b) => b.openedAt - a.openedAt)
    .slice(0, RECENTS_MAX);
}

function store(entries: RecentEntry[]): void {
  writeStored(RECENTS_KEY, JSON.stringify(entries.slice(0, RECENTS_MAX)));
}

/** Puts an entry first and answers the ids that fell off the end. */
export function addRecent(id: string, name: string, openedAt: number): string[] {
  const entries = [{ id, name, openedAt }, ...recentDocuments().filter((entry) => entry.id !== id)];
  store(entries);
  return entries.slice(RECENTS_MAX).map((entry) => entry.id);
}

export function forgetRecent(id: string): void {
  store(recentDocuments().filter((entry) => entry.id !== id));
}

export function clearRecents(): void {
  removeStored(RECENTS_KEY);
}
