#pragma once
// What is done to one merge source, in its own numbering, before its objects
// join the others.

#include <pdfobj/graph.hpp>

#include "page_list.hpp"

namespace velmora_pages::detail {

// Replaces named destinations in the links and actions of the pages'
// annotations by the explicit destinations they stand for, since only one
// source's names survive a merge.
void resolve_named_links(Graph& graph, const PageList& list);

// Removes the pages' (and their annotations') keys into a structure tree
// that the merged document will not carry.
void drop_structure_keys(Graph& graph, const PageList& list);

}  // namespace velmora_pages::detail
