/*
 * Turns the old page label ranges into new ones for a reordered or reduced selection of pages.
 * Each new page is traced to the range its old page lay in, and a new range begins wherever the
 * numbering does not simply run on. The catalog is rewritten only when it has at least one usable
 * range.
 */
#include "page_labels.hpp"

#include <algorithm>

#include "page_list.hpp"
#include "trees.hpp"

namespace velmora_pages::detail {

void relabel_pages(Graph& graph, ObjectId catalog_id, std::span<const std::uint32_t> old_indices) {
  const Dictionary* cat = dict_at(graph, catalog_id);
  const Object* labels = cat ? cat->get("PageLabels") : nullptr;
  if (!labels) return;
  auto ranges = number_tree_entries(graph, *labels);
  // The as_dict call below relies on this filter leaving only dictionaries.
  std::erase_if(ranges, [&](const auto& r) { return r.first < 0 || !graph.resolve(r.second).is_dict(); });
  if (ranges.empty()) return;
  // The binary search below needs ascending starts.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<std::pair<pdfobj::Integer, Object>> relabelled;
  // Neither start value can match: a range index is at least -1 and an old index at least 0, so
  // the first page always opens a range.
  std::ptrdiff_t previous_range = -2;
  std::int64_t previous_old = -2;
  for (std::size_t k = 0; k < old_indices.size(); ++k) {
    const std::int64_t old = old_indices[k];
    // The range the old page lay in: the last one starting at or before it.
    auto after = std::upper_bound(ranges.begin(), ranges.end(), old,
                                  [](std::int64_t i, const auto& r) { return i < r.first; });
    // With ranges starting at 0 and 4, old page 5 gives index 1 and old page 3 index 0. A page
    // before the first range gives -1 and gets plain decimal numbers.
    const std::ptrdiff_t range = (after - ranges.begin()) - 1;
    // A page that follows its old neighbour in the same range continues its numbering.
    if (range == previous_range && old == previous_old + 1) {
      previous_old = old;
      continue;
    }
    previous_range = range;
    previous_old = old;
    Dictionary label;
    std::int64_t first_number = 1;
    std::int64_t start = 0;
    if (range >= 0) {
      label = graph.resolve(ranges[static_cast<std::size_t>(range)].second).as_dict();
      const Object* st = label.get("St");
      if (st && graph.resolve(*st).is_int()) first_number = graph.resolve(*st).as_int();
      start = ranges[static_cast<std::size_t>(range)].first;
    } else {
      label.set("S", pdfobj::name("D"));
    }
    // In a range starting at page 4 with St 1, old page 6 showed 3, which is 1 + (6 - 4). Style
    // and prefix come along with the copied label.
    label.set("St", Object(first_number + (old - start)));
    relabelled.emplace_back(static_cast<pdfobj::Integer>(k), Object(std::move(label)));
  }
  Dictionary changed = *cat;
  changed.set("PageLabels", Object(flat_number_tree(std::move(relabelled))));
  graph.insert(catalog_id, Object(std::move(changed)));
}

}  // namespace velmora_pages::detail
