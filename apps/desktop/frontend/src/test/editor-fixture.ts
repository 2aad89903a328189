// An editor over a fake back end, for tests of what the editor itself does
// with the tabs, the modes and the catalogue.
import { Editor } from '../lib/shell/editor.svelte';
import { fakeBackend, info, isListReload, type Handler } from './desk-fixture';

export { answerNext, fakeBackend, info, isListReload, settle, type Handler } from './desk-fixture';

/**
 * An editor with `path` open; `extra` answers further commands and `picks`
 * answer the file choosers in turn. `sent` lists the commands sent since the
 * open, without the list reloads.
 */
export async function openEditor(
  extra: Record<string, Handler> = {},
  picks: unknown[] = [],
  { dirty = false, path = '/docs/report.pdf' }: { dirty?: boolean; path?: string } = {},
) {
  const { backend, calls } = fakeBackend(
    { open_document: (args) => info(String(args.path), 3, { is_dirty: dirty }), ...extra },
    picks,
  );
  const editor = new Editor(backend);
  await editor.openPath(path);
  calls.length = 0;
  const sent = () => calls.filter((call) => !isListReload(call.cmd));
  return { editor, sent };
}
