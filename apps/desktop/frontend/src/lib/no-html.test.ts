// Texts that come from a document (titles, names, field values, annotation
// contents, file paths) must always reach the page as text. Svelte escapes
// every {expression}; these are the ways around that.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { sourceFiles } from '../test/source-files';

describe('document texts', () => {
  it('are never put into the page as HTML', () => {
    const offenders = sourceFiles(join(__dirname, '..')).filter((path) =>
      /\{@html|\.innerHTML|\.outerHTML|insertAdjacentHTML|document\.write/.test(readFileSync(path, 'utf8')),
    );
    expect(offenders).toEqual([]);
  });
});
