// Names, choices and remembered settings of the exports.
import { readStored, removeStored, writeStored } from '../storage';

export const VAULT_KEY = 'velmora.markdown.vault';

export type PageImageFormat = 'png' | 'jpeg';
export type ImagePageSize = 'a4' | 'letter' | 'image';

export interface Vault {
  key: string;
  name: string;
}

export const IMAGE_FORMATS: readonly { value: PageImageFormat; label: string; detail: string }[] = [
  { value: 'png', label: 'PNG', detail: 'Lossless — sharp text, larger files.' },
  { value: 'jpeg', label: 'JPEG', detail: 'Smaller files — best for photos and scans.' },
];

export const IMAGE_RESOLUTIONS: readonly { value: number; detail: string }[] = [
  { value: 72, detail: 'For screens' },
  { value: 150, detail: 'For documents' },
  { value: 300, detail: 'For print' },
];

export const PAGE_SIZES: readonly { value: ImagePageSize; label: string; detail: string }[] = [
  { value: 'a4', label: 'A4 page', detail: 'Each picture fitted onto an A4 page, turned to match it.' },
  { value: 'letter', label: 'Letter page', detail: 'Each picture fitted onto a Letter page, turned to match it.' },
  { value: 'image', label: 'Same as the picture', detail: "Each page is the picture's own size, at 72 pixels to the inch." },
];

export const MARGINS: readonly { value: number; label: string }[] = [
  { value: 0, label: 'No margin' },
  { value: 18, label: 'Narrow margin' },
  { value: 36, label: 'Normal margin' },
  { value: 72, label: 'Wide margin' },
];

function lastComponent(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1];
}

/** The base of suggested file names: "report (2).pdf" -> "report (2)", "scan (3)" -> "scan". */
export function exportStem(path: string): string {
  let name = lastComponent(path);
  name = name.replace(/ \(\d+\)$/, '');
  name = name.replace(/\.(pdf|jpe?g|png)$/i, '');
  return name === '' ? 'document' : name;
}

/** The Markdown or text file name: the document's name without ".pdf", then `extension`. */
export function textExportName(path: string, extension: '.md' | '.txt'): string {
  const name = lastComponent(path) || 'document.pdf';
  return name.replace(/\.pdf$/i, '') + extension;
}

/** Letter where the platform's language uses it, else A4. */
export function defaultPageSize(languageTag: string): ImagePageSize {
  const tag = languageTag.toLowerCase();
  if (['en-us', 'en-ca', 'es-mx', 'es-us'].includes(tag) || tag.endsWith('-ph')) return 'letter';
  return 'a4';
}

export function readVault(): Vault | null {
  const text = readStored(VAULT_KEY);
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null) return null;
    const { key, name } = value as Record<string, unknown>;
    return typeof key === 'string' && typeof name === 'string' ? { key, name } : null;
  } catch {
    return null;
  }
}

export function storeVault(vault: Vault): void {
  writeStored(VAULT_KEY, JSON.stringify({ key: vault.key, name: vault.name }));
}

export function forgetVault(): void {
  removeStored(VAULT_KEY);
}
