// Zoom rules and the page geometry shared by the page view, the shell and the
// thumbnails. One point is 96/72 layout pixels at zoom 1.

export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 4;
export const ZOOM_STEP = 1.25;
export const POINT_PX = 96 / 72;
/** Windows at most this wide fit the first page to their width. */
export const NARROW_WIDTH = 720;

export function clampZoom(zoom: number): number {
  if (!Number.isFinite(zoom)) return 1;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

export function zoomIn(zoom: number): number {
  return Math.min(MAX_ZOOM, zoom * ZOOM_STEP);
}

export function zoomOut(zoom: number): number {
  return Math.max(MIN_ZOOM, zoom / ZOOM_STEP);
}

export function canZoomIn(zoom: number): boolean {
  return zoom < MAX_ZOOM;
}

export function canZoomOut(zoom: number): boolean {
  return zoom > MIN_ZOOM;
}

/** The zoom at which the first page fills a window of the given width. */
export function fitToWidth(windowWidth: number, firstPageWidthPt: number): number {
  if (!(firstPageWidthPt > 0)) return 1;
  return clampZoom((windowWidth - 16) / (firstPageWidthPt * POINT_PX));
}

/** The level shown on the zoom control, e.g. "125%". */
export function zoomLabel(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

export function pxPerPt(zoom: number): number {
  return POINT_PX * zoom;
}

// A tile wider than this, or with more pixels than this, would make the native
// side allocate and the page copy hundreds of megabytes for one page; such a
// page is fetched at the largest size within both limits and scaled up by the
// canvas instead.
export const MAX_TILE_WIDTH = 8192;
export const MAX_TILE_PIXELS = 40_000_000;

/**
 * The pixel width to request for a page: the page box in device pixels,
 * capped so that neither the width nor the pixel count passes the limits.
 */
export function tileRequestWidth(widthPt: number, heightPt: number, zoom: number, devicePixelRatio: number): number {
  const wanted = Math.round(widthPt * POINT_PX * zoom * (devicePixelRatio || 1));
  if (!(wanted > 0)) return 0;
  let cap = MAX_TILE_WIDTH;
  if (widthPt > 0 && heightPt > 0) {
    // The native side keeps the page's aspect ratio: height = width × h / w.
    const aspect = heightPt / widthPt;
    let byArea = Math.floor(Math.sqrt(MAX_TILE_PIXELS / aspect));
    while (byArea > 1 && byArea * Math.ceil(byArea * aspect) > MAX_TILE_PIXELS) byArea--;
    cap = Math.min(cap, Math.max(1, byArea));
  }
  return Math.min(wanted, cap);
}
