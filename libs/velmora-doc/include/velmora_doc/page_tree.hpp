#pragma once
// Page-tree helpers that need no document: Count bookkeeping, field and
// widget tests, and PDF text strings.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <pdfobj/graph.hpp>
#include <pdfobj/object.hpp>

namespace velmora_doc::page_tree {

// A Pages node on the way down to a page.
struct PagesNode {
  pdfobj::ObjectId id;
  const pdfobj::Dictionary* node;
};

// Told each page: its object, its dictionary and the Pages nodes above it,
// the root first.
using PageVisitor = std::function<void(pdfobj::ObjectId page, const pdfobj::Dictionary& dict,
                                       std::span<const PagesNode> ancestors)>;

// Visits the pages under the catalog's Pages reference, depth-first and left
// to right. A Pages node met again (Kids leading back to an ancestor) is not
// entered twice, nor one too deep; a page listed twice is two pages, as
// PDFium reads it. The walk ends after as many kids as the graph has objects.
void walk_pages(const pdfobj::Graph& graph, const PageVisitor& visit);

// Count + 1 (1 when absent or not an integer).
void increment_count(pdfobj::Dictionary& node);

// True for the keys a form field carries itself (T, V, FT, Ff, DA, ...).
bool is_field_key(std::string_view key);
// True when Subtype is the name Widget (not followed).
bool is_widget(const pdfobj::Dictionary& annotation);

// ASCII as a literal string, anything else as FE FF + UTF-16BE in hex form.
pdfobj::Object encode_text_string(std::string_view text);

}  // namespace velmora_doc::page_tree
