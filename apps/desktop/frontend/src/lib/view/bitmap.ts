import type { PageBitmap } from '../bridge/types';

/** Draws a page bitmap into a canvas at the bitmap's own size. */
export function drawBitmap(canvas: HTMLCanvasElement, bitmap: PageBitmap): void {
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const pixels = new Uint8ClampedArray(bitmap.rgba.buffer as ArrayBuffer, bitmap.rgba.byteOffset, bitmap.rgba.byteLength);
  canvas.getContext('2d')?.putImageData(new ImageData(pixels, bitmap.width, bitmap.height), 0, 0);
}
