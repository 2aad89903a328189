#pragma once
// Page labels of a document whose pages were picked from another.

#include <cstdint>
#include <span>

#include <pdfobj/graph.hpp>

namespace velmora_pages::detail {

// Rewrites the catalog's PageLabels so that new page k shows the label the
// old page `old_indices[k]` showed.
void relabel_pages(pdfobj::Graph& graph, pdfobj::ObjectId catalog_id,
                   std::span<const std::uint32_t> old_indices);

}  // namespace velmora_pages::detail
