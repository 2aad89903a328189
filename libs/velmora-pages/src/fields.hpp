#pragma once
// Keeping only the form fields whose widgets stay in a document.

#include <set>

#include <pdfobj/graph.hpp>

namespace velmora_pages::detail {

// Prunes the form's Fields (and its calculation order) to the fields that
// have a widget on one of `kept_pages`; branches left without kids go too.
// Broken parts of the form are skipped, never reported.
void keep_only_fields_on_pages(pdfobj::Graph& graph, const std::vector<pdfobj::ObjectId>& kept_pages);

// The references in a page's Annots (direct or through one reference), in order.
std::vector<pdfobj::ObjectId> annotation_refs(const pdfobj::Graph& graph, pdfobj::ObjectId page);

}  // namespace velmora_pages::detail
