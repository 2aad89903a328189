// The features of the editor, each handed the document context and the part of
// the back end it uses, and the rows they add to the feature table: each
// feature's catalogue entries with what it shows in the window and answers.
import { annotateView } from '../annotate/annotate-view';
import { AnnotationWork } from '../annotate/annotation-work.svelte';
import type { Backend } from '../bridge/backend';
import type { FeatureRow, Piece } from '../catalog/feature-table';
import { compareView } from '../compare/compare-view';
import { CompareWork } from '../compare/compare-work.svelte';
import { outlineView } from '../contents/outline-view';
import { OutlineWork } from '../contents/outline-work.svelte';
import CopyDialogs from '../copies/CopyDialogs.svelte';
import { CopyWork } from '../copies/copy-work.svelte';
import ExportDialogs from '../export/ExportDialogs.svelte';
import { ExportWork } from '../export/export-work.svelte';
import { findView } from '../find/find-view';
import { RedactWork } from '../find/redact-work.svelte';
import { SearchWork } from '../find/search-work.svelte';
import { FormWork } from '../forms/form-work.svelte';
import { formsView } from '../forms/forms-view';
import { OcrWork } from '../ocr/ocr-work.svelte';
import { PageWork } from '../pages/page-work.svelte';
import { pagesView } from '../pages/pages-view';
import { PrintWork } from '../print/print-work.svelte';
import { printView } from '../print/print-view';
import PropertiesPiece from '../properties/PropertiesPiece.svelte';
import { PropertyWork } from '../properties/property-work.svelte';
import { signView } from '../sign/sign-view';
import { SignatureWork } from '../sign/signature-work.svelte';
import StampDialogs from '../stamps/StampDialogs.svelte';
import { StampWork } from '../stamps/stamp-work.svelte';
import { TextEditWork } from '../textedit/text-edit-work.svelte';
import { textEditView } from '../textedit/text-edit-view';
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

type Views = { [K in keyof Features]?: (work: Features[K]) => Partial<FeatureRow> };

/** Pieces shown as they are, handed the feature's work and the context. */
function shows(context: DocumentContext, place: 'dialog', component: Piece['component']) {
  return (work: unknown): Partial<FeatureRow> => ({ pieces: { [place]: [{ component, props: { work, context } }] } });
}

export function featureRows(features: Features, context: DocumentContext): FeatureRow[] {
  const views: Views = {
    pages: (work) => pagesView(work, context),
    annotate: (work) => annotateView(work, context),
    stamps: shows(context, 'dialog', StampDialogs),
    properties: shows(context, 'dialog', PropertiesPiece),
    copies: shows(context, 'dialog', CopyDialogs),
    exports: shows(context, 'dialog', ExportDialogs),
    redact: (work) => findView(features.search, work),
    textEdit: textEditView,
    compare: (work) => compareView(work, context),
    forms: (work) => formsView(work, context),
    signing: signView,
    outline: (work) => outlineView(work, context),
    print: printView,
  };
  return (Object.keys(features) as (keyof Features)[]).map((name) => {
    const view = views[name] as ((work: unknown) => Partial<FeatureRow>) | undefined;
    return { ...features[name].row, ...view?.(features[name]) };
  });
}
