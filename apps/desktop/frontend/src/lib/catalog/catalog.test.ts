import { describe, expect, it } from 'vitest';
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

/** Every command's state as a fresh document shows it where printing is not available; `hidden` names the hidden ones. */
function statesWith(hidden: string[] = ['print']): CommandStates {
  return Object.fromEntries(COMMANDS.map((entry) => [entry.id, { run: () => {}, hidden: hidden.includes(entry.id) }]));
}

const bandIds = (states: CommandStates, mode: 'read' | 'annotate' | 'edit') =>
  Object.fromEntries(menuBands(mode, states).map((band) => [band.band, band.commands.map((entry) => entry.id)]));

describe('menus and rail', () => {
  it('lists each mode its bands in catalogue order', () => {
    const states = statesWith();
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
    expect(bandIds(statesWith(['print', 'forms']), 'edit').panels).toEqual(['find', 'pages']);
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
    expect(ids('fill', statesWith(['print', 'forms']))).toEqual(['fillSign']);
  });

  it('notes the home mode of tools and panels that the current mode lacks', () => {
    expect(modeNote(findTool('highlight')!, 'edit')).toBe('Annotate');
    expect(modeNote(findTool('highlight')!, 'annotate')).toBeUndefined();
    expect(modeNote(COMMANDS.find((entry) => entry.id === 'compare')!, 'edit')).toBeUndefined();
    expect(modeNote(findTool('highlight')!, undefined)).toBeUndefined();
  });
});
