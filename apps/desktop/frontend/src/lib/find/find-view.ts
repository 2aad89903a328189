// What the find bar and find and redact show in the window and answer: the
// bar, their panels, the hits over each page, the redact tool's fill, the
// redact gesture and the find keys. The two share one place, so they share one row.
import type { FeatureRow } from '../catalog/feature-table';
import FindBarPiece from './FindBarPiece.svelte';
import FindPanels from './FindPanels.svelte';
import HitsLayer from './HitsLayer.svelte';
import RedactFillPiece from './RedactFillPiece.svelte';
import type { RedactWork } from './redact-work.svelte';
import type { SearchWork } from './search-work.svelte';
import { activeHitFocus, shownHits } from './shown-hits';

export function findView(search: SearchWork, redact: RedactWork): Partial<FeatureRow> {
  const both = { search, redact };
  return {
    pieces: {
      bar: [{ component: FindBarPiece, props: { search } }],
      end: [{ component: FindPanels, props: both }],
      page: [{ component: HitsLayer, props: both }],
      toolFooter: [{ component: RedactFillPiece, props: { redact } }],
    },
    onPage: (action) => {
      if (action.kind === 'redact') void redact.redactArea(action.page, action.rect);
    },
    pageFocus: () => activeHitFocus(shownHits(search, redact)),
    keys: {
      find: () => search.open(),
      closeFind: () => search.close(),
      closeFindRedact: () => redact.escape(),
      nextHit: () => search.next(),
      previousHit: () => search.previous(),
    },
  };
}
