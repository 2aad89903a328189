import { describe, expect, it } from 'vitest';
import {
  movedRect,
  nudgedRect,
  pointsMoved,
  resizedRect,
  sizeChoices,
  swatchColour,
  toolbarTop,
} from './field-frame';

describe('the field frame', () => {
  it('moves within the page and stops at its edges', () => {
    expect(movedRect([100, 700, 260, 722], 10, -20, 612, 792)).toEqual([110, 680, 270, 702]);
    expect(movedRect([100, 700, 260, 722], 500, 500, 612, 792)).toEqual([452, 770, 612, 792]);
    expect(movedRect([100, 700, 260, 722], -500, -800, 612, 792)).toEqual([0, 0, 160, 22]);
  });

  it('resizes from its corner keeping the top-left, at least 8 points, a check box square', () => {
    // 30 pixels right and 5 down at 1.5 pixels a point: 20 points wider, 3.33 taller.
    const [dx, dy] = pointsMoved(30, 5, 1.5);
    const square = resizedRect([50, 686, 64, 700], dx, dy, 612, 'checkbox');
    expect(square[2] - square[0]).toBeCloseTo(34);
    expect(square[3] - square[1]).toBeCloseTo(34);
    expect([square[0], square[3]]).toEqual([50, 700]);
    expect(resizedRect([100, 700, 260, 722], -500, 500, 612, 'text')).toEqual([100, 714, 108, 722]);
    expect(resizedRect([600, 700, 610, 722], 100, 0, 612, 'text')).toEqual([600, 700, 612, 722]);
  });

  it('nudges with the arrow keys without clamping, ten points with Shift', () => {
    expect(nudgedRect([0, 0, 10, 10], 'ArrowLeft', false)).toEqual([-1, 0, 9, 10]);
    expect(nudgedRect([0, 0, 10, 10], 'ArrowUp', true)).toEqual([0, 10, 10, 20]);
    expect(nudgedRect([0, 0, 10, 10], 'Enter', false)).toBeNull();
  });

  it('offers the field size among the usual ones and marks a palette colour near enough', () => {
    expect(sizeChoices(13)).toEqual([0, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 24]);
    expect(sizeChoices(12)).toEqual([0, 8, 9, 10, 11, 12, 14, 16, 18, 20, 24]);
    expect(swatchColour([0.05, 0.14, 0.42])).toEqual([0.05, 0.14, 0.42]);
    expect(swatchColour([0.055, 0.145, 0.415])).toEqual([0.05, 0.14, 0.42]);
    expect(swatchColour([0.5, 0.5, 0.5])).toEqual([0.5, 0.5, 0.5]);
  });

  it('puts the toolbar above the frame, below it near the page top', () => {
    expect(toolbarTop(100, 20)).toBe(72);
    expect(toolbarTop(30, 20)).toBe(60);
  });
});
