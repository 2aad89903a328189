// Translation tables: the English text is the key; a text without an entry is
// shown in English. The full tables of the seven other languages come with
// their own change; until then they hold the rows below.

export type Table = Readonly<Record<string, string>>;

const de: Table = {
  Language: 'Sprache',
  Open: 'Öffnen',
  Velmora: 'Velmora',
  'Velmora home': 'Velmora Startseite',
};

const es: Table = {
  Language: 'Idioma',
  Open: 'Abrir',
  Velmora: 'Velmora',
  'Velmora home': 'Inicio de Velmora',
};

const ja: Table = {
  Language: '言語',
  Open: '開く',
  Velmora: 'Velmora',
  'Velmora home': 'Velmora のホーム',
};

const ko: Table = {
  Language: '언어',
  Open: '열기',
  Velmora: 'Velmora',
  'Velmora home': 'Velmora 홈',
};

const pt: Table = {
  Language: 'Idioma',
  Open: 'Abrir',
  Velmora: 'Velmora',
  'Velmora home': 'Início do Velmora',
};

const zhHans: Table = {
  Language: '语言',
  Open: '打开',
  Velmora: 'Velmora',
  'Velmora home': 'Velmora 首页',
};

const zhHant: Table = {
  Language: '語言',
  Open: '開啟',
  Velmora: 'Velmora',
  'Velmora home': 'Velmora 首頁',
};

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
