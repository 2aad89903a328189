#pragma once
// Catalog entries of every merge source that the merged catalog has to carry
// for the pages to keep working and looking as they did, although only the
// last source's catalog survives.

#include <optional>
#include <vector>

#include <pdfobj/graph.hpp>

namespace velmora_pages::detail {

// One source's catalog entries, renumbered into the merged document.
struct SourceCatalog {
  std::optional<pdfobj::Object> acroform;
  std::optional<pdfobj::Object> oc_properties;
  std::optional<pdfobj::Object> page_labels;
  // Where the source's pages start in the merged document, and how many there are.
  std::uint32_t first_page = 0;
  std::uint32_t page_count = 0;
};

// Joins the interactive forms: every source's fields in source order (a
// top-level name met before is renamed "name_2", "name_3", ...), default
// appearances, resources and calculation orders. Nothing changes when only
// the last source has fields.
void merge_forms(pdfobj::Graph& graph, pdfobj::Dictionary& catalog,
                 const std::vector<SourceCatalog>& sources);

// Joins the optional-content groups so that a layer hidden in its source
// stays hidden.
void merge_optional_content(pdfobj::Graph& graph, pdfobj::Dictionary& catalog,
                            const std::vector<SourceCatalog>& sources);

// Page labels per source, shifted to where its pages now start; a source
// without labels keeps plain page numbers counted from 1.
void merge_page_labels(pdfobj::Graph& graph, pdfobj::Dictionary& catalog,
                       const std::vector<SourceCatalog>& sources);

}  // namespace velmora_pages::detail
