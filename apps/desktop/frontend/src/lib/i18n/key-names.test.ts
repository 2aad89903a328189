import { describe, expect, it } from 'vitest';
import { keyText, onMac } from './key-names';

describe('shortcut names', () => {
  it.each([
    ['Undo (⌘Z)', 'Undo (Ctrl+Z)'],
    ['Redo (⌘⇧Z)', 'Redo (Ctrl+Shift+Z)'],
    ['Previous match (⇧Enter)', 'Previous match (Shift+Enter)'],
    ['Click to select, Shift-click for a range, ⌘-click to add.', 'Click to select, Shift-click for a range, Ctrl-click to add.'],
    ['Seite {page} löschen? Mit ⌘Z rückgängig.', 'Seite {page} löschen? Mit Ctrl+Z rückgängig.'],
    ['No shortcut here', 'No shortcut here'],
  ])('%s reads %s off a Mac, and as written on one', (text, elsewhere) => {
    expect(keyText(text, false)).toBe(elsewhere);
    expect(keyText(text, true)).toBe(text);
  });

  it.each([
    [{ platform: 'MacIntel', userAgent: '' }, true],
    [{ platform: '', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15' }, true],
    [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15' }, false],
    [undefined, true],
  ])('the platform %o is a Mac: %s', (nav, mac) => {
    expect(onMac(nav)).toBe(mac);
  });
});
