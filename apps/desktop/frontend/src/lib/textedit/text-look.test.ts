import { describe, expect, it } from 'vitest';
import {
  backgroundColour,
  cleanFontName,
  colourText,
  editorBox,
  editorText,
  fontFamilyList,
  friendlyEditError,
  letterSpacing,
  pastedText,
  pickEditTarget,
  runLook,
} from './text-look';
import { paragraph, run } from '../../test/text-runs';

describe('the look of a run in web fonts', () => {
  it.each([
    [{ fontFamily: 'Courier-Bold' }, '"Courier New", Courier, monospace'],
    [{ fontFamily: 'Anything', monospace: true }, '"Courier New", Courier, monospace'],
    [{ fontFamily: 'TimesNewRomanPSMT' }, '"Times New Roman", Times, serif'],
    [{ fontFamily: 'arialmt' }, 'Helvetica, Arial, sans-serif'],
    [{ fontFamily: 'GillSans-Bold' }, '"Gill Sans", "GillSans", Helvetica, Arial, sans-serif'],
    [{ fontFamily: 'Garamond', serif: true }, '"Garamond", "Times New Roman", Times, serif'],
    [{ fontFamily: 'MinionPro-Regular', serif: true }, '"Minion Pro", "MinionPro", "Times New Roman", Times, serif'],
    [{ fontFamily: '' }, 'Helvetica, Arial, sans-serif'],
    [{ fontFamily: 'Font_9;x', serif: true }, '"Times New Roman", Times, serif'],
  ])('%o gives %s', (font, list) => {
    expect(fontFamilyList({ serif: false, monospace: false, ...font })).toBe(list);
  });

  it('cleans PDF font names', () => {
    expect(['GillSans-Bold', 'ArialMT', 'Helvetica,Bold', 'MyriadPS', 'BookAntiquaPSMT'].map(cleanFontName)).toEqual([
      'Gill Sans',
      'Arial',
      'Helvetica',
      'Myriad',
      'Book Antiqua',
    ]);
  });

  it('writes colours clamped and rounded, black without one', () => {
    expect(colourText([1, 0.5, -0.2])).toBe('rgb(255, 128, 0)');
    expect(colourText([2, 0.001, 0.999])).toBe('rgb(255, 0, 255)');
    expect(colourText(null)).toBe('rgb(0, 0, 0)');
  });

  it('keeps a sample for letter spacing only for text that is not blank', () => {
    const look = runLook(run(0, [10, 10, 70, 22], { bold: true, italic: true, text: 'Hi there' }));
    expect(look).toMatchObject({ weight: 700, italic: true, sizePt: 12, sample: { text: 'Hi there', widthPt: 60 } });
    expect(runLook(run(0, [10, 10, 70, 22], { text: '   ' })).sample).toBeNull();
  });
});

describe('what a tap edits', () => {
  const big = run(0, [50, 100, 300, 130]);
  const small = run(1, [60, 105, 100, 120]);
  const symbols = run(2, [400, 100, 450, 120], { isEditable: false });

  it('takes the smallest run under the point, within 2 points of its box', () => {
    for (const [x, y, index] of [
      [70, 110, 1],
      [58, 103, 1], // 2 points left of and below the small run: still the small run
      [57.9, 110, 0],
      [302, 132, 0],
    ]) {
      const found = pickEditTarget(0, [big, small], [], x, y);
      expect(found.kind === 'target' && found.target.index, `(${x}, ${y})`).toBe(index);
    }
    expect(pickEditTarget(0, [big, small], [], 302.1, 110)).toEqual({ kind: 'none' });
  });

  it('builds a run target on the run’s baseline with its mask', () => {
    const found = pickEditTarget(2, [small], [], 70, 110);
    expect(found.kind).toBe('target');
    if (found.kind !== 'target') return;
    expect(found.target).toMatchObject({
      pageIndex: 2,
      kind: 'run',
      index: 1,
      text: 'run 1',
      left: 60,
      firstBaseline: 107,
      lineHeight: 15,
      width: 40,
      mask: [59, 104, 101, 121],
      clickAt: { x: 70, y: 110 },
    });
    expect(found.target.pieces).toEqual([{ text: 'run 1', look: found.target.look }]);
  });

  it('opens the paragraph of a run that is not editable, and refuses such a run outside every paragraph', () => {
    const para = paragraph(0, [big, symbols], [50, 100, 450, 130]);
    const inside = pickEditTarget(0, [big, symbols], [para], 420, 110);
    expect(inside.kind === 'target' && inside.target.kind).toBe('paragraph');
    expect(pickEditTarget(0, [big, symbols], [], 420, 110)).toEqual({ kind: 'notEditable' });
  });

  it('without a run under the point, takes the first paragraph whose box holds it exactly', () => {
    const first = paragraph(3, [big], [50, 100, 300, 200]);
    const second = paragraph(4, [small], [50, 100, 300, 200]);
    const found = pickEditTarget(0, [big, small], [first, second], 200, 180);
    expect(found.kind === 'target' && found.target.index).toBe(3);
    expect(pickEditTarget(0, [big, small], [first], 200, 201)).toEqual({ kind: 'none' });
  });

  it('gives a paragraph the look covering most characters, its leading and its mask', () => {
    const plain = run(0, [50, 100, 300, 114], { text: 'a long plain stretch of words' });
    const bold = run(1, [50, 86, 120, 100], { text: 'bold bit', bold: true });
    const para = paragraph(7, [bold, plain], [50, 86, 300, 114]);
    const found = pickEditTarget(0, [plain, bold], [para], 60, 90);
    expect(found.kind).toBe('target');
    if (found.kind !== 'target') return;
    const { target } = found;
    expect(target).toMatchObject({ kind: 'paragraph', index: 7, lineHeight: 14, firstBaseline: 104, left: 50, width: 270 });
    expect(target.look.weight).toBe(400);
    expect(target.pieces.map((p) => p.look.weight)).toEqual([700, 400]);
    expect(target.pieces[1].look).toBe(target.look);
    expect(target.mask).toEqual([49, 86, 321, 115]);
  });
});

