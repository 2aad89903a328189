// What page operations show in the window and answer: the pages panel, the
// crop bar, the split dialog and the crop tool's gesture.
import type { FeatureRow } from '../catalog/feature-table';
import type { DocumentContext } from '../document/context';
import PagesPieces from './PagesPieces.svelte';
import type { PageWork } from './page-work.svelte';

export function pagesView(work: PageWork, context: DocumentContext): Partial<FeatureRow> {
  const piece = (show: string) => [{ component: PagesPieces, props: { work, context, show } }];
  return {
    pieces: { start: piece('panel'), above: piece('cropBar'), dialog: piece('split') },
    onPage: (action) => {
      if (action.kind === 'cropArea') void work.cropArea(action.page, action.rect);
    },
  };
}
