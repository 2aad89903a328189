/*
 * Duplicates a page object together with its annotations, while content and resources stay shared
 * through the copied entries. Ids are reserved before anything is copied, so that annotations can
 * point at the new page and at each other whatever their order. The finished page is inserted
 * last, and putting it into a page tree is left to the caller.
 */
#include "page_copy.hpp"

#include <map>

#include <velmora_doc/page_tree.hpp>

#include "page_list.hpp"

namespace velmora_pages::detail {
namespace {

using pdfobj::Array;

// Appends the widget to the field's Kids, so [7 8] with kid 12 becomes [7 8 12]; a missing Kids
// starts a new list. Nothing happens if the field is no dictionary.
void add_kid(Graph& graph, ObjectId field, ObjectId kid) {
  const Dictionary* d = dict_at(graph, field);
  if (!d) return;
  Dictionary changed = *d;
  const Object* kids = changed.get("Kids");
  Array list;
  if (const Array* existing = array_of(graph, kids)) list = *existing;
  list.push_back(Object(kid));
  // An array with its own object is replaced there and the field stays as it is. `kids` points
  // into the local copy, not into the graph.
  if (kids && kids->is_ref() && graph.contains(kids->as_ref())) {
    graph.insert(kids->as_ref(), Object(std::move(list)));
    return;
  }
  changed.set("Kids", Object(std::move(list)));
  graph.insert(field, Object(std::move(changed)));
}

Dictionary copied_annotation(Graph& graph, const Dictionary& annot, ObjectId copy_id, ObjectId new_page,
                             const std::map<ObjectId, ObjectId>& copies) {
  Dictionary out = annot;
  out.set("P", Object(new_page));
  out.remove("StructParent");
  const std::string* subtype = out.get_name("Subtype");
  const bool widget = subtype && *subtype == "Widget";
  // Popup and IRT lead to annotations of the same page, which have copies too.
  for (std::string_view key : {"Popup", "IRT"}) {
    // A target without a copy keeps its old reference.
    if (auto target = out.get_ref(key)) {
      auto it = copies.find(*target);
      if (it != copies.end()) out.set(key, Object(it->second));
    }
  }
  if (widget) {
    if (auto field = out.get_ref("Parent")) {
      add_kid(graph, *field, copy_id);
    } else {
      // With no Parent, the widget may be a field in itself, and a copy with those keys would be a
      // second field. Keys are gathered first, because removing them while iterating would disturb
      // the loop.
      std::vector<std::string> field_keys;
      for (const auto& [key, value] : out)
        if (velmora_doc::page_tree::is_field_key(key)) field_keys.push_back(key);
      for (const std::string& key : field_keys) out.remove(key);
    }
  } else if (auto parent = out.get_ref("Parent")) {
    // Outside widgets, Parent is what a popup uses to name the annotation it belongs to, so it
    // must move to that annotation's copy.
    auto it = copies.find(*parent);
    if (it != copies.end()) out.set("Parent", Object(it->second));
  }
  return out;
}

}  // namespace

ObjectId copy_page(Graph& graph, ObjectId page) {
  const ObjectId copy_id = graph.reserve();
  const Dictionary* original = dict_at(graph, page);
  // A page that cannot be found gives an empty dictionary, and the caller still gets a valid id.
  Dictionary copy = original ? *original : Dictionary{};
  // The copy is no part of the logical structure; its page-level key would
  // map it onto the original's elements.
  copy.remove("StructParents");

  if (const Array* annots = array_of(graph, copy.get("Annots"))) {
    // Copied because the array may live in the graph, which the loops below change.
    const Array elements = *annots;
    // Maps old annotation ids to new ones and is filled before the first copy, so a Popup or IRT
    // leading to a later element already finds its new id.
    std::map<ObjectId, ObjectId> copies;
    for (const Object& e : elements)
      if (e.is_ref() && !copies.contains(e.as_ref())) copies.emplace(e.as_ref(), graph.reserve());
    Array copied;
    for (const Object& e : elements) {
      const Dictionary* annot = dict_of(graph, &e);
      if (!annot) continue;
      if (e.is_ref()) {
        const ObjectId id = copies.at(e.as_ref());
        Dictionary c = copied_annotation(graph, Dictionary(*annot), id, copy_id, copies);
        graph.insert(id, Object(std::move(c)));
        copied.push_back(Object(id));
      } else {
        const ObjectId id = graph.reserve();
        copied.push_back(Object(copied_annotation(graph, Dictionary(*annot), id, copy_id, copies)));
      }
    }
    // The new array is stored directly in the copy, so an Annots array the original holds by
    // reference is not shared or changed.
    copy.set("Annots", Object(std::move(copied)));
  }
  graph.insert(copy_id, Object(std::move(copy)));
  return copy_id;
}

}  // namespace velmora_pages::detail
