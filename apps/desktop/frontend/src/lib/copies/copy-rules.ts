// What the compress and password dialogs show: the image survey's summary,
// the result of a compression, and how strong a typed password is.
import { translate } from '../i18n/locale.svelte';
import { sizeText } from '../properties/property-rules';

export type CompressPreset = 'lossless' | 'balanced' | 'smallest';

export const PRESETS: readonly { id: CompressPreset; label: string; detail: string }[] = [
  {
    id: 'lossless',
    label: 'Lossless',
    detail: 'Rewrites the file without edit history or unused data. Every image keeps every pixel.',
  },
  {
    id: 'balanced',
    label: 'Balanced',
    detail:
      'Also reduces images to 150 dpi at the size they appear on the page, and stores photos as JPEG. Sharp on screen and in office printing.',
  },
  {
    id: 'smallest',
    label: 'Smallest',
    detail: 'Reduces images to 96 dpi and compresses photos harder. Fine on screen; softer when printed.',
  },
];

/** The answer of "image_survey_cmd". */
export interface ImageSurvey {
  images: number;
  adjustable: number;
  maxDpi: number | null;
  suggested: CompressPreset;
}

/** The answer of "compress_document_cmd". */
export interface CompressStats {
  beforeBytes: number;
  afterBytes: number;
  preset: CompressPreset;
  imagesReduced: number;
  imagesReencoded: number;
  reducedToDpi: number | null;
}

/** The choices of "encrypt_document_cmd". */
export interface EncryptChoices {
  userPassword: string;
  ownerPassword: string;
  allowPrint: boolean;
  allowModify: boolean;
  allowCopy: boolean;
  allowAnnotate: boolean;
}

/** The line above the presets; null while no survey is present. */
export function surveySummary(survey: ImageSurvey | null): string | null {
  if (!survey) return null;
  if (survey.images === 0) return translate('No images in this document. Lossless removes edit history and unused data.');
  if (survey.adjustable === 0) {
    return translate('{count} image(s), none in a format that can be reduced. Lossless is all that helps here.', {
      count: survey.images,
    });
  }
  return translate('{count} image(s); the sharpest is stored at {dpi} dpi for the size it is shown.', {
    count: survey.images,
    dpi: survey.maxDpi ?? 0,
  });
}

/** The toast after a compression. */
export function compressResultText(stats: CompressStats): string {
  let text = translate('Compressed copy saved: {before} → {after}', {
    before: sizeText(stats.beforeBytes),
    after: sizeText(stats.afterBytes),
  });
  const pct = stats.beforeBytes === 0 ? 0 : Math.round((1 - stats.afterBytes / stats.beforeBytes) * 100);
  if (stats.afterBytes > stats.beforeBytes) text += ' ' + translate('(larger than the original)');
  else if (pct > 0) text += ' ' + translate('({pct}% smaller)', { pct });
  if (stats.imagesReduced > 0 && stats.reducedToDpi !== null) {
    text += '. ' + translate('{count} image(s) reduced to {dpi} dpi.', { count: stats.imagesReduced, dpi: stats.reducedToDpi });
  } else if (stats.imagesReencoded > 0) {
    text += '. ' + translate('{count} image(s) re-encoded as JPEG at their existing resolution.', { count: stats.imagesReencoded });
  } else if (stats.preset !== 'lossless') {
    text += '. ' + translate('No images needed reducing.');
  }
  return text;
}

export type Strength = { tone: 'weak' | 'ok' | 'strong'; label: string };

/** How hard the password is to guess; none before one is typed. */
export function passwordStrength(password: string): Strength | null {
  if (password === '') return null;
  const classes = [/[a-z]/, /[A-Z]/, /[0-9]/, /[^a-zA-Z0-9]/].filter((pattern) => pattern.test(password)).length;
  const length = [...password].length;
  if (length < 8) return { tone: 'weak', label: 'Short — easy to guess' };
  if (length >= 12 && classes >= 3) return { tone: 'strong', label: 'Strong' };
  return { tone: 'ok', label: 'Reasonable' };
}

export function passwordsDiffer(password: string, confirmation: string): boolean {
  return confirmation !== '' && confirmation !== password;
}

export function canSaveProtected(busy: boolean, password: string, confirmation: string): boolean {
  return !busy && password !== '' && confirmation === password;
}
