/*
 * Walks a tagged document's structure from the catalog's StructTreeRoot down through the K
 * entries, decides for each element it meets whether some content stays, and rewrites in the graph
 * those that lost kids. The decisions are recorded by object id and afterwards settle which
 * parent-tree and ID-tree entries survive, so the walk has to finish before those trees are
 * filtered. Elements that go are not erased from the graph here; their ids are handed back to the
 * caller.
 */
#include "struct_tree.hpp"

#include <map>
#include <optional>

#include "page_list.hpp"
#include "trees.hpp"

namespace velmora_pages::detail {
namespace {

using pdfobj::Array;

// Deeper trees than this are hostile; what lies below is dropped.
constexpr int kMaxStructDepth = 128;

// The recursion runs from prune_kids through keep_item and keep_element to prune_element_dict and
// back to prune_kids, handing down the page in force. The constructor arguments are held by
// reference and must outlive the pruner.
class StructPruner {
 public:
  StructPruner(Graph& graph, const std::set<ObjectId>& kept_pages,
               const std::function<bool(ObjectId)>& dropped_object)
      : graph_(graph), kept_pages_(kept_pages), dropped_object_(dropped_object) {}

  // The kept form of a list of kids (K), or none when nothing of it stays.
  std::optional<Object> prune_kids(const Object& kids, std::optional<ObjectId> page, int depth, bool& lost) {
    // A lone kid is wrapped in an array, so both forms of K go through one loop.
    Array items;
    if (const Array* a = kids.if_array()) {
      items = *a;
    } else {
      items.push_back(kids);
    }
    Array kept;
    for (const Object& item : items) {
      if (keep_item(item, page, depth)) {
        kept.push_back(item);
      } else {
        lost = true;
      }
    }
    // An empty array ends here too, so an element whose K holds no kids goes.
    if (kept.empty()) return std::nullopt;
    if (!lost) return kids;
    // A single survivor is stored without an array, as K may hold either: [a b] without b becomes
    // a.
    if (kept.size() == 1) return std::move(kept.front());
    return Object(std::move(kept));
  }

  // An id the walk never reached counts as not kept.
  bool kept_element(ObjectId id) const {
    auto it = decided_.find(id);
    return it != decided_.end() && it->second;
  }

  std::set<ObjectId> dropped_elements() const {
    std::set<ObjectId> out;
    for (const auto& [id, keep] : decided_)
      if (!keep) out.insert(id);
    return out;
  }

 private:
  // Content with no page named on it or above it counts as kept.
  bool page_kept(std::optional<ObjectId> page) const { return !page || kept_pages_.contains(*page); }

  static std::optional<ObjectId> page_of(const Dictionary& d, std::optional<ObjectId> inherited) {
    if (auto pg = d.get_ref("Pg")) return pg;
    return inherited;
  }

  bool keep_item(const Object& item, std::optional<ObjectId> page, int depth) {
    // A bare integer is a marked-content id, which has a meaning only on the page in force.
    if (item.is_int()) return page_kept(page);
    if (item.is_ref()) {
      const Dictionary* d = dict_at(graph_, item.as_ref());
      if (!d) return false;
      // Tested before the element path, so that a content reference stored as its own object never
      // enters `decided_`.
      if (is_content_reference(*d)) return keep_content_reference(*d, page);
      return keep_element(item.as_ref(), page, depth + 1);
    }
    if (const Dictionary* d = item.if_dict()) {
      if (is_content_reference(*d)) return keep_content_reference(*d, page);
      // A direct element is not allowed, and cannot be changed on its own: keep
      // it only when all of it stays.
      bool lost = false;
      // Pruning edits the dictionary it is given, so it works on a throwaway copy here.
      Dictionary copy = *d;
      return prune_element_dict(copy, page, depth + 1, lost) && !lost;
    }
    return false;
  }

  static bool is_content_reference(const Dictionary& d) {
    const std::string* type = d.get_name("Type");
    return type && (*type == "MCR" || *type == "OBJR");
  }

  // The reference's own Pg outranks the inherited page. An object reference must also pass the
  // test on its target, since a dropped annotation can sit on a kept page.
  bool keep_content_reference(const Dictionary& d, std::optional<ObjectId> page) {
    if (!page_kept(page_of(d, page))) return false;
    if (auto obj = d.get_ref("Obj"); obj && dropped_object_(*obj)) return false;
    return true;
  }

  bool keep_element(ObjectId id, std::optional<ObjectId> page, int depth) {
    // An element reached a second time gets its first answer, whatever page is in force there.
    if (auto it = decided_.find(id); it != decided_.end()) return it->second;
    decided_[id] = false;  // an element met again inside itself is not kept through that path
    if (depth > kMaxStructDepth) return false;
    const Dictionary* d = dict_at(graph_, id);
    if (!d) return false;
    // Pruning a copy leaves a dropped element's stored form as it was; only one that stays and
    // lost kids is written back.
    Dictionary copy = *d;
    bool lost = false;
    bool keep = prune_element_dict(copy, page, depth, lost);
    if (keep && lost) graph_.insert(id, Object(std::move(copy)));
    decided_[id] = keep;
    return keep;
  }

