import { describe, expect, it } from 'vitest';
import { canSaveProperties, dateText, sizeText, type DocumentFacts } from './property-rules';

const facts: DocumentFacts = {
  title: 'T',
  author: 'A',
  subject: '',
  keywords: '',
  creator: null,
  producer: null,
  created: null,
  modified: null,
  pageCount: 2,
  fileSize: 10,
  pdfVersion: '1.7',
  encrypted: false,
  hasXmp: false,
};

describe('document properties', () => {
  it.each([
    [900, '900 B'],
    [1024, '1 KB'],
    [15_000, '15 KB'],
    [1_572_864, '1.5 MB'],
  ])('writes %i bytes as %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it('shows no date as a dash and a text that is no date as it is', () => {
    expect(dateText(null, 'en')).toBe('—');
    expect(dateText('not a date', 'en')).toBe('not a date');
    expect(dateText('2023-06-15T14:30:00Z', 'en')).toMatch(/2023/);
  });

  it('saves only a change, with the facts read and while not busy', () => {
    const same = { title: 'T', author: 'A', subject: '', keywords: '' };
    expect(canSaveProperties(facts, same, false)).toBe(false);
    expect(canSaveProperties(facts, { ...same, keywords: 'k' }, false)).toBe(true);
    expect(canSaveProperties(facts, { ...same, keywords: 'k' }, true)).toBe(false);
    expect(canSaveProperties(null, { ...same, keywords: 'k' }, false)).toBe(false);
  });
});
