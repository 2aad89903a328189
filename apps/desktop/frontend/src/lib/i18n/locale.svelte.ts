// The interface language: chosen at start-up from the stored choice or the
// system's languages, changed by the language menu, read by every view through
// `translate` so that texts follow a change at once.
import { readStored, writeStored } from '../storage';
import { keyText } from './key-names';
import { TABLES } from './tables';

export const LANGUAGES = [
  { code: 'en', name: 'English', short: 'EN' },
  { code: 'zh-Hans', name: '简体中文', short: '简' },
  { code: 'zh-Hant', name: '繁體中文', short: '繁' },
  { code: 'ja', name: '日本語', short: '日本語' },
  { code: 'ko', name: '한국어', short: '한국어' },
  { code: 'de', name: 'Deutsch', short: 'DE' },
  { code: 'es', name: 'Español', short: 'ES' },
  { code: 'pt', name: 'Português', short: 'PT' },
] as const;

export type LocaleCode = (typeof LANGUAGES)[number]['code'];

export const DEFAULT_LOCALE: LocaleCode = 'en';
export const LOCALE_KEY = 'velmora.locale';

const SUPPORTED: readonly string[] = LANGUAGES.map((language) => language.code);

function isSupported(code: string): code is LocaleCode {
  return SUPPORTED.includes(code) && code in TABLES;
}

let current = $state<LocaleCode>(DEFAULT_LOCALE);

export function currentLocale(): LocaleCode {
  return current;
}

/** Picks a supported language for language tags, most preferred first. */
export function matchLocale(tags: readonly string[]): LocaleCode {
  for (const raw of tags) {
    const tag = raw.trim();
    if (tag === '') continue;
    if (isSupported(tag)) return tag;
    const lower = tag.toLowerCase();
    if (lower.startsWith('zh')) {
      return /hant|-(tw|hk|mo)/.test(lower) ? 'zh-Hant' : 'zh-Hans';
    }
    const primary = lower.split('-')[0];
    if (isSupported(primary)) return primary;
  }
  return DEFAULT_LOCALE;
}

export function setLocale(code: string, options: { persist?: boolean } = {}): void {
  if (!isSupported(code)) return;
  current = code;
  if (typeof document !== 'undefined') document.documentElement.lang = code;
  if (options.persist !== false) writeStored(LOCALE_KEY, code);
}

/** Chooses the language at start-up; a stored choice wins over the system's languages. */
export function initLocale(): void {
  if (typeof window === 'undefined') return;
  const stored = readStored(LOCALE_KEY);
  let tags: readonly string[];
  if (stored !== null) tags = [stored];
  else if (typeof navigator !== 'undefined')
    tags = navigator.languages?.length ? navigator.languages : navigator.language ? [navigator.language] : [];
  else tags = [];
  setLocale(matchLocale(tags), { persist: false });
}

export type PlaceholderValues = Readonly<Record<string, string | number>>;

/**
 * An interface text in the current language, looked up by its English text,
 * with "{name}" placeholders filled from `values` and its shortcuts named for
 * the keyboard in front of the user.
 */
export function translate(text: string, values?: PlaceholderValues): string {
  const entry = TABLES[current]?.[text];
  let result = keyText(entry ? entry : text);
  if (values) {
    for (const [name, value] of Object.entries(values)) {
      result = result.split(`{${name}}`).join(String(value));
    }
  }
  return result;
}
