// Some engine failures mean the reading stopped partway; they get a text that
// tells the user what to try instead of the raw message.
import { translate } from '../i18n/locale.svelte';

const PARTWAY_PATTERNS: readonly RegExp[] = [
  /%TypedArray%|detached|out-of-bounds ArrayBuffer/i,
  /memory access out of bounds/i,
  /\bunreachable\b/i,
  /RuntimeError/,
  /Maximum call stack/i,
  /out of memory/i,
  /is not a function|is not defined|Cannot read properties of/i,
];

function lastSegment(path: string): string {
  const segments = path.split(/[/\\]/);
  return segments[segments.length - 1];
}

/** The banner text for a failed open of `path`. */
export function openFailureText(text: string, path: string): string {
  if (!PARTWAY_PATTERNS.some((pattern) => pattern.test(text))) return text;
  return translate(
    "Couldn't open \"{name}\": the PDF engine stopped partway through reading it. Reload the page and open it again. If it fails the same way, this file uses something the app can't read yet.",
    { name: lastSegment(path) },
  );
}

/** Paths ending in .jpg, .jpeg or .png (any case, after trimming) are pictures. */
export function isPicturePath(path: string): boolean {
  return /\.(jpe?g|png)$/i.test(path.trim());
}

export function isPdfPath(path: string): boolean {
  return /\.pdf$/i.test(path.trim());
}
