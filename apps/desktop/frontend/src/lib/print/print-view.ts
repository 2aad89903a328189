// The print shortcut.
import type { FeatureRow } from '../catalog/feature-table';
import type { PrintWork } from './print-work.svelte';

export function printView(work: PrintWork): Partial<FeatureRow> {
  return { keys: { print: () => work.run() } };
}
