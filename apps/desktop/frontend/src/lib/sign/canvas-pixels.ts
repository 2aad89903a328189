// Pictures to pixels and back through a drawing context set up for frequent
// pixel reads (the page's own canvas, not available outside a browser).

import type { Pixels } from './image-cleaning';

/** Decodes a picture address (an object or data address) into an image. */
export function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('The picture could not be decoded.'));
    image.src = src;
  });
}

function context(width: number, height: number): CanvasRenderingContext2D {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('No drawing context for pictures.');
  return ctx;
}

/** The image's pixels drawn at `width` by `height`. */
export function imagePixels(image: CanvasImageSource, width: number, height: number): Pixels {
  const ctx = context(width, height);
  ctx.drawImage(image, 0, 0, width, height);
  return { data: ctx.getImageData(0, 0, width, height).data, width, height };
}

/** The RGBA pixels of a picture address at its natural size. */
export async function dataUrlPixels(dataUrl: string): Promise<Pixels> {
  const image = await loadImage(dataUrl);
  return imagePixels(image, image.naturalWidth, image.naturalHeight);
}

/** The PNG data address of `pixels`. */
export function pngDataUrl(pixels: Pixels): string {
  const ctx = context(pixels.width, pixels.height);
  ctx.putImageData(new ImageData(new Uint8ClampedArray(pixels.data), pixels.width, pixels.height), 0, 0);
  return ctx.canvas.toDataURL('image/png');
}
