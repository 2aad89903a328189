/*
 * Looks up dictionaries and arrays in the graph and flattens the page tree into a list. Alongside
 * each page, the list notes which ancestor supplies each inheritable key the page lacks.
 * push_down_inherited later uses those notes to write the values into the pages, so that they no
 * longer depend on their ancestors; the noted ancestors must still be in the graph by then.
 */
#include "page_list.hpp"

#include <map>

#include <velmora_doc/page_tree.hpp>

namespace velmora_pages::detail {

const Dictionary* dict_at(const Graph& graph, ObjectId id) {
  auto found = graph.lookup(id);
  return found ? (*found)->if_dict() : nullptr;
}

// Follows a reference before testing the type, and passes null through, so the result of a failed
// lookup can be handed in directly.
const pdfobj::Array* array_of(const Graph& graph, const Object* value) {
  if (!value) return nullptr;
  return graph.resolve(*value).if_array();
}

const Dictionary* dict_of(const Graph& graph, const Object* value) {
  if (!value) return nullptr;
  return graph.resolve(*value).if_dict();
}

const Dictionary* catalog(const Graph& graph) { return dict_of(graph, graph.trailer().get("Root")); }

PageList page_list(const Graph& graph) {
  PageList list;
  velmora_doc::page_tree::walk_pages(graph, [&](ObjectId page, const Dictionary& dict,
                                                std::span<const velmora_doc::page_tree::PagesNode> above) {
    list.pages.push_back(page);
    // Per key, the nearest ancestor holding it, unless the page does.
    std::array<std::optional<ObjectId>, kInheritable.size()> from;
    for (std::size_t k = 0; k < kInheritable.size(); ++k) {
      if (dict.contains(kInheritable[k])) continue;
      // Walks the ancestors from the end of `above`, where the nearest one stands, because a
      // closer value overrides one further up.
      for (auto node = above.rbegin(); node != above.rend(); ++node) {
        if (node->node->contains(kInheritable[k])) {
          from[k] = node->id;
          break;
        }
      }
    }
    // Added for each page, even when nothing is inherited, so that an index into `pages` also fits
    // here.
    list.inherited_from.push_back(from);
  });
  return list;
}

void push_down_inherited(Graph& graph, const PageList& list) {
  // Ancestors whose direct resource dictionary has been made an object, so
  // every page below them shares that one object.
  std::map<ObjectId, ObjectId> shared_resources;
  for (std::size_t i = 0; i < list.pages.size(); ++i) {
    const auto& from = list.inherited_from[i];
    bool any = false;
    for (const auto& f : from) any = any || f.has_value();
    if (!any) continue;
    Object* stored = graph.find_mut(list.pages[i]);
    if (!stored || !stored->is_dict()) continue;
    // Edited as a copy, because graph.add below may invalidate `stored`; the page is looked up
    // again before the result is written.
    Dictionary page = stored->as_dict();
    for (std::size_t k = 0; k < kInheritable.size(); ++k) {
      // The page is tested again since it may have gained the key after the list was made, for
      // instance by being listed twice.
      if (!from[k] || page.contains(kInheritable[k])) continue;
      const Dictionary* node = dict_at(graph, *from[k]);
      if (!node) continue;
      const Object* value = node->get(kInheritable[k]);
      if (!value) continue;
      if (kInheritable[k] == "Resources" && value->is_dict()) {
        auto [it, added] = shared_resources.try_emplace(*from[k]);
        // Fifty pages below one node with direct resources cause a single new object, made for the
        // first page and referred to by the other forty-nine.
        if (added) it->second = graph.add(*value);
        page.set("Resources", Object(it->second));
      } else {
        // Other values are copied as they stand: a reference still leads to the same object, and a
        // direct value is repeated in each page.
        page.set(kInheritable[k], *value);
      }
    }
    if (Object* again = graph.find_mut(list.pages[i])) *again = Object(std::move(page));
  }
}

}  // namespace velmora_pages::detail
