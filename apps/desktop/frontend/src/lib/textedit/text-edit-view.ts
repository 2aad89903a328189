// What text editing shows over the page and answers: the inline editor, a tap
// with the edit-text tool and a drag with the move tools.
import type { FeatureRow } from '../catalog/feature-table';
import InlineEditorLayer from './InlineEditorLayer.svelte';
import type { TextEditWork } from './text-edit-work.svelte';

export function textEditView(work: TextEditWork): Partial<FeatureRow> {
  return {
    pieces: { page: [{ component: InlineEditorLayer, props: { work } }] },
    onPage: (action) => {
      if (action.kind === 'tap' && action.tool === 'editText') void work.openAt(action.page, action.x, action.y);
      else if (action.kind === 'move') void work.moveDraggedObject(action.page, action.x, action.y, action.dx, action.dy);
    },
  };
}
