import { describe, expect, it, vi } from 'vitest';
import { setLocale } from '../i18n/locale.svelte';
import {
  catalogueGroups,
  COMMANDS,
  menuBands,
  modeNote,
  railSections,
  findTool,
  UNAVAILABLE,
  type CommandStates,
} from './catalog';
import { commandStates, type CommandContext } from './command-states';

function context(overrides: Partial<CommandContext> = {}): CommandContext {
  return {
    busy: false,
    saving: false,
    printing: false,
    canPrint: false,
    hasFormFields: true,
    outlineEmpty: false,
    open: new Set(),
    running: new Set(),
    run: () => {},
    ...overrides,
  };
}

const bandIds = (states: CommandStates, mode: 'read' | 'annotate' | 'edit') =>
  Object.fromEntries(menuBands(mode, states).map((band) => [band.band, band.commands.map((entry) => entry.id)]));

describe('command states', () => {
  it('hides print when printing is not available, and the form-fields panel without fields', () => {
    const states = commandStates(context({ hasFormFields: false }));
    expect(states.print.hidden).toBe(true);
    expect(states.forms.hidden).toBe(true);
    expect(commandStates(context({ canPrint: true })).print.hidden).toBe(false);
  });

  it('disables save-a-copy while saving or busy', () => {
    expect(commandStates(context()).saveAs.disabled).toBe(false);
    expect(commandStates(context({ saving: true })).saveAs.disabled).toBe(true);
    expect(commandStates(context({ busy: true })).saveAs.disabled).toBe(true);
  });

  it('blocks the other exports while one runs, and spins only that one', () => {
    const states = commandStates(context({ running: new Set(['markdown']) }));
    expect(states.markdown).toMatchObject({ disabled: true, busy: true });
    expect(states.word).toMatchObject({ disabled: true, busy: false });
    expect(states.excel).toMatchObject({ disabled: true, busy: false });
    expect(states.pageImages).toMatchObject({ disabled: true, busy: false });
    expect(states.text).toMatchObject({ disabled: false, busy: false });
    const images = commandStates(context({ running: new Set(['pageImages']) }));
    expect(images.pageImages).toMatchObject({ disabled: false, busy: true });
  });

  it('marks open panels and dialogs, and explains an empty outline', () => {
    const states = commandStates(context({ open: new Set(['pages', 'properties']), outlineEmpty: true }));
    expect(states.pages.selected).toBe(true);
    expect(states.properties.selected).toBe(true);
    expect(states.comments.selected).toBe(false);
    expect(states.outline.hint).toBe('Contents — this document has no bookmarks');
  });

  it('flatten and remove markup refuse while busy; merge while a page operation runs', () => {
    expect(commandStates(context({ busy: true })).flatten.disabled).toBe(true);
    expect(commandStates(context({ running: new Set(['flatten']) })).flatten).toMatchObject({ disabled: true, busy: true });
    expect(commandStates(context({ running: new Set(['pageOperation']) })).merge.disabled).toBe(true);
  });

  it('runs the shell command of its id', () => {
    const run = vi.fn();
    commandStates(context({ run })).saveAs.run();
    expect(run).toHaveBeenCalledWith('saveAs');
  });
});

describe('menus and rail', () => {
  it('lists each mode its bands in catalogue order', () => {
    const states = commandStates(context());
    expect(bandIds(states, 'read')).toEqual({
      panels: ['find', 'outline', 'pages'],
      document: ['compare', 'properties'],
      export: ['markdown', 'text', 'word', 'excel', 'pageImages', 'flows'],
      save: ['saveAs'],
    });
    expect(bandIds(states, 'annotate')).toEqual({
      panels: ['comments', 'find', 'outline', 'pages', 'forms', 'signatures'],
      markup: ['flatten', 'removeMarkup'],
      save: ['saveAs'],
    });
    expect(bandIds(states, 'edit')).toEqual({
      panels: ['find', 'pages', 'forms'],
      document: ['properties', 'findRedact', 'numbering', 'watermark', 'ocr'],
      save: ['saveAs', 'compress', 'password'],
    });
    expect(bandIds(commandStates(context({ hasFormFields: false })), 'edit').panels).toEqual(['find', 'pages']);
  });

  it('gives read no tools and the other modes their sections', () => {
    expect(railSections('read')).toEqual([]);
    expect(railSections('annotate').map((s) => [s.section, s.tools.map((t) => t.id)])).toEqual([
      ['Select', ['select', 'erase']],
      ['Mark up', ['highlight', 'underline', 'strikeOut', 'note']],
      ['Draw', ['ink', 'rectangle', 'ellipse']],
      ['Fill & sign', ['signature']],
    ]);
    expect(railSections('edit').map((s) => [s.section, s.tools.map((t) => t.id)])).toEqual([
      ['Select', ['select']],
      ['Edit content', ['editText', 'moveText', 'moveImage', 'redact']],
      ['Form fields', ['addTextField', 'addCheckbox']],
    ]);
  });
});

describe('the all-tools catalogue', () => {
  setLocale('en', { persist: false });
  const ids = (query: string, states?: CommandStates) =>
    catalogueGroups({ query, states, unavailable: UNAVAILABLE }).flatMap((group) => group.entries.map((e) => e.id));

  it('finds entries by every word of the query in labels, keywords and accessible labels', () => {
    expect(ids('cross')).toEqual(['strikeOut']);
    expect(ids('form sign')).toEqual(['fillSign']);
    expect(ids('sign')).toEqual(['signature', 'signatures', 'fillSign']);
    expect(ids('  EXPORT   word ')).toEqual(['word']);
    expect(ids('xyz')).toEqual([]);
  });

  it('groups tools before commands by category and leaves out print and hidden commands', () => {
    const groups = catalogueGroups({ unavailable: UNAVAILABLE });
    expect(groups.map((group) => group.group)).toEqual(['view', 'edit', 'annotate', 'forms', 'protect', 'convert']);
    const all = groups.flatMap((group) => group.entries.map((entry) => entry.id));
    expect(all).not.toContain('print');
    expect(all).toHaveLength(16 + COMMANDS.length - 1);
    expect(groups[0].entries.map((entry) => entry.id)).toEqual(['select', 'find', 'outline', 'pages', 'compare', 'properties', 'merge']);
    expect(ids('fill', commandStates(context({ hasFormFields: false })))).toEqual(['fillSign']);
  });

  it('notes the home mode of tools and panels that the current mode lacks', () => {
    expect(modeNote(findTool('highlight')!, 'edit')).toBe('Annotate');
    expect(modeNote(findTool('highlight')!, 'annotate')).toBeUndefined();
    expect(modeNote(COMMANDS.find((entry) => entry.id === 'compare')!, 'edit')).toBeUndefined();
    expect(modeNote(findTool('highlight')!, undefined)).toBeUndefined();
  });
});
