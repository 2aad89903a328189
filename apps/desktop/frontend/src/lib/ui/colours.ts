// The colours of the markup and ink tools: two palettes, the colour a tool
// uses, and the hexadecimal form the swatches and the colour chooser show.

export type Colour = [number, number, number];

export interface Swatch {
  label: string;
  colour: Colour;
}

export const markupPalette: readonly Swatch[] = [
  { label: 'Yellow', colour: [1, 0.92, 0.23] },
  { label: 'Green', colour: [0.4, 0.84, 0.45] },
  { label: 'Blue', colour: [0.36, 0.66, 1] },
  { label: 'Pink', colour: [1, 0.5, 0.65] },
  { label: 'Orange', colour: [1, 0.65, 0.2] },
  { label: 'Red', colour: [0.96, 0.26, 0.21] },
  { label: 'Black', colour: [0, 0, 0] },
];

export const inkPalette: readonly Swatch[] = [
  { label: 'Black', colour: [0, 0, 0] },
  { label: 'Blue', colour: [0.08, 0.3, 0.8] },
  { label: 'Navy', colour: [0.05, 0.14, 0.42] },
  { label: 'Red', colour: [0.78, 0.1, 0.12] },
  { label: 'Green', colour: [0.05, 0.48, 0.24] },
];

/** The palette a tool picks from. */
export function paletteFor(tool: string): readonly Swatch[] {
  return tool === 'signature' ? inkPalette : markupPalette;
}

/** A tool's colour: the one picked for it, else the first of its palette. */
export function colourFor(picked: Readonly<Record<string, Colour>>, tool: string): Colour {
  return picked[tool] ?? paletteFor(tool)[0].colour;
}

/** "#rrggbb", each component clamped to 0..1. */
export function hexColour(colour: Colour): string {
  const pair = (c: number) =>
    Math.round(Math.min(1, Math.max(0, Number.isFinite(c) ? c : 0)) * 255)
      .toString(16)
      .padStart(2, '0');
  return `#${colour.map(pair).join('')}`;
}

/** The colour of a "#rrggbb" text, each pair divided by 255; null for anything else. */
export function parseHexColour(text: string): Colour | null {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text);
  if (!match) return null;
  return [parseInt(match[1], 16) / 255, parseInt(match[2], 16) / 255, parseInt(match[3], 16) / 255];
}
