// The hits the pages show: while find and redact holds a scan, its candidates,
// otherwise the find bar's hits.
import type { Rect } from '../bridge/types';
import type { PageFocus } from '../view/page-marks';

interface Hit {
  pageIndex: number;
  quads: Rect[];
}

export function shownHits(
  search: { hits: readonly Hit[]; active: number },
  redact: { isOpen: boolean; scan: { candidates: readonly Hit[] } | null; active: number },
): { hits: readonly Hit[]; active: number } {
  return redact.isOpen && redact.scan !== null
    ? { hits: redact.scan.candidates, active: redact.active }
    : { hits: search.hits, active: search.active };
}

/** The active hit, as the place the document view turns to. */
export function activeHitFocus(shown: { hits: readonly Hit[]; active: number }): PageFocus | null {
  const hit = shown.active >= 0 ? shown.hits[shown.active] : undefined;
  if (!hit || hit.quads.length === 0) return null;
  return { pageIndex: hit.pageIndex, top: Math.max(...hit.quads.map((quad) => quad[3])) };
}
