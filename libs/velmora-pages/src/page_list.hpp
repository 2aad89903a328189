#pragma once
// The page tree of a bare object graph, read the way the document model reads
// it, with where each page inherits its attributes from.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <pdfobj/graph.hpp>

namespace velmora_pages::detail {

using pdfobj::Dictionary;
using pdfobj::Graph;
using pdfobj::Object;
using pdfobj::ObjectId;

// The attributes a page takes from its ancestors when it lacks them.
inline constexpr std::array<std::string_view, 4> kInheritable = {"Resources", "MediaBox", "CropBox",
                                                                 "Rotate"};

struct PageList {
  // Page objects in page order (a page listed twice in the tree occurs twice).
  std::vector<ObjectId> pages;
  // Per page and inheritable key: the nearest ancestor holding the key when
  // the page itself does not.
  std::vector<std::array<std::optional<ObjectId>, kInheritable.size()>> inherited_from;
};

// The catalog dictionary the trailer's Root leads to, if any.
const Dictionary* catalog(const Graph& graph);

// The pages reachable from the catalog's Pages reference (empty when there is none).
PageList page_list(const Graph& graph);

// Copies onto every listed page the attributes it inherits, so that it keeps
// its size, rotation and resources under any parent. A resource dictionary
// held directly by an ancestor becomes one shared object first.
void push_down_inherited(Graph& graph, const PageList& list);

// The dictionary stored under `id` (bare references followed), if it is one.
const Dictionary* dict_at(const Graph& graph, ObjectId id);

// An array given directly or through one reference.
const pdfobj::Array* array_of(const Graph& graph, const Object* value);
// A dictionary given directly or through one reference.
const Dictionary* dict_of(const Graph& graph, const Object* value);

}  // namespace velmora_pages::detail
