// The handwriting fonts of typed signatures, served with the page.

export interface SignatureFont {
  id: string;
  label: string;
  file: string;
}

export const SIGNATURE_FONTS: readonly SignatureFont[] = [
  { id: 'dancing-script', label: 'Dancing Script', file: 'DancingScript-Regular.ttf' },
  { id: 'great-vibes', label: 'Great Vibes', file: 'GreatVibes-Regular.ttf' },
  { id: 'caveat', label: 'Caveat', file: 'Caveat-Regular.ttf' },
];

export const fontUrl = (font: SignatureFont) => `/fonts/signature/${font.file}`;
export const fontFamily = (font: SignatureFont) => `Velmora Signature ${font.id}`;
