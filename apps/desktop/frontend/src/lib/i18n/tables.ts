// Translation tables: the English text is the key; a text without an entry is
// shown in English. Each table lists the keys of keys.json in the same order,
// so a new interface text is added to keys.json and to every table at once.
// The terms the tables share are kept in GLOSSARY.md.
import de from './tables/de.json';
import es from './tables/es.json';
import ja from './tables/ja.json';
import ko from './tables/ko.json';
import pt from './tables/pt.json';
import zhHans from './tables/zh-Hans.json';
import zhHant from './tables/zh-Hant.json';

export type Table = Readonly<Record<string, string>>;

export const TABLES: Readonly<Record<string, Table>> = {
  en: {},
  'zh-Hans': zhHans,
  'zh-Hant': zhHant,
  ja,
  ko,
  de,
  es,
  pt,
};
