import { describe, expect, it } from 'vitest';
import {
  bytesToBase64,
  canApplyWatermark,
  canNumber,
  firstLabel,
  hexColour,
  logoSize,
  NUMBERING_START,
  numberingRecord,
  previewLayout,
  WATERMARK_START,
  watermarkRecord,
  withMode,
} from './stamp-rules';

describe('page numbers', () => {
  it('reads the first label with its padding, never cut', () => {
    expect(firstLabel({ prefix: 'ABC-', startAt: 1, digits: 6, suffix: '' })).toBe('ABC-000001');
    expect(firstLabel({ prefix: '', startAt: 123, digits: 2, suffix: ' of 9' })).toBe('123 of 9');
  });

  it('switches between Bates and page numbers with their own settings', () => {
    const bates = withMode({ ...NUMBERING_START, prefix: 'ABC-', suffix: ' of 4', margin: 50 }, 'bates');
    expect(bates).toMatchObject({ anchor: 'bottomRight', fontSize: 9, digits: 6, margin: 24, prefix: 'ABC-', suffix: '' });
    expect(firstLabel(bates)).toBe('ABC-000001');
    const back = withMode(bates, 'pageNumbers');
    expect(back).toMatchObject({ anchor: 'bottomCenter', fontSize: 10, digits: 0, margin: 24, prefix: '' });
    expect(firstLabel(back)).toBe('1');
  });

  it.each([
    ['#f00', [1, 0, 0]],
    ['#336699', [0.2, 0.4, 0.6]],
    ['00FF00', [0, 1, 0]],
    ['#zzzzzz', [0, 0, 0]],
    ['', [0, 0, 0]],
  ])('reads the colour %s as %j', (text, rgb) => {
    expect(hexColour(text)).toEqual(rgb);
  });

  it('sends every page, fully opaque, with the colour as three numbers', () => {
    expect(numberingRecord({ ...NUMBERING_START, prefix: 'Page ', color: '#f00' })).toEqual({
      pages: null,
      prefix: 'Page ',
      suffix: '',
      startAt: 1,
      digits: 0,
      anchor: 'bottomCenter',
      margin: 24,
      font: 'helvetica',
      fontSize: 10,
      color: [1, 0, 0],
      opacity: 1,
    });
  });

  it('numbers only with a label that is not blank and while not busy', () => {
    expect(canNumber(NUMBERING_START, false)).toBe(true);
    expect(canNumber(NUMBERING_START, true)).toBe(false);
    expect(canNumber({ ...NUMBERING_START, prefix: ' ', startAt: NaN, digits: 0 }, false)).toBe(true);
  });
});

describe('watermark', () => {
  const logo = { base64: 'AAAA', width: 1, height: 1, name: 'a.png' };

  it('applies with text, with a logo alone, never with neither', () => {
    expect(canApplyWatermark(WATERMARK_START, false)).toBe(true);
    expect(canApplyWatermark({ ...WATERMARK_START, text: '  ', logo }, false)).toBe(true);
    expect(canApplyWatermark({ ...WATERMARK_START, text: '  ' }, false)).toBe(false);
    expect(canApplyWatermark(WATERMARK_START, true)).toBe(false);
  });

  it('sends the text trimmed, and the logo keys only with a logo', () => {
    expect(watermarkRecord({ ...WATERMARK_START, text: ' DRAFT ' })).toEqual({
      text: 'DRAFT',
      location: 'full',
      orientationDeg: 45,
      opacity: 0.4,
      textScale: 1,
      density: 0.6,
    });
    expect(watermarkRecord({ ...WATERMARK_START, logo })).toMatchObject({
      logoRgbaBase64: 'AAAA',
      logoWidth: 1,
      logoHeight: 1,
    });
  });

  it('brings a logo down to 512 pixels on its longer side', () => {
    expect(logoSize(2048, 1024)).toEqual({ width: 512, height: 256 });
    expect(logoSize(300, 200)).toEqual({ width: 300, height: 200 });
    expect(logoSize(5000, 3)).toEqual({ width: 512, height: 1 });
  });

  it('encodes large pictures as standard base64', () => {
    const bytes = new Uint8Array(512 * 256 * 4).map((_, i) => (i * 7) % 256);
    const text = bytesToBase64(bytes);
    expect(text.length).toBe(Math.ceil(524288 / 3) * 4);
    expect(Buffer.from(text, 'base64').equals(Buffer.from(bytes))).toBe(true);
    expect(bytesToBase64(new Uint8Array([0xfb, 0xff]))).toBe('+/8=');
  });

  it.each([
    // Whole cells only, centred: 5 rows of 36 fit in 200 (10 left over at the top and at the bottom).
    ['full', 30, 28],
    ['top', 6, 12],
    ['bottom', 6, 188],
    ['top-bottom', 12, 12],
  ] as const)('lays out the %s preview in %i tiles of 40 × 24', (location, count, firstY) => {
    const layout = previewLayout(360, 200, location, 1);
    expect([layout.tileWidth, layout.tileHeight]).toEqual([40, 24]);
    expect(layout.centres).toHaveLength(count);
    expect(layout.centres[0]).toEqual({ x: 30, y: firstY });
  });
});
