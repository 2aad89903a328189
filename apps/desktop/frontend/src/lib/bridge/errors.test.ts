import { describe, expect, it } from 'vitest';
import { errorText, isPasswordRequired } from './errors';

describe('errorText', () => {
  it.each([
    ['a text unchanged', 'document has no pages', 'document has no pages'],
    ['the bare PasswordRequired', 'PasswordRequired', 'PasswordRequired'],
    ['an Error by its message', new Error('tile request failed (404): gone'), 'tile request failed (404): gone'],
    ['a Doc error by its text', { Doc: 'nothing to undo' }, 'nothing to undo'],
    ['an Io error by its text', { Io: 'Permission denied (os error 13)' }, 'Permission denied (os error 13)'],
    ['the first text value in property order', { code: 7, first: 'one', second: 'two' }, 'one'],
    ['an UnknownHandle error as JSON', { UnknownHandle: 12 }, '{"UnknownHandle":12}'],
    ['a number by its plain form', 42, '42'],
    ['null by its plain form', null, 'null'],
    ['undefined by its plain form', undefined, 'undefined'],
  ])('shows %s', (_, error, expected) => {
    expect(errorText(error)).toBe(expected);
  });

  it('falls back to "Unknown error" for objects that cannot become JSON', () => {
    const cyclic: Record<string, unknown> = { n: 1 };
    cyclic.self = cyclic;
    expect(errorText(cyclic)).toBe('Unknown error');
    expect(errorText({ big: 1n })).toBe('Unknown error');
  });
});

describe('isPasswordRequired', () => {
  it.each([
    ['PasswordRequired', true],
    ['Password Required for this file', false],
    [new Error('password required'), false],
    [{ Doc: 'PASSWORD REQUIRED' }, false],
    [{ Doc: "that password didn't open the document" }, false],
    [{ UnknownHandle: 3 }, false],
    [null, false],
  ])('%j -> %s', (error, expected) => {
    expect(isPasswordRequired(error)).toBe(expected);
  });
});
