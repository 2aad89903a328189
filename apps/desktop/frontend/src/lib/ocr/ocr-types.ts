// What the bridge needs of the in-page recognition, without loading it: the
// records live with the bridge, which sends them.
export type { OcrModule, OcrPageRecord, RecognisedWord } from '../bridge/types';
