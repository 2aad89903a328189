// The languages the page can recognise, and the one chosen last. A value is a
// Tesseract language string: trained-data codes joined by "+".
import type { DialogChoice } from '../dialogs/dialog-host.svelte';
import { readStored, writeStored } from '../storage';

export const DEFAULT_OCR_LANG = 'eng';
export const OCR_LANG_KEY = 'velmora.ocr.lang';

/** In the order offered; the labels are shown as written, in their own scripts. */
export const OCR_LANGUAGES: readonly DialogChoice[] = [
  { value: 'eng', label: 'English' },
  { value: 'chi_sim+eng', label: '中文 (简体) — Chinese, Simplified' },
  { value: 'chi_tra+eng', label: '中文 (繁體) — Chinese, Traditional' },
  { value: 'jpn+eng', label: '日本語 — Japanese' },
  { value: 'kor+eng', label: '한국어 — Korean' },
  { value: 'fra', label: 'Français — French' },
  { value: 'deu', label: 'Deutsch — German' },
  { value: 'spa', label: 'Español — Spanish' },
  { value: 'por', label: 'Português — Portuguese' },
  { value: 'ita', label: 'Italiano — Italian' },
  { value: 'rus', label: 'Русский — Russian' },
  { value: 'ara', label: 'العربية — Arabic' },
];

/** The language chosen last; anything stored that is not an offered value counts as none. */
export function storedOcrLanguage(): string {
  const stored = readStored(OCR_LANG_KEY);
  return OCR_LANGUAGES.some((option) => option.value === stored) ? stored! : DEFAULT_OCR_LANG;
}

export function storeOcrLanguage(lang: string): void {
  writeStored(OCR_LANG_KEY, lang);
}

/** The trained-data codes of a language string. */
export function languageCodes(lang: string): string[] {
  return lang.split('+').filter((code) => code !== '');
}
