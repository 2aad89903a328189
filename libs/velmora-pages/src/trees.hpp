#pragma once
// Name trees and number trees, flattened to their entries, and destinations
// followed to the page they show.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pdfobj/graph.hpp>

namespace velmora_pages::detail {

using pdfobj::Graph;
using pdfobj::Object;
using pdfobj::ObjectId;

// The entries of a name tree (key bytes, value as stored) in tree order;
// malformed nodes and cycles only cut it short.
std::vector<std::pair<std::string, Object>> name_tree_entries(const Graph& graph, const Object& root);
// The entries of a number tree in tree order.
std::vector<std::pair<pdfobj::Integer, Object>> number_tree_entries(const Graph& graph, const Object& root);

// A one-node name tree holding `entries`, sorted by key.
pdfobj::Dictionary flat_name_tree(std::vector<std::pair<std::string, Object>> entries);
// A one-node number tree holding `entries`, sorted by key.
pdfobj::Dictionary flat_number_tree(std::vector<std::pair<pdfobj::Integer, Object>> entries);

// The document's named destinations: the catalog's Dests dictionary (by name)
// and the Dests name tree of the catalog's Names (by string).
struct NamedDestinations {
  std::map<std::string, Object> by_name;
  std::map<std::string, Object> by_string;

  static NamedDestinations of(const Graph& graph);
  // The destination a name or string stands for.
  const Object* find(const Object& key) const;
};

// The explicit destination (an array) that a destination value comes to:
// followed through references, a dictionary's D and named destinations.
std::optional<pdfobj::Array> explicit_destination(const Graph& graph, const Object& dest,
                                                  const NamedDestinations& names);
// The page object an explicit destination shows, if it names one by reference.
std::optional<ObjectId> destination_page(const Graph& graph, const Object& dest,
                                         const NamedDestinations& names);

// Where an annotation or action leads inside the document: its Dest, or the D
// of a GoTo action (A of an annotation). None for anything else.
const Object* goto_destination(const Graph& graph, const pdfobj::Dictionary& holder);

}  // namespace velmora_pages::detail
