// What form fields show in the window and answer: the fields panel, the
// fields over their page with the picked field's editor, and the field tools' gestures.
import type { FeatureRow } from '../catalog/feature-table';
import type { DocumentContext } from '../document/context';
import FieldsLayer from './FieldsLayer.svelte';
import FormsPanelPiece from './FormsPanelPiece.svelte';
import type { FormWork } from './form-work.svelte';

export function formsView(work: FormWork, context: DocumentContext): Partial<FeatureRow> {
  return {
    pieces: {
      end: [{ component: FormsPanelPiece, props: { work, context } }],
      page: [{ component: FieldsLayer, props: { work } }],
    },
    onPage: (action) => {
      if (action.kind !== 'createField') return;
      // A tap with a field tool lets go of the picked field rather than make one.
      if (action.tapped && work.picked) work.selectFromPage(action.page, null);
      else void work.create(action.page, action.rect, action.fieldKind);
    },
  };
}
