// What a comparison shows in the window: its results panel and the region of
// the chosen difference, which the document view turns to.
import type { FeatureRow } from '../catalog/feature-table';
import type { DocumentContext } from '../document/context';
import ComparePanelPiece from './ComparePanelPiece.svelte';
import type { CompareWork } from './compare-work.svelte';
import HighlightLayer from './HighlightLayer.svelte';

export function compareView(work: CompareWork, context: DocumentContext): Partial<FeatureRow> {
  return {
    pieces: {
      end: [{ component: ComparePanelPiece, props: { work, context } }],
      page: [{ component: HighlightLayer, props: { work } }],
    },
    pageFocus: () => {
      const highlight = work.highlight;
      if (!highlight) return null;
      const top = highlight.rects.length ? Math.max(...highlight.rects.map((rect) => rect[3])) : null;
      return { pageIndex: highlight.pageIndex, top, nonce: highlight.nonce };
    },
  };
}
