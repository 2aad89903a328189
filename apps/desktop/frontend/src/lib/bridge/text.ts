// Small text helpers shared by the bridge and the views.

/** The part after the last "/" or "\" (the whole path when it has neither). */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? path : path.slice(cut + 1);
}

/** The last non-empty part of a path split at "/" and "\" (the whole path when it has none). */
export function lastSegment(path: string): string {
  const segments = path.split(/[/\\]/).filter((segment) => segment !== '');
  return segments.length ? segments[segments.length - 1] : path;
}

/** Nearest whole number, halves going up. */
function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

/** The age of a recent entry in words (English on purpose: these texts are not translated). */
export function relativeTime(then: number, now: number): string {
  const seconds = roundHalfUp(Math.max(0, (now - then) / 1000));
  if (seconds < 90) return 'just now';
  const minutes = roundHalfUp(seconds / 60);
  if (minutes < 60) return `${minutes} minutes ago`;
  const hours = roundHalfUp(minutes / 60);
  if (hours < 24) return hours === 1 ? 'an hour ago' : `${hours} hours ago`;
  const days = roundHalfUp(hours / 24);
  if (days === 1) return 'yesterday';
  if (days < 7) return `${days} days ago`;
  const weeks = roundHalfUp(days / 7);
  if (weeks < 5) return weeks === 1 ? 'last week' : `${weeks} weeks ago`;
  return 'a while ago';
}

const BASE64_BLOCK = 32768;

/** Standard Base64 of a byte array, built in blocks so large font files fit. */
export function bytesToBase64(bytes: Uint8Array): string {
  const blocks: string[] = [];
  for (let start = 0; start < bytes.length; start += BASE64_BLOCK) {
    blocks.push(String.fromCharCode(...bytes.subarray(start, start + BASE64_BLOCK)));
  }
  return btoa(blocks.join(''));
}

/**
 * The name a save-a-copy chooser suggests: beside the original, with " (copy)"
 * before the extension ("/a/Q3.report.pdf" → "/a/Q3.report (copy).pdf").
 */
export function copyName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;
  const folder = path.slice(0, cut);
  const name = path.slice(cut);
  const dot = name.lastIndexOf('.');
  const [stem, extension] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, '.pdf'];
  return `${folder}${stem || 'document'} (copy)${extension}`;
}
