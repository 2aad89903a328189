import { describe, expect, it } from 'vitest';
import { canSaveProtected, compressResultText, passwordStrength, passwordsDiffer, surveySummary, type CompressStats } from './copy-rules';

describe('password strength', () => {
  it.each([
    ['abc', 'Short — easy to guess'],
    ['abcdefgh', 'Reasonable'],
    ['abcdEFGH1234', 'Strong'],
    ['abcdEFGH123', 'Reasonable'],
    ['aaaaaaaaaaaaaaaa', 'Reasonable'],
  ])('%s rates %s', (password, label) => {
    expect(passwordStrength(password)?.label).toBe(label);
  });

  it('waits for a password, shows a mismatch and saves only a confirmed one', () => {
    expect(passwordStrength('')).toBeNull();
    expect(passwordsDiffer('secret', '')).toBe(false);
    expect(passwordsDiffer('secret', 'secreT')).toBe(true);
    expect(canSaveProtected(false, 'secret', 'secret')).toBe(true);
    expect(canSaveProtected(false, 'secret', 'secre')).toBe(false);
    expect(canSaveProtected(false, 'secret', '')).toBe(false);
    expect(canSaveProtected(false, '', '')).toBe(false);
    expect(canSaveProtected(true, 'secret', 'secret')).toBe(false);
  });
});

describe('compress texts', () => {
  const stats = (over: Partial<CompressStats>): CompressStats => ({
    beforeBytes: 2 * 1048576,
    afterBytes: 1048576,
    preset: 'balanced',
    imagesReduced: 0,
    imagesReencoded: 0,
    reducedToDpi: null,
    ...over,
  });

  it.each([
    [stats({ imagesReduced: 3, reducedToDpi: 150 }), 'Compressed copy saved: 2.0 MB → 1.0 MB (50% smaller). 3 image(s) reduced to 150 dpi.'],
    [stats({ imagesReencoded: 2 }), 'Compressed copy saved: 2.0 MB → 1.0 MB (50% smaller). 2 image(s) re-encoded as JPEG at their existing resolution.'],
    [stats({ afterBytes: 3 * 1048576 }), 'Compressed copy saved: 2.0 MB → 3.0 MB (larger than the original). No images needed reducing.'],
    [stats({ preset: 'lossless', beforeBytes: 24 * 1024, afterBytes: 26 * 1024 }), 'Compressed copy saved: 24 KB → 26 KB (larger than the original)'],
    [stats({ preset: 'lossless', beforeBytes: 900, afterBytes: 900 }), 'Compressed copy saved: 900 B → 900 B'],
    [stats({ preset: 'lossless', beforeBytes: 0, afterBytes: 10 }), 'Compressed copy saved: 0 B → 10 B (larger than the original)'],
  ])('reports %o', (result, text) => {
    expect(compressResultText(result)).toBe(text);
  });

  it('summarises the survey', () => {
    expect(surveySummary(null)).toBeNull();
    expect(surveySummary({ images: 0, adjustable: 0, maxDpi: null, suggested: 'lossless' })).toBe(
      'No images in this document. Lossless removes edit history and unused data.',
    );
    expect(surveySummary({ images: 2, adjustable: 0, maxDpi: null, suggested: 'lossless' })).toBe(
      '2 image(s), none in a format that can be reduced. Lossless is all that helps here.',
    );
    expect(surveySummary({ images: 4, adjustable: 3, maxDpi: 600, suggested: 'balanced' })).toBe(
      '4 image(s); the sharpest is stored at 600 dpi for the size it is shown.',
    );
  });
});
