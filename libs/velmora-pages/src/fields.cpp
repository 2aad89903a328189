/*
 * Reduces a document's form to what the kept pages still show. The references in those pages'
 * Annots form the set of surviving widgets; the field tree is then pruned from its leaves upward,
 * and the nodes that survive decide which entries of the calculation order stay. That order of
 * steps matters, as each one reads the result of the one before. Each pruned array goes back where
 * it was found: in its own object, in the form dictionary, or through that into the catalog.
 */
#include "fields.hpp"

#include "page_list.hpp"

namespace velmora_pages::detail {
namespace {

using pdfobj::Array;

// Bounds the recursion, so Kids that lead back to an ancestor cannot loop for ever. Levels 0 to 32
// are read; anything deeper counts as having no kept fields.
constexpr int kMaxFieldLevel = 32;

struct FieldPruner {
  pdfobj::Graph& graph;
  const std::set<ObjectId>& kept_annotations;
  std::set<ObjectId> kept_nodes;

  // A node with Kids stays if at least one kid stays, one without only if it is itself a kept
  // annotation. With Kids [7 8] and only 7 on a kept page, the field stays with Kids [7].
  Array kept_fields(const Array& nodes, int level) {
    Array kept;
    if (level > kMaxFieldLevel) return kept;
    for (const Object& element : nodes) {
      if (!element.is_ref()) continue;
      const ObjectId id = element.as_ref();
      const Dictionary* node = dict_at(graph, id);
      if (!node) continue;
      const Array* kids = array_of(graph, node->get("Kids"));
      if (kids) {
        // The recursion inserts into the graph, so it walks a copy of the array, and the node is
        // looked up afresh afterwards.
        Array kept_kids = kept_fields(Array(*kids), level + 1);
        if (kept_kids.empty()) continue;
        Dictionary changed = *dict_at(graph, id);
        changed.set("Kids", Object(std::move(kept_kids)));
        graph.insert(id, Object(std::move(changed)));
      } else if (!kept_annotations.contains(id)) {
        continue;
      }
      kept_nodes.insert(id);
      kept.push_back(element);
    }
    return kept;
  }
};

// Where an array entry of the form dictionary lives, so it can be replaced.
struct ArraySlot {
  std::optional<ObjectId> array_object;  // the entry is a reference to this array
  const Array* array = nullptr;
};

// A missing entry, or one that is no array, gives a null array, which callers take as nothing to
// prune.
ArraySlot slot_of(const pdfobj::Graph& graph, const Dictionary& form, std::string_view key) {
  const Object* entry = form.get(key);
  if (!entry) return {};
  if (entry->is_ref()) {
    auto found = graph.lookup(entry->as_ref());
    if (!found || !(*found)->is_array()) return {};
    return {entry->as_ref(), &(*found)->as_array()};
  }
  return {std::nullopt, entry->if_array()};
}

}  // namespace

std::vector<ObjectId> annotation_refs(const pdfobj::Graph& graph, ObjectId page) {
  std::vector<ObjectId> refs;
  const Dictionary* d = dict_at(graph, page);
  if (!d) return refs;
  if (const Array* annots = array_of(graph, d->get("Annots"))) {
    for (const Object& a : *annots)
      if (a.is_ref()) refs.push_back(a.as_ref());
  }
  return refs;
}

void keep_only_fields_on_pages(pdfobj::Graph& graph, const std::vector<ObjectId>& kept_pages) {
  std::set<ObjectId> kept_annotations;
  for (ObjectId page : kept_pages)
    for (ObjectId a : annotation_refs(graph, page)) kept_annotations.insert(a);

  const Dictionary* cat = catalog(graph);
  if (!cat) return;
  const Object* form_entry = cat->get("AcroForm");
  if (!form_entry) return;
  std::optional<ObjectId> form_id;
  if (form_entry->is_ref()) form_id = form_entry->as_ref();
  const Dictionary* form = dict_of(graph, form_entry);
  if (!form) return;
  Dictionary changed_form = *form;

  ArraySlot fields = slot_of(graph, changed_form, "Fields");
  if (!fields.array) return;
  FieldPruner pruner{graph, kept_annotations, {}};
  Array kept = pruner.kept_fields(Array(*fields.array), 0);

  bool form_changed = false;
  // An array with its own object is replaced under the same id, so the form dictionary that refers
  // to it needs no change.
  if (fields.array_object) {
    graph.insert(*fields.array_object, Object(std::move(kept)));
  } else {
    changed_form.set("Fields", Object(std::move(kept)));
    form_changed = true;
  }

  // The calculation order would otherwise keep dropped fields, and their
  // values, in the file.
  ArraySlot order = slot_of(graph, changed_form, "CO");
  // A direct order array lies inside changed_form, so the filtered copy must be complete before
  // set replaces it.
  if (order.array) {
    Array kept_order;
    for (const Object& o : *order.array)
      if (o.is_ref() && pruner.kept_nodes.contains(o.as_ref())) kept_order.push_back(o);
    if (order.array_object) {
      graph.insert(*order.array_object, Object(std::move(kept_order)));
    } else {
      changed_form.set("CO", Object(std::move(kept_order)));
      form_changed = true;
    }
  }

  if (!form_changed) return;
  if (form_id) {
    graph.insert(*form_id, Object(std::move(changed_form)));
    return;
  }
  // A direct form dictionary lives in the catalog.
  const Object* root = graph.trailer().get("Root");
  // The catalog is fetched again, since the pruning above has inserted into the graph since it was
  // first read.
  if (!root || !root->is_ref()) return;
  const Dictionary* current = dict_at(graph, root->as_ref());
  if (!current) return;
  Dictionary changed_catalog = *current;
  changed_catalog.set("AcroForm", Object(std::move(changed_form)));
  graph.insert(root->as_ref(), Object(std::move(changed_catalog)));
}

}  // namespace velmora_pages::detail
