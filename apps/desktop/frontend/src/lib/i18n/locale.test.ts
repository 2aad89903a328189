import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshStorage } from '../../test/memory-storage';
import { currentLocale, initLocale, LOCALE_KEY, matchLocale, setLocale, translate } from './locale.svelte';

beforeEach(() => {
  vi.unstubAllGlobals();
  freshStorage();
  setLocale('en', { persist: false });
});

describe('matchLocale', () => {
  it.each([
    [['en-GB'], 'en'],
    [['pt-BR'], 'pt'],
    [['pt-PT'], 'pt'],
    [['zh'], 'zh-Hans'],
    [['zh-CN'], 'zh-Hans'],
    [['zh-SG'], 'zh-Hans'],
    [['zh-TW'], 'zh-Hant'],
    [['zh-HK'], 'zh-Hant'],
    [['zh-MO'], 'zh-Hant'],
    [['zh-Hant-CN'], 'zh-Hant'],
    [['zh-Hans'], 'zh-Hans'],
    [['fr-FR', 'de-DE'], 'de'],
    [['fr', 'it'], 'en'],
    [['', '  ', ' ko-KR '], 'ko'],
    [[], 'en'],
  ])('%j gives %s', (tags, expected) => {
    expect(matchLocale(tags)).toBe(expected);
  });
});

describe('setLocale', () => {
  it('stores a supported choice unless told not to', () => {
    setLocale('de');
    expect(currentLocale()).toBe('de');
    expect(localStorage.getItem(LOCALE_KEY)).toBe('de');
    setLocale('ja', { persist: false });
    expect(currentLocale()).toBe('ja');
    expect(localStorage.getItem(LOCALE_KEY)).toBe('de');
  });

  it('ignores a code without a table', () => {
    setLocale('de');
    setLocale('fr');
    expect(currentLocale()).toBe('de');
    expect(localStorage.getItem(LOCALE_KEY)).toBe('de');
  });

  it('keeps working when storage refuses writes', () => {
    freshStorage(true);
    setLocale('es');
    expect(currentLocale()).toBe('es');
  });
});

describe('initLocale', () => {
  it('prefers the stored choice over the system languages, matching it like a tag', () => {
    vi.stubGlobal('window', {});
    vi.stubGlobal('navigator', { languages: ['ko-KR'], language: 'ko-KR' });
    localStorage.setItem(LOCALE_KEY, 'pt-PT');
    initLocale();
    expect(currentLocale()).toBe('pt');
  });

  it('follows the system languages without storing them', () => {
    vi.stubGlobal('window', {});
    vi.stubGlobal('navigator', { languages: ['ko-KR', 'en-US'], language: 'ko-KR' });
    initLocale();
    expect(currentLocale()).toBe('ko');
    expect(localStorage.getItem(LOCALE_KEY)).toBeNull();
  });

  it('does nothing outside a browser window', () => {
    vi.stubGlobal('window', undefined);
    localStorage.setItem(LOCALE_KEY, 'de');
    initLocale();
    expect(currentLocale()).toBe('en');
  });
});

describe('translate', () => {
  it('looks the English text up, then fills placeholders', () => {
    setLocale('de', { persist: false });
    expect(translate('Open')).toBe('Öffnen');
    expect(translate('Page {page}', { page: 3 })).toBe('Seite 3');
    // No entry: the English text, placeholders filled.
    expect(translate('Page {page} of a text without entry', { page: 3 })).toBe('Page 3 of a text without entry');
  });

  it('fills every occurrence, leaves unknown placeholders and ignores extra values', () => {
    expect(translate('{n} of {n} ({missing})', { n: 2, other: 'x' })).toBe('2 of 2 ({missing})');
    expect(translate('Open', { page: 3 })).toBe('Open');
  });

  it('does not treat replacement patterns in values specially', () => {
    expect(translate('Run “{name}”', { name: '$& $1 {name}' })).toBe('Run “$& $1 {name}”');
  });
});
