#include "page_list.hpp"

#include <map>

namespace velmora_pages::detail {
namespace {

// Nested Pages nodes the walk descends into.
constexpr std::size_t kMaxTreeDepth = 256;

}  // namespace

const Dictionary* dict_at(const Graph& graph, ObjectId id) {
  auto found = graph.lookup(id);
  return found ? (*found)->if_dict() : nullptr;
}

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
  const Dictionary* cat = catalog(graph);
  if (!cat) return list;
  auto root_id = cat->get_ref("Pages");
  if (!root_id) return list;
  const Dictionary* root = dict_at(graph, *root_id);
  if (!root) return list;

  using Inherited = std::array<std::optional<ObjectId>, kInheritable.size()>;
  auto own_entries = [](const Dictionary& node, ObjectId id, Inherited from) {
    for (std::size_t k = 0; k < kInheritable.size(); ++k)
      if (node.contains(kInheritable[k])) from[k] = id;
    return from;
  };

  struct Level {
    const pdfobj::Array* kids;
    std::size_t next;
    Inherited from;
  };
  const pdfobj::Array* top = array_of(graph, root->get("Kids"));
  if (!top) return list;
  std::vector<Level> open{{top, 0, own_entries(*root, *root_id, {})}};
  // The kid budget ends trees whose Kids lead back to an ancestor.
  std::size_t budget = graph.size();
  while (!open.empty()) {
    Level& level = open.back();
    if (level.next >= level.kids->size()) {
      open.pop_back();
      continue;
    }
    const Object& kid = (*level.kids)[level.next++];
    if (budget == 0) break;
    --budget;
    if (!kid.is_ref()) continue;
    const Dictionary* node = dict_at(graph, kid.as_ref());
    if (!node) continue;
    const std::string* type = node->get_name("Type");
    if (!type) continue;
    if (*type == "Page") {
      list.pages.push_back(kid.as_ref());
      Inherited from = level.from;
      for (std::size_t k = 0; k < kInheritable.size(); ++k)
        if (node->contains(kInheritable[k])) from[k].reset();
      list.inherited_from.push_back(from);
    } else if (*type == "Pages") {
      if (open.size() >= kMaxTreeDepth) continue;
      const pdfobj::Array* sub = array_of(graph, node->get("Kids"));
      if (!sub) continue;
      Inherited from = own_entries(*node, kid.as_ref(), level.from);
      open.push_back({sub, 0, from});
    }
  }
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
    Dictionary page = stored->as_dict();
    for (std::size_t k = 0; k < kInheritable.size(); ++k) {
      if (!from[k] || page.contains(kInheritable[k])) continue;
      const Dictionary* node = dict_at(graph, *from[k]);
      if (!node) continue;
      const Object* value = node->get(kInheritable[k]);
      if (!value) continue;
      if (kInheritable[k] == "Resources" && value->is_dict()) {
        auto [it, added] = shared_resources.try_emplace(*from[k]);
        if (added) it->second = graph.add(*value);
        page.set("Resources", Object(it->second));
      } else {
        page.set(kInheritable[k], *value);
      }
    }
    if (Object* again = graph.find_mut(list.pages[i])) *again = Object(std::move(page));
  }
}

}  // namespace velmora_pages::detail
