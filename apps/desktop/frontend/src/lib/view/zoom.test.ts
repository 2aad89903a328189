import { describe, expect, it } from 'vitest';
import {
  canZoomIn,
  canZoomOut,
  clampZoom,
  fitToWidth,
  MAX_TILE_PIXELS,
  MAX_TILE_WIDTH,
  POINT_PX,
  tileRequestWidth,
  zoomIn,
  zoomLabel,
  zoomOut,
} from './zoom';

describe('zoom steps', () => {
  it('steps by 1.25 within [0.25, 4]', () => {
    expect(zoomIn(1)).toBe(1.25);
    expect(zoomOut(1.25)).toBe(1);
    expect(zoomIn(3.5)).toBe(4);
    expect(canZoomIn(zoomIn(3.5))).toBe(false);
    expect(zoomOut(0.3)).toBe(0.25);
    expect(canZoomOut(0.25)).toBe(false);
    expect(canZoomOut(0.26)).toBe(true);
  });

  it('clamps pinch requests and treats non-numbers as 1', () => {
    expect(clampZoom(9)).toBe(4);
    expect(clampZoom(0.01)).toBe(0.25);
    expect(clampZoom(Number.NaN)).toBe(1);
  });

  it('labels the level in whole percent', () => {
    expect(zoomLabel(1.25 * 1.25)).toBe('156%');
    expect(zoomLabel(0.25)).toBe('25%');
  });

  it('fits the first page to a narrow window', () => {
    expect(fitToWidth(700, 612)).toBeCloseTo((700 - 16) / (612 * (96 / 72)));
    expect(fitToWidth(700, 20)).toBe(4);
    expect(fitToWidth(100, 5000)).toBe(0.25);
  });
});

describe('tile request width', () => {
  it('asks for the page box in device pixels', () => {
    expect(tileRequestWidth(612, 792, 1, 2)).toBe(1632);
    expect(tileRequestWidth(612, 792, 1.25, 2)).toBe(2040);
    expect(tileRequestWidth(612, 792, 1, 0)).toBe(816);
  });

  it('caps the width of a wide page at the width limit', () => {
    // A banner 5000 pt wide and 100 pt high at 400 % on a 2x screen.
    expect(tileRequestWidth(5000, 100, 4, 2)).toBe(MAX_TILE_WIDTH);
  });

  it.each([
    [595, 842], // A4: about 6350 × 8980 pixels asked
    [612, 1008], // US Legal: the first estimate from the square root is a pixel too wide
  ])('caps a tall page of %i × %i pt so its pixel count stays within the limit', (widthPt, heightPt) => {
    // At 400 % on a 2x screen.
    const width = tileRequestWidth(widthPt, heightPt, 4, 2);
    const height = Math.ceil((width * heightPt) / widthPt);
    expect(width).toBeLessThan(widthPt * POINT_PX * 8);
    expect(width * height).toBeLessThanOrEqual(MAX_TILE_PIXELS);
    expect((width + 1) * Math.ceil(((width + 1) * heightPt) / widthPt)).toBeGreaterThan(MAX_TILE_PIXELS);
  });

  it('asks for nothing when the page has no width', () => {
    expect(tileRequestWidth(0, 792, 1, 1)).toBe(0);
  });
});
