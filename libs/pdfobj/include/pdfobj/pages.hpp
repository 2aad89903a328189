#pragma once
// The page tree as viewers read it.

#include <pdfobj/graph.hpp>

namespace pdfobj {

// Mends what PDFium reads past in a page tree, so that every page it would
// show is a typed page object reachable from the catalog: a trailer Root
// that names no catalog (the catalog found by its type, or a new one when
// only pages are left); a catalog or Pages root or Kids element written
// direct (moved into objects of their own); a Pages entry naming a page (a
// Pages node is put above it); nodes without a Type (one with Kids is a
// Pages node, any other a page); kids without a Parent; and a tree without
// a single page (every page object joins the root, in object order). When
// anything was mended the Count of every node is set to its pages. A sound
// tree is left as it is. True when the graph changed.
bool mend_page_tree(Graph& graph);

}  // namespace pdfobj
