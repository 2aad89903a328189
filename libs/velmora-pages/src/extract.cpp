// Extraction and splitting: the kept pages become the direct kids of the root
// page-tree node, everything that only the other pages needed is cut loose,
// and the whole file is written anew.

#include "velmora_pages/extract.hpp"

#include <set>

#include <pdfobj/pages.hpp>
#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>

#include "detach.hpp"
#include "fields.hpp"
#include "page_copy.hpp"
#include "page_labels.hpp"
#include "page_list.hpp"

namespace velmora_pages {
namespace {

using detail::Dictionary;
using detail::Object;
using detail::ObjectId;

// The new document of the pages at `indices`, not yet pruned nor written.
PagesResult<pdfobj::Graph> part_graph(pdfobj::Graph graph, const detail::PageList& list,
                                      const detail::SourcePages& source,
                                      std::span<const std::uint32_t> indices) {
  if (indices.empty()) return std::unexpected(PagesError::no_pages_selected());
  const auto page_count = static_cast<std::uint32_t>(list.pages.size());
  for (std::uint32_t index : indices) {
    if (index >= page_count) return std::unexpected(PagesError::page_out_of_range(index, page_count));
  }

  const Object* root_entry = graph.trailer().get("Root");
  if (!root_entry || !root_entry->is_ref()) return std::unexpected(PagesError::no_root_pages());
  auto catalog = graph.lookup(root_entry->as_ref());
  if (!catalog) return std::unexpected(PagesError::load(catalog.error()));
  const Dictionary* cat = (*catalog)->if_dict();
  auto root_id = cat ? cat->get_ref("Pages") : std::nullopt;
  if (!root_id) return std::unexpected(PagesError::no_root_pages());
  const ObjectId catalog_id = root_entry->as_ref();

  // The pages leave their parents: what they inherited comes with them.
  detail::PageList moving;
  for (std::uint32_t index : indices) {
    moving.pages.push_back(list.pages[index]);
    moving.inherited_from.push_back(list.inherited_from[index]);
  }
  detail::push_down_inherited(graph, moving);
  // A page asked for again is written again, as a page object of its own.
  std::vector<ObjectId> kept;
  kept.reserve(indices.size());
  std::set<ObjectId> listed;
  for (ObjectId page : moving.pages)
    kept.push_back(listed.insert(page).second ? page : detail::copy_page(graph, page));
  for (ObjectId page : kept) {
    auto stored = graph.lookup(page);
    if (!stored) return std::unexpected(PagesError::load(stored.error()));
    if (!(*stored)->is_dict()) continue;
    Dictionary changed = (*stored)->as_dict();
    changed.set("Parent", Object(*root_id));
    graph.insert(page, Object(std::move(changed)));
  }
  auto root = graph.lookup(*root_id);
  if (!root) return std::unexpected(PagesError::load(root.error()));
  Dictionary root_node = (*root)->if_dict() ? (*root)->as_dict() : Dictionary{};
  pdfobj::Array kids;
  kids.reserve(kept.size());
  for (ObjectId page : kept) kids.push_back(Object(page));
  root_node.set("Kids", Object(std::move(kids)));
  root_node.set("Count", Object(static_cast<pdfobj::Integer>(kept.size())));
  graph.insert(*root_id, Object(std::move(root_node)));

  detail::keep_only_fields_on_pages(graph, kept);
  if (const Dictionary* current = detail::dict_at(graph, catalog_id)) {
    Dictionary changed = *current;
    if (changed.remove("Outlines")) graph.insert(catalog_id, Object(std::move(changed)));
  }
  detail::detach_dropped_pages(graph, source, kept);
  detail::relabel_pages(graph, catalog_id, indices);
  // Every kept page holds its own attributes now; the root's would only keep
  // what left-out pages needed (their XObjects, say) in the file.
  if (const Dictionary* node = detail::dict_at(graph, *root_id)) {
    Dictionary changed = *node;
    for (std::string_view key : detail::kInheritable) changed.remove(key);
    graph.insert(*root_id, Object(std::move(changed)));
  }
  return graph;
}

PagesResult<Bytes> written(pdfobj::Graph graph) {
  graph.prune();
  auto bytes = pdfobj::save_full(graph);
  if (!bytes) return std::unexpected(PagesError::write(bytes.error()));
  return std::move(*bytes);
}

}  // namespace

PagesResult<Bytes> extract_pages(std::span<const std::uint8_t> pdf, std::span<const std::uint32_t> indices) {
  if (indices.empty()) return std::unexpected(PagesError::no_pages_selected());
  auto graph = pdfobj::load(pdf);
  if (!graph) return std::unexpected(PagesError::load(graph.error()));
  pdfobj::mend_page_tree(*graph);  // the pages PDFium reads in a damaged tree
  const detail::PageList list = detail::page_list(*graph);
  const detail::SourcePages source(*graph, list.pages);
  auto part = part_graph(std::move(*graph), list, source, indices);
  if (!part) return std::unexpected(part.error());
  return written(std::move(*part));
}

PagesResult<std::vector<Bytes>> split(std::span<const std::uint8_t> pdf, const Plan& plan) {
  std::vector<Bytes> parts;
  parts.reserve(plan.size());
  std::optional<PagesError> failed;
  auto split = split_each(pdf, plan, [&](pdfobj::Graph part) {
    auto bytes = written(std::move(part));
    if (!bytes) {
      failed = bytes.error();
      return false;
    }
    parts.push_back(std::move(*bytes));
    return true;
  });
  if (!split) return std::unexpected(split.error());
  if (failed) return std::unexpected(*failed);
  return parts;
}

PagesResult<void> split_each(std::span<const std::uint8_t> pdf, const Plan& plan,
                             const std::function<bool(pdfobj::Graph part)>& take) {
  if (plan.empty()) return std::unexpected(PagesError::no_pages_selected());
  // Read once; each part starts from a graph that shares every object it holds until it changes one.
  auto graph = pdfobj::load(pdf);
  if (!graph) return std::unexpected(PagesError::load(graph.error()));
  pdfobj::mend_page_tree(*graph);  // the pages PDFium reads in a damaged tree
  const detail::PageList list = detail::page_list(*graph);
  const detail::SourcePages source(*graph, list.pages);
  // The catalog's page-tree root is always followed, whatever it names.
  std::optional<ObjectId> tree_root;
  if (const Dictionary* cat = detail::catalog(*graph)) tree_root = cat->get_ref("Pages");
  for (const Group& group : plan) {
    // A part starts from what it can reach without the pages it leaves out,
    // so that its cost follows its own pages, not the whole document's.
    std::set<ObjectId> kept;
    for (std::uint32_t index : group)
      if (index < list.pages.size()) kept.insert(list.pages[index]);
    pdfobj::Graph reachable = graph->reachable_without(
        [&](ObjectId id) { return id != tree_root && source.pages.contains(id) && !kept.contains(id); });
    auto part = part_graph(std::move(reachable), list, source, group);
    if (!part) return std::unexpected(part.error());
    if (!take(std::move(*part))) return {};
  }
  return {};
}

}  // namespace velmora_pages
