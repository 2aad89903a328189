// Cleaning a photo or scan of a signature: find the ink, cut it out with a
// small margin and, if asked, make the paper around it transparent.

/** RGBA pixels, 4 bytes each, rows from the top. */
export interface Pixels {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

export interface CleaningOptions {
  removeBackground: boolean;
  /** Luminance below which a pixel counts as ink, 120..250. */
  threshold: number;
}

/** The longest side a picture is worked on at. */
export const MAX_IMAGE_SIDE = 1200;

/** The size a picture is worked on at: its longer side at most 1200 pixels, never enlarged. */
export function workingSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, MAX_IMAGE_SIDE / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

function luminance(data: Uint8ClampedArray, at: number): number {
  return 0.299 * data[at] + 0.587 * data[at + 1] + 0.114 * data[at + 2];
}

/** The cleaned cut-out of the ink, or null when the picture holds none. */
export function cleanSignature(pixels: Pixels, options: CleaningOptions): Pixels | null {
  const { data, width, height } = pixels;
  const { threshold } = options;
  let left = width;
  let top = height;
  let right = -1;
  let bottom = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = (y * width + x) * 4;
      if (data[at + 3] > 16 && luminance(data, at) < threshold) {
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
    }
  }
  if (right < 0) return null;

  const margin = Math.max(2, Math.round(0.02 * Math.max(right - left + 1, bottom - top + 1)));
  left = Math.max(0, left - margin);
  top = Math.max(0, top - margin);
  right = Math.min(width - 1, right + margin);
  bottom = Math.min(height - 1, bottom + margin);

  const outWidth = right - left + 1;
  const outHeight = bottom - top + 1;
  const out = new Uint8ClampedArray(outWidth * outHeight * 4);
  for (let y = 0; y < outHeight; y++) {
    const from = ((top + y) * width + left) * 4;
    out.set(data.subarray(from, from + outWidth * 4), y * outWidth * 4);
  }
  if (options.removeBackground) {
    for (let at = 0; at < out.length; at += 4) {
      const lum = luminance(out, at);
      if (lum >= threshold) out[at + 3] = 0;
      else if (lum > threshold - 40) out[at + 3] = Math.round((out[at + 3] * (threshold - lum)) / 40);
    }
  }
  return { data: out, width: outWidth, height: outHeight };
}
