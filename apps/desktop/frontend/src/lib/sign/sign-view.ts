// What signing shows in the window and answers: the digital signatures in the
// tools menu, the saved signatures panel, the new-signature dialog, the
// signature tool's ink colours and its placing gesture.
import type { FeatureRow } from '../catalog/feature-table';
import SignPieces from './SignPieces.svelte';
import type { SignatureWork } from './signature-work.svelte';

export function signView(work: SignatureWork): Partial<FeatureRow> {
  const piece = (show: string) => [{ component: SignPieces, props: { work, show } }];
  return {
    pieces: { menu: piece('menu'), end: piece('panel'), dialog: piece('dialog'), toolFooter: piece('colours') },
    onPage: (action) => {
      if (action.kind === 'placeSignature') void work.place(action.page, action.rect);
    },
  };
}
