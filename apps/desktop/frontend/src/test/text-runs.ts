// Text runs and paragraphs as the back end lists them, for tests of editing text in place.
import type { ParagraphDto, TextRunDto } from '../lib/textedit/text-look';

/** A Helvetica run of 12 points in `rect`, its baseline 2 points above the bottom. */
export function run(index: number, rect: [number, number, number, number], overrides: Partial<TextRunDto> = {}): TextRunDto {
  return {
    index,
    text: `run ${index}`,
    rect,
    isEditable: true,
    fontFamily: 'Helvetica',
    bold: false,
    italic: false,
    serif: false,
    monospace: false,
    color: null,
    baseline: rect[1] + 2,
    drawnSize: 12,
    ...overrides,
  };
}

/** A paragraph of `runs` in `rect`, one piece per run, 14 points of leading. */
export function paragraph(index: number, runs: TextRunDto[], rect: [number, number, number, number]): ParagraphDto {
  return {
    index,
    text: runs.map((r) => r.text).join(' '),
    pieces: runs.map((r) => ({ text: r.text, runIndex: r.index })),
    runIndices: runs.map((r) => r.index),
    rect,
    left: rect[0],
    firstBaseline: rect[3] - 10,
    leading: 14,
    width: rect[2] - rect[0] + 20,
  };
}
