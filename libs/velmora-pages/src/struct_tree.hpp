#pragma once
// Cutting a document's logical structure down to the pages it keeps.

#include <functional>
#include <set>

#include <pdfobj/graph.hpp>

namespace velmora_pages::detail {

// Drops every structure element whose content lies only on pages outside
// `kept_pages` or on objects `dropped_object` answers true for, and the parent-tree and ID-tree
// entries that lead to them. An element that lost part of its content also
// loses its replacement and alternate texts, which described what is gone.
// Returns the dropped elements; nothing that reaches them is left in the tree.
std::set<pdfobj::ObjectId> prune_structure_tree(pdfobj::Graph& graph,
                                                const std::set<pdfobj::ObjectId>& kept_pages,
                                                const std::function<bool(pdfobj::ObjectId)>& dropped_object);

}  // namespace velmora_pages::detail
