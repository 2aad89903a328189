// A page's Annots array and the interactive form's Fields: the two lists that
// tie annotations and form fields to the document.

#include <algorithm>
#include <set>
#include <utility>

#include "internal.hpp"
#include "velmora_doc/document.hpp"
#include "velmora_doc/page_tree.hpp"

namespace velmora_doc {

using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Graph;
using pdfobj::Object;

namespace {

// Only an indirect reference can match. A dictionary written directly in the array has no id to
// compare, so the erases built on this test leave it in place.
bool refers_to(const Object& o, ObjectId id) { return o.is_ref() && o.as_ref() == id; }

// Keeps the order and any duplicates of the array, and skips direct elements because they have no
// id. The result can therefore be shorter than the array, and its positions need not match the
// array's.
void append_refs(const Array& a, std::vector<ObjectId>& out) {
  for (const Object& e : a)
    if (e.is_ref()) out.push_back(e.as_ref());
}

// Removes references to `ids` from holder[key]: from a direct array in place,
// or from the array object it refers to (stored back under its id). True when
// `holder` itself changed.
bool strip_references(Graph& graph, Dictionary& holder, std::string_view key, const std::set<ObjectId>& ids) {
  auto listed = [&ids](const Object& o) { return o.is_ref() && ids.contains(o.as_ref()); };
  Object* value = holder.get(key);
  if (!value) return false;
  // `direct` points into `holder`, so the erase changes the caller's dictionary itself. A true
  // result tells the caller to store that dictionary back.
  if (Array* direct = value->if_array()) return std::erase_if(*direct, listed) > 0;
  if (!value->is_ref()) return false;
  auto stored = graph.lookup(value->as_ref());
  if (!stored || !(*stored)->is_array()) return false;
  // The filtering runs on a copy that is stored under the same id, so whatever refers to this
  // array sees the shorter list. `holder` still carries the same reference, hence the false result
  // even when entries were removed.
  Array filtered = (*stored)->as_array();
  if (std::erase_if(filtered, listed) > 0) graph.insert(value->as_ref(), Object(std::move(filtered)));
  return false;
}

}  // namespace

// A page without Annots, or with a value that is neither an array nor a reference, gives an empty
// list. An unresolved page or array lookup is an error. With Annots [5 0 R, a direct dictionary, 7
// 0 R] the result is 5 and 7.
DocResult<std::vector<ObjectId>> Document::page_annotation_refs(std::uint32_t page) const {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto dict = dict_at(*id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  std::vector<ObjectId> refs;
  const Object* annots = (*dict)->get("Annots");
  if (!annots) return refs;
  if (const Array* direct = annots->if_array()) {
    append_refs(*direct, refs);
  } else if (annots->is_ref()) {
    auto stored = array_at(annots->as_ref());
    if (!stored) return std::unexpected(std::move(stored.error()));
    append_refs(**stored, refs);
  }
  return refs;
}

// Unlike page_annotation_refs, this also returns annotations written directly in the array, all as
// copies. A reference that does not lead to a dictionary is skipped instead of failing the call,
// so an index here cannot be used as an index into the array.
DocResult<std::vector<pdfobj::Dictionary>> Document::page_annotation_dictionaries(std::uint32_t page) const {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto dict = dict_at(*id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  std::vector<Dictionary> out;
  const Object* annots = (*dict)->get("Annots");
  const Array* entries = annots ? annots->if_array() : nullptr;
  if (annots && annots->is_ref()) {
    auto stored = array_at(annots->as_ref());
    if (!stored) return std::unexpected(std::move(stored.error()));
    entries = *stored;
  }
  if (!entries) return out;
  for (const Object& entry : *entries) {
    if (const Dictionary* direct = entry.if_dict()) {
      out.push_back(*direct);
    } else if (entry.is_ref()) {
      if (auto referred = dict_at(entry.as_ref())) out.push_back(**referred);
    }
  }
  return out;
}

// The new entry goes last. The annotation's id is neither looked up nor compared with the list, so
// a second call with the same id lists it twice.
DocResult<void> Document::append_annotation_ref(std::uint32_t page, ObjectId annotation) {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto dict = dict_copy(*id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  Object* annots = dict->get("Annots");
  if (annots && annots->is_ref()) {
    ObjectId array_id = annots->as_ref();
    auto stored = array_at(array_id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    // The list lives in its own object, so a longer copy replaces it under the same id. The page
    // dictionary keeps its reference and does not need storing.
    Array extended = **stored;
    extended.push_back(detail::ref(annotation));
    edited_graph_.insert(array_id, Object(std::move(extended)));
    return {};
  }
  if (annots && annots->is_array()) {
    // This edits the array inside the page copy, so nothing reaches the graph until that copy is
    // inserted below.
    annots->as_array().push_back(detail::ref(annotation));
  } else {
    dict->set("Annots", Object(Array{detail::ref(annotation)}));
  }
  edited_graph_.insert(*id, Object(std::move(*dict)));
  return {};
}

// Fails with annotation_not_on_page when the id is not listed, and in that case stores nothing. An
// absent Annots leaves `list` empty and ends the same way.
DocResult<void> Document::remove_annotation_ref(std::uint32_t page, ObjectId annotation) {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto dict = dict_copy(*id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  Object* annots = dict->get("Annots");
  std::optional<ObjectId> array_id;
  Array list;
  if (annots && annots->is_array()) {
    list = annots->as_array();
  } else if (annots && annots->is_ref()) {
    array_id = annots->as_ref();
    auto stored = array_at(*array_id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    list = **stored;
  }
  // Erases every occurrence of the id, so an annotation listed twice is gone after one call.
  if (std::erase_if(list, [annotation](const Object& o) { return refers_to(o, annotation); }) == 0) {
    return std::unexpected(DocError::annotation_not_on_page(annotation));
  }
  // The list goes back where it was read from: into its own object when Annots was a reference,
  // otherwise into the page. Removing the last entry leaves an empty array, not a missing key.
  if (array_id) {
    edited_graph_.insert(*array_id, Object(std::move(list)));
  } else {
    dict->set("Annots", Object(std::move(list)));
    edited_graph_.insert(*id, Object(std::move(*dict)));
  }
  return {};
}

// Gives callers a form that has an object id whichever way the catalog held it. An existing
// reference is returned without looking at its target; callers find out through dict_copy whether
// it is a dictionary.
DocResult<ObjectId> Document::find_or_create_acroform() {
  auto root = edited_graph_.trailer().get_ref("Root");
  if (!root) return std::unexpected(DocError::no_root_pages());
  auto cat = dict_copy(*root);
  if (!cat) return std::unexpected(std::move(cat.error()));
  const Object* form = cat->get("AcroForm");
  if (form && form->is_ref()) return form->as_ref();
  // A form written inside the catalog is copied out before the entry is overwritten, because
  // `form` points into `cat`. The copy becomes an object of its own and the catalog then refers to
  // it. A missing or unusable entry starts as an empty form.
  Dictionary moved = form && form->is_dict() ? form->as_dict() : Dictionary{};
  ObjectId id = add_object(Object(std::move(moved)));
  cat->set("AcroForm", detail::ref(id));
  edited_graph_.insert(*root, Object(std::move(*cat)));
  return id;
}

// Merges at the top level only: a key in `entries` replaces the form's value whole, so a passed
// Fields array takes the place of the old one. Keys not named in `entries` stay.
DocResult<ObjectId> Document::merge_acroform_entries(Dictionary entries) {
  auto form_id = find_or_create_acroform();
  if (!form_id) return form_id;
  auto form = dict_copy(*form_id);
  if (!form) return std::unexpected(std::move(form.error()));
  for (auto& [key, value] : entries) form->set(key, std::move(value));
  edited_graph_.insert(*form_id, Object(std::move(*form)));
  return *form_id;
}

// Makes `field` a top-level field, creating the form and its Fields array as needed. The id is not
// checked against the list, so the caller must not add a field twice.
DocResult<void> Document::ensure_acroform_and_append_field(ObjectId field) {
  auto form_id = find_or_create_acroform();
  if (!form_id) return std::unexpected(std::move(form_id.error()));
  auto form = dict_copy(*form_id);
  if (!form) return std::unexpected(std::move(form.error()));
  Object* fields = form->get("Fields");
  // With Fields in an object of its own, only that array is rewritten and the form dictionary
  // stays as it is.
  if (fields && fields->is_ref()) {
    ObjectId array_id = fields->as_ref();
    auto stored = array_at(array_id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    Array extended = **stored;
    extended.push_back(detail::ref(field));
    edited_graph_.insert(array_id, Object(std::move(extended)));
    return {};
  }
  if (fields && fields->is_array()) {
    fields->as_array().push_back(detail::ref(field));
  } else {
    form->set("Fields", Object(Array{detail::ref(field)}));
  }
  edited_graph_.insert(*form_id, Object(std::move(*form)));
  return {};
}

// Returns false, not an error, when there is no form, no Fields array or no such entry, and
// creates nothing in those cases. Only the top-level list is searched; a field below another one
// is found through its parent's Kids, which this does not touch.
DocResult<bool> Document::remove_acroform_field(ObjectId field) {
  auto root = edited_graph_.trailer().get_ref("Root");
  if (!root) return std::unexpected(DocError::no_root_pages());
  auto cat = dict_copy(*root);
  if (!cat) return std::unexpected(std::move(cat.error()));
  // The form dictionary is an object of its own or written inside the catalog.
  const Object* form_entry = cat->get("AcroForm");
  std::optional<ObjectId> form_id;
  Dictionary form;
  if (form_entry && form_entry->is_ref()) {
    form_id = form_entry->as_ref();
    auto stored = dict_copy(*form_id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    form = std::move(*stored);
  } else if (form_entry && form_entry->is_dict()) {
    form = form_entry->as_dict();
  } else {
    return false;
  }
  Object* fields = form.get("Fields");
  std::optional<ObjectId> array_id;
  Array list;
  if (fields && fields->is_array()) {
    list = fields->as_array();
  } else if (fields && fields->is_ref()) {
    array_id = fields->as_ref();
    auto stored = array_at(*array_id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    list = **stored;
  } else {
    return false;
  }
  if (std::erase_if(list, [field](const Object& o) { return refers_to(o, field); }) == 0) return false;
  // Writes back the innermost object that holds the list: the array's own object, else the form's
  // own object, else the catalog with the form inside it. `array_id` and `form_id` record which of
  // these applied while reading.
  if (array_id) {
    edited_graph_.insert(*array_id, Object(std::move(list)));
  } else if (form_id) {
    form.set("Fields", Object(std::move(list)));
    edited_graph_.insert(*form_id, Object(std::move(form)));
  } else {
    form.set("Fields", Object(std::move(list)));
    cat->set("AcroForm", Object(std::move(form)));
    edited_graph_.insert(*root, Object(std::move(*cat)));
  }
  return true;
}

// Drops just the catalog's entry; field and widget objects are not edited here. A missing Root or
// an unreadable catalog makes this a silent no-op, and an absent entry causes no write.
void Document::remove_acroform() {
  auto root = edited_graph_.trailer().get_ref("Root");
  if (!root) return;
  auto cat = dict_copy(*root);
  if (!cat) return;
  if (cat->remove("AcroForm")) edited_graph_.insert(*root, Object(std::move(*cat)));
}

// Narrows `annotations` down to widgets that no page lists any more, then takes these out of their
// parents' Kids and the form's Fields. A page being removed must already be out of the tree when
// this runs; otherwise its own Annots would protect all its widgets.
void Document::remove_page_widgets_from_form(const std::vector<ObjectId>& annotations) {
  std::set<ObjectId> widgets;
  for (ObjectId id : annotations) {
    auto annot = edited_graph_.lookup(id);
    if (annot && (*annot)->is_dict() && page_tree::is_widget((*annot)->as_dict())) widgets.insert(id);
  }
  if (widgets.empty()) return;
  // A widget still listed by a page in the tree (a page object listed twice,
  // say) keeps its field.
  for (ObjectId page : page_ids()) {
    auto dict = edited_graph_.lookup(page);
    if (!dict || !(*dict)->is_dict()) continue;
    const Object* annots = (*dict)->as_dict().get("Annots");
    if (!annots) continue;
    if (const Array* a = resolve(*annots).if_array()) {
      for (const Object& e : *a)
        if (e.is_ref()) widgets.erase(e.as_ref());
    }
  }
  if (widgets.empty()) return;
  std::set<ObjectId> parents;
  // The lookup needs no check: an id entered `widgets` only after it resolved to a dictionary, and
  // nothing has changed the graph since. Collecting parents in a set means siblings are stripped
  // together in one pass.
  for (ObjectId id : widgets) {
    if (auto parent = (*edited_graph_.lookup(id))->as_dict().get_ref("Parent")) parents.insert(*parent);
  }

  for (ObjectId parent : parents) {
    auto node = edited_graph_.lookup(parent);
    if (!node || !(*node)->is_dict()) continue;
    Dictionary copy = (*node)->as_dict();
    if (strip_references(edited_graph_, copy, "Kids", widgets))
      edited_graph_.insert(parent, Object(std::move(copy)));
  }

  auto root = edited_graph_.trailer().get_ref("Root");
  if (!root) return;
  auto cat = edited_graph_.lookup(*root);
  if (!cat || !(*cat)->is_dict()) return;
  const Object* form = (*cat)->as_dict().get("AcroForm");
  if (!form) return;
  if (form->is_ref()) {
    auto stored = edited_graph_.lookup(form->as_ref());
    if (!stored || !(*stored)->is_dict()) return;
    // Taken before strip_references and insert change the graph, since `form` points into it.
    ObjectId form_id = form->as_ref();
    Dictionary copy = (*stored)->as_dict();
    if (strip_references(edited_graph_, copy, "Fields", widgets)) {
      edited_graph_.insert(form_id, Object(std::move(copy)));
    }
  } else if (form->is_dict()) {
    // `direct` refers into `cat_copy`, so stripping it edits the catalog copy that is stored
    // afterwards. The AcroForm lookup cannot fail here, because the copy has the entry just
    // examined.
    Dictionary cat_copy = (*cat)->as_dict();
    Dictionary& direct = cat_copy.get("AcroForm")->as_dict();
    if (strip_references(edited_graph_, direct, "Fields", widgets)) {
      edited_graph_.insert(*root, Object(std::move(cat_copy)));
    }
  }
}

}  // namespace velmora_doc
