// The features of the editor, each handed the document context and the part of
// the back end it uses, and the rows they add to the feature table.
import { AnnotationWork } from '../annotate/annotation-work.svelte';
import type { Backend } from '../bridge/backend';
import type { FeatureRow } from '../catalog/feature-table';
import { CompareWork } from '../compare/compare-work.svelte';
import { OutlineWork } from '../contents/outline-work.svelte';
import { CopyWork } from '../copies/copy-work.svelte';
import { ExportWork } from '../export/export-work.svelte';
import { RedactWork } from '../find/redact-work.svelte';
import { SearchWork } from '../find/search-work.svelte';
import { FormWork } from '../forms/form-work.svelte';
import { OcrWork } from '../ocr/ocr-work.svelte';
import { PageWork } from '../pages/page-work.svelte';
import { PrintWork } from '../print/print-work.svelte';
import { PropertyWork } from '../properties/property-work.svelte';
import { SignatureWork } from '../sign/signature-work.svelte';
import { StampWork } from '../stamps/stamp-work.svelte';
import { TextEditWork } from '../textedit/text-edit-work.svelte';
import type { DocumentContext } from '../document/context';

export function buildFeatures(context: DocumentContext, backend: Backend) {
  const annotate = new AnnotationWork(context, backend);
  // The find bar and find-and-redact share a place: opening one closes the other.
  const search: SearchWork = new SearchWork(context, backend, () => redact.close());
  const redact: RedactWork = new RedactWork(context, backend, () => search.close());
  return {
    /** Page operations: the pages panel, the crop tool and splitting. */
    pages: new PageWork(context, backend),
    /** Annotations, text selection and the tools' colours. */
    annotate,
    /** Page numbers and watermarks. */
    stamps: new StampWork(context, backend),
    /** The document's properties. */
    properties: new PropertyWork(context, backend),
    /** Compressed and password-protected copies. */
    copies: new CopyWork(context, backend),
    /** The exports of the current document and PDF from pictures. */
    exports: new ExportWork(context, backend),
    /** The find bar and its hits. */
    search,
    /** Find and redact, and the redact tool. */
    redact,
    /** Editing and moving the page's own text and images. */
    textEdit: new TextEditWork(context, backend),
    /** Recognising the text of scanned pages. */
    ocr: new OcrWork(context, backend),
    /** Comparison of the current file with another and its results panel. */
    compare: new CompareWork(context, backend),
    /** Form fields: filling, the form tools, the picked field, flattening. */
    forms: new FormWork(context, backend, () => annotate.list),
    /** Saved signatures, the signature tool and the document's digital signatures. */
    signing: new SignatureWork(context, backend, annotate),
    /** The document's bookmarks. */
    outline: new OutlineWork(context, backend),
    /** Printing, where this build can print. */
    print: new PrintWork(context, backend),
  };
}

export type Features = ReturnType<typeof buildFeatures>;

export function featureRows(features: Features): FeatureRow[] {
  return Object.values(features).map((feature) => feature.row);
}
