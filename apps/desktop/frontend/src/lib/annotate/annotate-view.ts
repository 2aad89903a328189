// What the annotation tools show in the window and answer: the comments
// panel, the tools' colours, the selection over its page, the gestures that
// make and remove annotations, links and copying the selection.
import type { FeatureRow } from '../catalog/feature-table';
import type { DocumentContext } from '../document/context';
import { askPrompt } from '../dialogs/dialog-host.svelte';
import type { PageAction } from '../view/page-marks';
import AnnotatePieces from './AnnotatePieces.svelte';
import type { AnnotationWork } from './annotation-work.svelte';
import SelectionLayer from './SelectionLayer.svelte';

/** A tap with the note tool asks for the note's text and places it below and right of the tap. */
async function placeNote(work: AnnotationWork, page: number, x: number, y: number): Promise<void> {
  const text = (await askPrompt('Note text:', { title: 'Add note', confirmLabel: 'Add' }))?.trim();
  if (!text) return;
  await work.create(page, {
    rect: [x, y - 60, x + 220, y],
    color: work.colour,
    opacity: 1,
    annotation: { kind: 'freeText', text, fontSize: 12 },
  });
}

function onPage(work: AnnotationWork, action: PageAction): void {
  switch (action.kind) {
    case 'annotation':
      void work.create(action.page, { ...action.record, color: work.colour });
      break;
    case 'selectText':
      void work.selectText(action.page, action.rect);
      break;
    case 'tap':
      if (action.tool === 'note') void placeNote(work, action.page, action.x, action.y);
      else if (action.tool === 'select' || action.tool === 'erase') void work.toolClick(action.page, action.x, action.y);
      break;
  }
}

export function annotateView(work: AnnotationWork, context: DocumentContext): Partial<FeatureRow> {
  return {
    pieces: {
      end: [{ component: AnnotatePieces, props: { work, context, show: 'panel' } }],
      page: [{ component: SelectionLayer, props: { work } }],
      toolFooter: [{ component: AnnotatePieces, props: { work, context, show: 'colours' } }],
    },
    onPage: (action) => onPage(work, action),
    pageLinks: () => work.links,
    keys: { copy: () => void work.copySelection() },
  };
}
