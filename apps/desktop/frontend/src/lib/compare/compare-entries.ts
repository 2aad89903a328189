// The compare panel's rows, built from the comparison report, and where on
// the page a chosen row is outlined.
import type { PageSize, Rect } from '../bridge/types';

export interface ComparedRun {
  text: string;
  rect: Rect;
}

export interface CompareReport {
  pageCountA: number;
  pageCountB: number;
  textPages: { pageIndex: number; added: string[]; removed: string[]; changes: { removed: ComparedRun[]; added: ComparedRun[] }[] }[];
  pixelPages: { pageIndex: number; differingPixels: number; totalPixels: number; bbox: Rect | null }[];
}

export type CompareKind = 'text' | 'pixels' | 'missing';

export interface CompareEntry {
  pageIndex: number;
  kind: CompareKind;
  removed: string;
  added: string;
  /** Rectangles on this document's page, in points, y upwards. */
  rects: Rect[];
  /** The page exists in this document. */
  navigable: boolean;
}

/** The width the pages are rendered at for the pixel comparison. */
export const PIXEL_TARGET_WIDTH = 800;

function boundingBox(rects: Rect[]): Rect {
  return [
    Math.min(...rects.map((r) => r[0])),
    Math.min(...rects.map((r) => r[1])),
    Math.max(...rects.map((r) => r[2])),
    Math.max(...rects.map((r) => r[3])),
  ];
}

export function buildEntries(report: CompareReport, pageSizes: readonly PageSize[], width = PIXEL_TARGET_WIDTH): CompareEntry[] {
  const pageCount = pageSizes.length;
  const entries: CompareEntry[] = [];
  const textPages = new Set<number>();
  for (const page of report.textPages) {
    textPages.add(page.pageIndex);
    const navigable = page.pageIndex < pageCount;
    for (const change of page.changes) {
      const runs = change.removed.length > 0 ? change.removed : change.added;
      entries.push({
        pageIndex: page.pageIndex,
        kind: 'text',
        removed: change.removed.map((run) => run.text).join(' '),
        added: change.added.map((run) => run.text).join(' '),
        rects: navigable && runs.length > 0 ? [boundingBox(runs.map((run) => run.rect))] : [],
        navigable,
      });
    }
  }
  for (const page of report.pixelPages) {
    if (textPages.has(page.pageIndex)) continue;
    const base = { pageIndex: page.pageIndex, removed: '', added: '' };
    if (page.pageIndex >= pageCount || page.pageIndex >= report.pageCountB) {
      entries.push({ ...base, kind: 'missing', rects: [], navigable: page.pageIndex < pageCount });
      continue;
    }
    const size = pageSizes[page.pageIndex];
    if (page.differingPixels === 0 || !size) continue;
    const rects: Rect[] = [];
    if (page.bbox) {
      // Bitmap pixels (y downwards) to page points (y upwards).
      const s = size.width / width;
      const [x0, y0, x1, y1] = page.bbox;
      rects.push([x0 * s, size.height - y1 * s, x1 * s, size.height - y0 * s]);
    }
    entries.push({ ...base, kind: 'pixels', rects, navigable: true });
  }
  // Stable: a page's text entries stay before its pixel entries.
  return entries.sort((a, b) => a.pageIndex - b.pageIndex);
}

export interface FoundHit {
  pageIndex: number;
  quads: Rect[];
}

/**
 * Among the hits of the removed text, the one on the entry's page that shares
 * a line with its first rectangle and starts nearest its left edge; its quads
 * outline the change. None when no hit fits.
 */
export function refinedRects(entry: CompareEntry, hits: readonly FoundHit[]): Rect[] | null {
  const target = entry.rects[0];
  if (!target) return null;
  let best: FoundHit | null = null;
  let bestDistance = Infinity;
  for (const hit of hits) {
    if (hit.pageIndex !== entry.pageIndex || hit.quads.length === 0) continue;
    const onLine = hit.quads.some((quad) => Math.min(quad[3], target[3]) - Math.max(quad[1], target[1]) > 0);
    if (!onLine) continue;
    const distance = Math.abs(hit.quads[0][0] - target[0]);
    if (distance < bestDistance) {
      best = hit;
      bestDistance = distance;
    }
  }
  return best ? best.quads : null;
}