describe('the message of a refused edit', () => {
  it.each([
    [
      "this document's embedded font subset has no glyph for: \u03c9",
      "Can't use these characters: \u03c9. This PDF only includes the letters its text already uses — try different wording.",
    ],
    [
      'the standard PDF fonts have no character for: \u2713 (without an embedded font, text is limited to the Western European characters of WinAnsiEncoding)',
      "Can't use these characters: \u2713. This text is in a standard PDF font, which only covers Western European letters — try different wording.",
    ],
    [
      'fonts have no character for \u2713\n\u2714',
      "Can't use these characters: \u2713\n\u2714. This text is in a standard PDF font, which only covers Western European letters — try different wording.",
    ],
    [
      'the new text is too long for its line: it would run past the edge of the page. Shorten it, or split the change across lines',
      'Too long for this line: it would run past the edge of the page. Shorten it.',
    ],
    [
      'the paragraph needs 2 more lines and there is no room on this page',
      "The paragraph would grow into what's below it, and there's no room on this page to move that down. Shorten it.",
    ],
    ['run index 5 out of range (3 runs on this page)', 'run index 5 out of range (3 runs on this page)'],
  ])('%s', (native, shown) => {
    expect(friendlyEditError(native)).toBe(shown);
  });
});

describe('reading and pasting text', () => {
  it('reads the editor’s text with one kind of line break and no trailing breaks; a run is one line', () => {
    expect(editorText('one\r\ntwo\rthree\u00a0four\n\n', 'paragraph')).toBe('one\ntwo\nthree four');
    expect(editorText('one\ntwo\n', 'run')).toBe('one two');
  });

  it('pastes two lines into a run as two words with one space', () => {
    expect(pastedText('first\n second', 'run')).toBe('first second');
    expect(pastedText('a \r\n\t b', 'run')).toBe('a b');
    expect(pastedText('first\n second', 'paragraph')).toBe('first\n second');
  });
});

describe('placing the editor', () => {
  const target = (() => {
    const found = pickEditTarget(0, [run(0, [72, 700, 172, 724], { baseline: 704, drawnSize: 20 })], [], 80, 710);
    if (found.kind !== 'target') throw new Error('no target');
    return found.target;
  })();

  it('puts the first baseline on the page’s baseline', () => {
    const box = editorBox(target, { ascent: 0.8, descent: 0.2 }, 2, 792);
    // Line 50 px, font 40 px: the half-leading is 5 px and the ascent 32 px above the baseline at 176 px.
    expect(box).toEqual({ left: 144, top: 176 - 5 - 32, fontSizePx: 40, lineHeightPx: 50, widthPx: 200 });
  });

  it('spaces letters to the sample’s width within ±0.08 em, and not at all without a context', () => {
    const measured = (width: number) => ({ font: '', measureText: () => ({ width }) as TextMetrics });
    const look = { ...target.look, sizePt: 10, sample: { text: 'abcd', widthPt: 44 } };
    expect(letterSpacing(measured(40), look)).toBe('0.0800em');
    expect(letterSpacing(measured(43), look)).toBe('0.0250em');
    expect(letterSpacing(measured(80), look)).toBe('-0.0800em');
    expect(letterSpacing(null, look)).toBe('0em');
    expect(letterSpacing(measured(40), { ...look, sample: null })).toBe('0em');
  });

  it('takes the background most often met around the mask, white without a tile', () => {
    const colours: Record<string, number[]> = {};
    // A tile at twice the layout scale; a grey page with one dark pixel on the right.
    const read = (x: number, y: number) => colours[`${x},${y}`] ?? [200, 200, 200, 255];
    const tile = { width: 2000, height: 2000, scale: 2 };
    expect(backgroundColour([10, 10, 20, 20], tile, read, 1, 100)).toBe('rgb(200, 200, 200)');
    colours['46,170'] = [0, 0, 0, 255];
    expect(backgroundColour([10, 10, 20, 20], tile, read, 1, 100)).toBe('rgb(200, 200, 200)');
    expect(backgroundColour([10, 10, 20, 20], tile, () => [0, 0, 0, 0], 1, 100)).toBe('#fff');
    expect(backgroundColour([10, 10, 20, 20], null, read, 1, 100)).toBe('#fff');
    expect(
      backgroundColour([10, 10, 20, 20], tile, () => {
        throw new Error('tainted');
      }, 1, 100),
    ).toBe('#fff');
  });
});
