// What the document's bookmarks show in the window: the contents panel.
import type { FeatureRow } from '../catalog/feature-table';
import type { DocumentContext } from '../document/context';
import ContentsPiece from './ContentsPiece.svelte';
import type { OutlineWork } from './outline-work.svelte';

export function outlineView(work: OutlineWork, context: DocumentContext): Partial<FeatureRow> {
  return { pieces: { start: [{ component: ContentsPiece, props: { work, context } }] } };
}
