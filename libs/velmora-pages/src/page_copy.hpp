#pragma once
// A second page object for a page that a new document holds twice: a page
// tree may list each page object only once.

#include <pdfobj/graph.hpp>

namespace velmora_pages::detail {

// Adds a copy of the page sharing its content and resources, with its own
// annotations pointing at it. Copied widgets join their field as further
// widgets; a widget that is its own field is copied as a bare widget, which
// looks the same but is no second field of that name. Returns the copy's id.
pdfobj::ObjectId copy_page(pdfobj::Graph& graph, pdfobj::ObjectId page);

}  // namespace velmora_pages::detail
