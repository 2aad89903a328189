// The shape of the front end's imports: no module of src/lib reaches itself
// again through its imports (type-only imports included), the editor is
// imported by the shell's own views only, and the folders stand in layers
// (shared pieces < bridge < document < features < shell): a module never
// imports one of a higher layer, so a feature is handed the document context
// and never reaches back into the editor or the shell.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { sourceFiles } from '../test/source-files';

const LIB = __dirname;
const EDITOR = join(LIB, 'shell', 'editor.svelte.ts');

/** The relative specifiers a file imports or re-exports, statically or dynamically. */
export function importedSpecifiers(text: string): string[] {
  const found: string[] = [];
  const patterns = [
    /\b(?:import|export)\s[^'";]*?\bfrom\s*['"]([^'"]+)['"]/g,
    /\bimport\s*['"]([^'"]+)['"]/g,
    /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
  ];
  for (const pattern of patterns) for (const match of text.matchAll(pattern)) found.push(match[1]);
  return found.filter((specifier) => specifier.startsWith('.'));
}

/** The file a relative specifier names: as written, or with the extension left off. */
function resolveImport(from: string, specifier: string): string | null {
  const base = resolve(dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, join(base, 'index.ts')]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

/** Each module of `files` with the modules of `files` it imports. */
function importGraph(files: readonly string[]): Map<string, string[]> {
  const known = new Set(files);
  return new Map(
    files.map((file) => [
      file,
      importedSpecifiers(readFileSync(file, 'utf8'))
        .map((specifier) => resolveImport(file, specifier))
        .filter((target): target is string => target !== null && known.has(target)),
    ]),
  );
}

/** The layer of each folder of src/lib, lowest first; a folder not named here is a feature. */
const LAYERS: readonly (readonly string[])[] = [
  ['ui', 'i18n', 'storage.ts'],
  ['bridge'],
  ['document', 'view', 'dialogs', 'catalog'],
  ['features'],
  ['shell', 'home'],
];
const FEATURES = LAYERS.findIndex((folders) => folders.includes('features'));

export function layerOf(path: string): number {
  const folder = path.split('/')[0];
  const layer = LAYERS.findIndex((folders) => folders.includes(folder));
  return layer >= 0 ? layer : FEATURES;
}

/** Imports accepted from a lower layer into a higher one: none today. */
const KNOWN_UPWARD = new Set<string>([]);

/** The imports of `graph` (as paths relative to src/lib) that reach a higher layer. */
export function upwardImports(graph: ReadonlyMap<string, readonly string[]>): string[] {
  return [...graph].flatMap(([file, targets]) =>
    targets.filter((target) => layerOf(target) > layerOf(file)).map((target) => `${file} → ${target}`),
  );
}

/** One circle through each group of modules that reach one another, as the modules along it. */
export function importCircles(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  const circles: string[][] = [];
  const done = new Set<string>();
  const onPath: string[] = [];
  const visit = (node: string) => {
    onPath.push(node);
    for (const next of graph.get(node) ?? []) {
      const at = onPath.indexOf(next);
      if (at >= 0) circles.push([...onPath.slice(at), next]);
      else if (!done.has(next)) visit(next);
    }
    onPath.pop();
    done.add(node);
  };
  for (const node of graph.keys()) if (!done.has(node)) visit(node);
  return circles;
}

describe('imports of src/lib', () => {
  const graph = importGraph(sourceFiles(LIB));
  const name = (file: string) => relative(LIB, file);

  it('form no circle', () => {
    expect(importCircles(graph).map((circle) => circle.map(name).join(' → '))).toEqual([]);
  });

  it('reach the editor from the shell views only', () => {
    const importers = [...graph].filter(([, targets]) => targets.includes(EDITOR)).map(([file]) => name(file));
    expect(importers.filter((file) => !file.startsWith('shell/'))).toEqual([]);
  });

  it('never reach a higher layer', () => {
    const relativeGraph = new Map([...graph].map(([file, targets]) => [name(file), targets.map(name)]));
    expect(upwardImports(relativeGraph).filter((edge) => !KNOWN_UPWARD.has(edge))).toEqual([]);
  });

  it('leave the features out of the shell view: it shows the rows of the feature table', () => {
    const shell = join(LIB, 'shell', 'EditorShell.svelte');
    expect((graph.get(shell) ?? []).map(name).filter((file) => layerOf(file) === FEATURES)).toEqual([]);
  });

  it('are all followed: a circle or an import of the editor cannot hide behind an unread specifier', () => {
    expect(graph.get(join(LIB, 'shell', 'EditorShell.svelte'))).toContain(EDITOR);
    expect(importedSpecifiers(`import type { A } from './a';\nexport { B } from "../b";\nimport './c.css';\nconst d = import('./d');`)).toEqual(
      ['./a', '../b', './c.css', './d'],
    );
    const circle = new Map([
      ['a', ['b']],
      ['b', ['c']],
      ['c', ['a']],
      ['d', ['a']],
    ]);
    expect(importCircles(circle)).toEqual([['a', 'b', 'c', 'a']]);
    const layered = new Map([
      ['document/desk.ts', ['bridge/backend.ts', 'pages/work.ts']],
      ['pages/work.ts', ['document/desk.ts', 'stamps/work.ts', 'shell/editor.ts']],
    ]);
    expect(upwardImports(layered)).toEqual(['document/desk.ts → pages/work.ts', 'pages/work.ts → shell/editor.ts']);
  });
});
