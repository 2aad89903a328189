/*
 * Rewrites the annotations of a source's pages so that they no longer lean on document-wide
 * tables. Named destinations are looked up in a table built once from the graph, then replaced
 * annotation by annotation, either in the annotation itself or in the action object it refers to.
 * Structure keys are removed in place by a separate function that shares no state with the first.
 */
#include "merge_prepare.hpp"

#include <set>

#include "fields.hpp"
#include "trees.hpp"

namespace velmora_pages::detail {
namespace {

// A destination can be named by a name object or by a string; an array is already explicit and
// needs no lookup.
bool is_named(const Object& dest) { return dest.is_name() || dest.is_string(); }

// An action with its named GoTo destination made explicit; none when unchanged.
std::optional<Dictionary> resolved_action(const Graph& graph, const Dictionary& action,
                                          const NamedDestinations& names) {
  const std::string* kind = action.get_name("S");
  const Object* d = action.get("D");
  // Other kinds of action are left alone: the D of a GoToR, for instance, names a destination in
  // another file, which this document's names cannot resolve.
  if (!kind || *kind != "GoTo" || !d || !is_named(graph.resolve(*d))) return std::nullopt;
  auto dest = explicit_destination(graph, *d, names);
  if (!dest) return std::nullopt;
  Dictionary changed = action;
  changed.set("D", Object(std::move(*dest)));
  return changed;
}

// The annotation with its destination made explicit (an action held by
// reference is changed in its own object); none when it needs no change.
std::optional<Dictionary> resolved_annotation(Graph& graph, const Dictionary& annot,
                                              const NamedDestinations& names) {
  // A named Dest settles the matter, even if its name is unknown; the action is looked at only
  // when Dest is absent or already explicit.
  if (const Object* dest = annot.get("Dest"); dest && is_named(graph.resolve(*dest))) {
    auto explicit_dest = explicit_destination(graph, *dest, names);
    if (!explicit_dest) return std::nullopt;
    Dictionary changed = annot;
    changed.set("Dest", Object(std::move(*explicit_dest)));
    return changed;
  }
  const Object* a = annot.get("A");
  const Dictionary* action = dict_of(graph, a);
  if (!action) return std::nullopt;
  auto changed_action = resolved_action(graph, *action, names);
  if (!changed_action) return std::nullopt;
  // The annotation's own dictionary still holds the same reference, so the caller has nothing to
  // store. Another annotation sharing this action will find its destination explicit and leave it.
  if (a->is_ref()) {
    graph.insert(a->as_ref(), Object(std::move(*changed_action)));
    return std::nullopt;
  }
  Dictionary changed = annot;
  changed.set("A", Object(std::move(*changed_action)));
  return changed;
}

}  // namespace

void resolve_named_links(Graph& graph, const PageList& list) {
  const NamedDestinations names = NamedDestinations::of(graph);
  if (names.by_name.empty() && names.by_string.empty()) return;
  // Holds page and annotation ids together, which cannot collide because both number objects of
  // the same graph. A page listed twice or an annotation shared by pages is handled once.
  std::set<ObjectId> done;
  for (ObjectId page : list.pages) {
    if (!done.insert(page).second) continue;
    const Dictionary* page_dict = dict_at(graph, page);
    if (!page_dict) continue;
    const Object* entry = page_dict->get("Annots");
    const pdfobj::Array* annots = array_of(graph, entry);
    if (!annots) continue;
    pdfobj::Array changed_annots = *annots;
    bool direct_changed = false;
    for (Object& element : changed_annots) {
      if (element.is_ref()) {
        if (!done.insert(element.as_ref()).second) continue;
        const Dictionary* annot = dict_at(graph, element.as_ref());
        if (!annot) continue;
        // A copy is passed because resolved_annotation may insert into the graph, after which the
        // pointer from dict_at should not be relied on.
        if (auto changed = resolved_annotation(graph, Dictionary(*annot), names))
          graph.insert(element.as_ref(), Object(std::move(*changed)));
      } else if (Dictionary* annot = element.if_dict()) {
        if (auto changed = resolved_annotation(graph, *annot, names)) {
          *annot = std::move(*changed);
          direct_changed = true;
        }
      }
    }
    // Annotations held by reference were stored in their own objects above, so the array needs
    // writing back only when a direct one changed.
    if (!direct_changed) continue;
    if (entry->is_ref()) {
      graph.insert(entry->as_ref(), Object(std::move(changed_annots)));
    } else {
      Dictionary changed_page = *dict_at(graph, page);
      changed_page.set("Annots", Object(std::move(changed_annots)));
      graph.insert(page, Object(std::move(changed_page)));
    }
  }
}

// The page key is StructParents and the annotation key StructParent. Both are numbers looked up in
// the structure tree, so if kept they could match unrelated entries of another tree.
void drop_structure_keys(Graph& graph, const PageList& list) {
  for (ObjectId page : list.pages) {
    if (Object* stored = graph.find_mut(page); stored && stored->is_dict())
      stored->as_dict().remove("StructParents");
    for (ObjectId annot : annotation_refs(graph, page)) {
      Object* stored = graph.find_mut(annot);
      if (stored && stored->is_dict()) stored->as_dict().remove("StructParent");
    }
  }
}

}  // namespace velmora_pages::detail
