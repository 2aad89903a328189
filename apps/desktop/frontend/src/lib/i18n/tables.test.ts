import { afterEach, expect, it } from 'vitest';
import KEYS from './keys.json';
import { LANGUAGES, setLocale, translate } from './locale.svelte';
import { TABLES } from './tables';

// Rows every table must give exactly as written.
const FIXED: Readonly<Record<string, Readonly<Record<string, string>>>> = {
  Language: { de: 'Sprache', es: 'Idioma', ja: '言語', ko: '언어', pt: 'Idioma', 'zh-Hans': '语言', 'zh-Hant': '語言' },
  Open: { de: 'Öffnen', es: 'Abrir', ja: '開く', ko: '열기', pt: 'Abrir', 'zh-Hans': '打开', 'zh-Hant': '開啟' },
  Velmora: {
    de: 'Velmora',
    es: 'Velmora',
    ja: 'Velmora',
    ko: 'Velmora',
    pt: 'Velmora',
    'zh-Hans': 'Velmora',
    'zh-Hant': 'Velmora',
  },
  'Velmora home': {
    de: 'Velmora Startseite',
    es: 'Inicio de Velmora',
    ja: 'Velmora のホーム',
    ko: 'Velmora 홈',
    pt: 'Início do Velmora',
    'zh-Hans': 'Velmora 首页',
    'zh-Hant': 'Velmora 首頁',
  },
};

const TRANSLATED = LANGUAGES.map((language) => language.code).filter((code) => code !== 'en');

const placeholders = (text: string) => [...new Set([...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();

afterEach(() => setLocale('en', { persist: false }));

// The English texts are the keys: keys.json lists each once, and every table
// below holds exactly those keys in the same order.
it('keys.json lists each English text once', () => {
  expect(KEYS.length).toBeGreaterThan(0);
  expect(KEYS.filter((key, i) => KEYS.indexOf(key) !== i)).toEqual([]);
});

it.each(TRANSLATED)('the %s table translates every English key and keeps its placeholders', (code) => {
  const table = TABLES[code];
  expect(Object.keys(table)).toEqual(KEYS);

  // Collected rather than asserted one by one, so a failure names every faulty row.
  const faults = KEYS.flatMap((key) => {
    const text = table[key] ?? '';
    if (text.trim() === '') return [`${key}: empty`];
    const want = placeholders(key).join(' ');
    const got = placeholders(text).join(' ');
    return want === got ? [] : [`${key}: placeholders {${got}} instead of {${want}}`];
  });
  expect(faults).toEqual([]);

  for (const [key, byLanguage] of Object.entries(FIXED)) expect(table[key], key).toBe(byLanguage[code]);

  // The table is the one the interface reads once the language is chosen.
  setLocale(code, { persist: false });
  expect(translate('Page {page}', { page: 3 })).toBe(table['Page {page}'].replace('{page}', '3'));
  expect(translate('Page {page}', { page: 3 })).not.toBe('Page 3');
});
