// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { drawBitmapSoon } from './bitmap';

const bitmap = (width: number) => ({ width, height: 2, rgba: new Uint8Array(width * 2 * 4) });

describe('drawing pages a frame at a time', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('draws in the order asked, skips an aborted draw, and leaves what does not fit for the next frame', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => frames.push(run));
    // Each draw "takes" 5 ms: the second one fills the frame's share.
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (now += 5));
    const canvases = [0, 1, 2, 3].map(() => document.createElement('canvas'));
    const aborted = new AbortController();
    aborted.abort();
    const draws = [
      drawBitmapSoon(canvases[0], bitmap(10)),
      drawBitmapSoon(canvases[1], bitmap(11), aborted.signal),
      drawBitmapSoon(canvases[2], bitmap(12)),
      drawBitmapSoon(canvases[3], bitmap(13)),
    ];
    expect(frames).toHaveLength(1);
    frames.shift()!(0);
    expect(canvases.map((c) => c.width)).toEqual([10, 300, 12, 300]);
    expect(frames).toHaveLength(1);
    frames.shift()!(0);
    expect(await Promise.all(draws)).toEqual([true, false, true, true]);
    expect(canvases[3].width).toBe(13);
    expect(frames).toHaveLength(0);
  });
});
