#pragma once
// Limits and small helpers shared by the document model's source files.

#include <pdfobj/limits.hpp>
#include <pdfobj/object.hpp>

namespace velmora_doc::detail {

// Nodes examined when walking up a Parent chain (the page and 63 ancestors),
// and ancestors changed above a parent by the Count walks.
inline constexpr int kMaxParentChain = 64;
// Nested Pages nodes the page-list walk descends into.
using pdfobj::kMaxTreeDepth;

inline pdfobj::Object ref(pdfobj::ObjectId id) { return pdfobj::Object(id); }

}  // namespace velmora_doc::detail
