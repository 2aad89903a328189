// Page pixels come only through the native "tile" scheme, as raw RGBA bytes at
// the width the caller asks for; the page checks only their length.
import type { PageBitmap } from './types';

export function tileBase(userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent): string {
  return userAgent.includes('Windows') ? 'http://tile.localhost' : 'tile://localhost';
}

export type FetchFunction = (url: string, init?: { signal?: AbortSignal }) => Promise<Response>;

export async function getPageBitmap(
  handle: number,
  pageIndex: number,
  width: number,
  signal?: AbortSignal,
  fetchFn: FetchFunction = (url, init) => fetch(url, init),
): Promise<PageBitmap> {
  const url = `${tileBase()}/${handle}/${pageIndex}/${width}`;
  const response = await fetchFn(url, { signal });
  if (!response.ok) {
    let body = '';
    try {
      body = await response.text();
    } catch {
      body = '';
    }
    console.error(`tile fetch returned ${response.status} for ${url}: ${body}`);
    throw new Error(`tile request failed (${response.status}): ${body || response.statusText}`);
  }
  const tileWidth = Number(response.headers.get('X-Tile-Width'));
  const tileHeight = Number(response.headers.get('X-Tile-Height'));
  const rgba = new Uint8Array(await response.arrayBuffer());
  if (rgba.length !== tileWidth * tileHeight * 4) {
    throw new Error(
      `tile response had unexpected size (got ${rgba.length} bytes for ${tileWidth}x${tileHeight})`,
    );
  }
  return { width: tileWidth, height: tileHeight, rgba };
}
