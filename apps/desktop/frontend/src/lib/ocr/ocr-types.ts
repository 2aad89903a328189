// What the bridge needs of the in-page recognition, without loading it.
import type { PageBitmap } from '../bridge/types';

/** One recognised word, in pixels of the recognised bitmap from its top-left corner. */
export interface RecognisedWord {
  text: string;
  left: number;
  top: number;
  width: number;
  height: number;
  confidence: number;
  chars: { text: string; left: number; width: number }[];
}

export interface OcrModule {
  recognisePage: (bitmap: PageBitmap, lang?: string) => Promise<RecognisedWord[]>;
  ocrRenderWidth: (pageWidthPt: number) => number;
}

/** One page of the text-layer request; its keys are the back end's own. */
export interface OcrPageRecord {
  page_index: number;
  page_width_pt: number;
  page_height_pt: number;
  image_width_px: number;
  image_height_px: number;
  words: RecognisedWord[];
}