  // Prunes the element's kids in place; false when the element goes.
  bool prune_element_dict(Dictionary& element, std::optional<ObjectId> page, int depth, bool& lost) {
    page = page_of(element, page);
    const Object* kids = element.get("K");
    // Without kids the page alone decides.
    if (!kids) return page_kept(page);
    // A reference to an array of kids is read as that array; a reference to
    // one kid is that kid.
    const Object list = kids->is_ref() && graph_.resolve(*kids).is_array() ? graph_.resolve(*kids) : *kids;
    auto kept = prune_kids(list, page, depth, lost);
    if (!kept) return false;
    if (lost) {
      element.set("K", std::move(*kept));
      // With K [0 OBJR] and the object dropped, K becomes 0 and these texts go. E, the expansion
      // of an abbreviation, may also spell out what was removed.
      for (std::string_view key : {"ActualText", "Alt", "E"}) element.remove(key);
    }
    return true;
  }

  Graph& graph_;
  const std::set<ObjectId>& kept_pages_;
  const std::function<bool(ObjectId)>& dropped_object_;
  // Holds false while an element is being walked and its final answer afterwards.
  std::map<ObjectId, bool> decided_;
};

}  // namespace

std::set<ObjectId> prune_structure_tree(Graph& graph, const std::set<ObjectId>& kept_pages,
                                        const std::function<bool(ObjectId)>& dropped_object) {
  const Object* root_entry = graph.trailer().get("Root");
  if (!root_entry || !root_entry->is_ref()) return {};
  const ObjectId catalog_id = root_entry->as_ref();
  const Dictionary* cat = dict_at(graph, catalog_id);
  if (!cat) return {};
  const Object* tree_entry = cat->get("StructTreeRoot");
  if (!tree_entry) return {};
  // Remembers whether the tree root is an object of its own or sits directly in the catalog, which
  // decides where the result is written back.
  std::optional<ObjectId> tree_id;
  if (tree_entry->is_ref()) tree_id = tree_entry->as_ref();
  const Dictionary* tree = dict_of(graph, tree_entry);

  StructPruner pruner(graph, kept_pages, dropped_object);
  std::optional<Object> kept_kids;
  Dictionary changed;
  if (tree) {
    // Edits collect in this copy and reach the graph only at the end.
    changed = *tree;
    if (const Object* kids = changed.get("K")) {
      bool lost = false;
      Object k = graph.resolve(*kids).is_array() ? graph.resolve(*kids) : *kids;
      kept_kids = pruner.prune_kids(k, std::nullopt, 0, lost);
    }
  }

  // Looked up again by id, because the walk may have inserted objects since `cat` was taken.
  Dictionary changed_catalog = *dict_at(graph, catalog_id);
  // This also covers a root that is no dictionary or has no K.
  if (!kept_kids) {
    // Nothing of the structure belongs to the kept pages.
    changed_catalog.remove("StructTreeRoot");
    graph.insert(catalog_id, Object(std::move(changed_catalog)));
    return pruner.dropped_elements();
  }
  changed.set("K", std::move(*kept_kids));

  // An entry's value is an array of elements for a page's content, or one element for a single
  // object. Keys stay as they are, since pages and annotations refer to them by number.
  if (const Object* parent_tree = changed.get("ParentTree")) {
    std::vector<std::pair<pdfobj::Integer, Object>> kept;
    for (auto& [key, value] : number_tree_entries(graph, *parent_tree)) {
      const Object& v = graph.resolve(value);
      if (const Array* elements = v.if_array()) {
        Array mapped;
        bool any = false;
        for (const Object& e : *elements) {
          bool keep = e.is_ref() && pruner.kept_element(e.as_ref());
          any = any || keep;
          // A dropped element leaves a null, because positions in the array are marked-content
          // ids: [e1 e2 e3] without e2 must keep e3 at index 2.
          mapped.push_back(keep ? e : Object(pdfobj::Null{}));
        }
        if (any) kept.emplace_back(key, Object(std::move(mapped)));
      } else if (value.is_ref() && pruner.kept_element(value.as_ref())) {
        kept.emplace_back(key, value);
      }
    }
    changed.set("ParentTree", Object(flat_number_tree(std::move(kept))));
  }
  if (const Object* id_tree = changed.get("IDTree")) {
    std::vector<std::pair<std::string, Object>> kept;
    for (auto& [key, value] : name_tree_entries(graph, *id_tree))
      if (value.is_ref() && pruner.kept_element(value.as_ref())) kept.emplace_back(key, value);
    changed.set("IDTree", Object(flat_name_tree(std::move(kept))));
  }

  // A root with its own id is replaced under that id and the catalog stays untouched; a direct one
  // is stored through the catalog.
  if (tree_id) {
    graph.insert(*tree_id, Object(std::move(changed)));
  } else {
    changed_catalog.set("StructTreeRoot", Object(std::move(changed)));
    graph.insert(catalog_id, Object(std::move(changed_catalog)));
  }
  return pruner.dropped_elements();
}

}  // namespace velmora_pages::detail
