import type { PageBitmap } from '../bridge/types';

/** Draws a page bitmap into a canvas at the bitmap's own size. */
export function drawBitmap(canvas: HTMLCanvasElement, bitmap: PageBitmap): void {
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const pixels = new Uint8ClampedArray(bitmap.rgba.buffer as ArrayBuffer, bitmap.rgba.byteOffset, bitmap.rgba.byteLength);
  canvas.getContext('2d')?.putImageData(new ImageData(pixels, bitmap.width, bitmap.height), 0, 0);
}

// Copying a full page's pixels into a canvas takes a good part of a frame, and
// after a jump or an edit several pages arrive at once: drawn together they
// would hold the window for as long as all of them take. Draws wait in one
// queue and each frame takes only what fits in its share of time.

/** The time a frame gives to drawing pages before the rest waits for the next one. */
const FRAME_SHARE_MS = 8;

type WaitingDraw = { draw: () => void; done: (drawn: boolean) => void; signal?: AbortSignal };

const waiting: WaitingDraw[] = [];
let frameAsked = false;

function nextFrame(run: () => void): void {
  if (typeof requestAnimationFrame === 'undefined') setTimeout(run, 0);
  else requestAnimationFrame(run);
}

function drawWaiting(): void {
  frameAsked = false;
  const start = performance.now();
  while (waiting.length > 0) {
    const next = waiting.shift()!;
    if (next.signal?.aborted) {
      next.done(false);
      continue;
    }
    next.draw();
    next.done(true);
    if (performance.now() - start >= FRAME_SHARE_MS) break;
  }
  if (waiting.length > 0) askFrame();
}

function askFrame(): void {
  if (frameAsked) return;
  frameAsked = true;
  nextFrame(drawWaiting);
}

/**
 * Draws `bitmap` into `canvas` in a coming frame, after the draws asked for
 * before it. True once drawn; false when `signal` was aborted first.
 */
export function drawBitmapSoon(canvas: HTMLCanvasElement, bitmap: PageBitmap, signal?: AbortSignal): Promise<boolean> {
  return new Promise((resolve) => {
    waiting.push({ draw: () => drawBitmap(canvas, bitmap), done: resolve, signal });
    askFrame();
  });
}
