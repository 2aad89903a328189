// Page duplication: a copy of a page that can be edited without touching the
// source, with its own content streams, annotations, appearance streams and
// uniquely named form fields.

#include <fmt/format.h>
#include <pdfobj/reader.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "internal.hpp"
#include "velmora_doc/document.hpp"
#include "velmora_doc/page_tree.hpp"

namespace velmora_doc {

using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

// Arrays of content references nest only through hostile files; a cycle
// among them must end.
constexpr int kMaxContentNesting = 32;
// Field nodes at depth 0 to 64 are visited by field_names; anything deeper is skipped without an
// error.
constexpr int kMaxFieldDepth = 64;

// Entries that belong to the field, not to one widget. They come off a widget copy placed under a
// new field; left there, its own T would make it a separate named field, and the others would
// override what it inherits.
constexpr std::string_view kWidgetOnlyDrops[] = {"FT", "Ff", "V",  "DV", "Opt", "MaxLen",
                                                 "DA", "Q",  "DS", "T",  "Kids"};

// The widgets of the source page that share one field; each group becomes one new field. When
// `field` is itself the only widget, field and widget are one merged dictionary.
struct WidgetGroup {
  ObjectId field;
  std::vector<ObjectId> widgets;
};

}  // namespace

DocResult<Object> Document::copy_contents(const Object& contents) { return copy_contents_at(contents, 0); }

// Streams get new objects and arrays come back as direct arrays, including those that were behind
// a reference, so the copy shares no content object with the source. A stream listed twice yields
// two copies. `depth` grows with each array, and level 33 is refused.
DocResult<Object> Document::copy_contents_at(const Object& contents, int depth) {
  if (depth > kMaxContentNesting) {
    return std::unexpected(DocError::load(pdfobj::Error::limit("page contents nest too deeply")));
  }
  auto copy_array = [&](const Array& source) -> DocResult<Object> {
    Array copied;
    copied.reserve(source.size());
    for (const Object& e : source) {
      auto c = copy_contents_at(e, depth + 1);
      if (!c) return c;
      copied.push_back(std::move(*c));
    }
    return Object(std::move(copied));
  };
  if (const Array* direct = contents.if_array()) return copy_array(*direct);
  if (!contents.is_ref()) return contents;
  auto stored = object(contents.as_ref());
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Copied before anything is added: the pointer would not survive the graph changing.
  Object named = **stored;
  if (const Array* a = named.if_array()) return copy_array(*a);
  if (named.is_stream()) return detail::ref(add_object(std::move(named)));
  return named;
}

// Rebuilds AP so that each stream in it is the annotation's own. An absent AP, or one that is not
// a dictionary, leaves the annotation as it was.
void Document::copy_appearance(Dictionary& annotation) {
  const Object* entry = annotation.get("AP");
  if (!entry) return;
  const Dictionary* ap = resolve(*entry).if_dict();
  if (!ap) return;
  // Copied because add_object changes the graph that `ap` may point into. The state dictionaries
  // and the streams below are copied first for the same reason.
  Dictionary source = *ap;
  Dictionary copied;
  for (const auto& [key, value] : source) {
    const Object& followed = resolve(value);
    if (followed.is_stream()) {
      Object stream = followed;
      copied.set(key, detail::ref(add_object(std::move(stream))));
    } else if (const Dictionary* states = followed.if_dict()) {
      Dictionary states_copy = *states;
      Dictionary new_states;
      // A value can hold one appearance per state: an N entry with On and Off gets two new streams
      // under the same state names. A state that does not lead to a stream is carried over as it
      // is.
      for (const auto& [state, appearance] : states_copy) {
        const Object& stream = resolve(appearance);
        if (stream.is_stream()) {
          Object own = stream;
          new_states.set(state, detail::ref(add_object(std::move(own))));
        } else {
          new_states.set(state, appearance);
        }
      }
      copied.set(key, Object(std::move(new_states)));
    } else {
      copied.set(key, value);
    }
  }
  annotation.set("AP", Object(std::move(copied)));
}

// Climbs the Parent links collecting each T, then joins them from the top down. A node without T
// adds nothing: "street" under an unnamed node under "address" gives "address.street". The limit
// on steps ends a Parent cycle, and a field with no names gives an empty string.
std::string Document::field_full_name(ObjectId field) const {
  std::vector<std::string> names;
  ObjectId current = field;
  for (int visited = 1;; ++visited) {
    auto node = edited_graph_.lookup(current);
    if (!node || !(*node)->is_dict()) break;
    const Dictionary& d = (*node)->as_dict();
    const Object* t = d.get("T");
    if (t && t->is_string()) names.push_back(pdfobj::decode_text_string(t->as_string().bytes));
    auto parent = d.get_ref("Parent");
    if (!parent || visited >= detail::kMaxParentChain) break;
    current = *parent;
  }
  std::string full;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin()) full += '.';
    full += *it;
  }
  return full;
}

// Walks the form from Fields down through Kids and returns each visited node's full name. A widget
// without T yields its parent's name again, which the set absorbs. A missing or malformed form
// gives an empty set.
std::set<std::string> Document::field_names() const {
  std::set<std::string> names;
  const Dictionary* cat = catalog();
  if (!cat) return names;
  const Object* form_entry = cat->get("AcroForm");
  if (!form_entry) return names;
  const Dictionary* form = resolve(*form_entry).if_dict();
  if (!form) return names;
  const Object* fields_entry = form->get("Fields");
  if (!fields_entry) return names;
  const Array* fields = resolve(*fields_entry).if_array();
  if (!fields) return names;

  std::vector<std::pair<ObjectId, int>> stack;
  for (const Object& f : *fields)
    if (f.is_ref()) stack.emplace_back(f.as_ref(), 0);
  std::set<ObjectId> visited;
  while (!stack.empty()) {
    auto [id, depth] = stack.back();
    stack.pop_back();
    // The visited set ends cycles in Kids and keeps a node listed under two parents from being
    // walked twice.
    if (depth > kMaxFieldDepth || !visited.insert(id).second) continue;
    names.insert(field_full_name(id));
    auto node = edited_graph_.lookup(id);
    if (!node || !(*node)->is_dict()) continue;
    const Object* kids_entry = (*node)->as_dict().get("Kids");
    if (!kids_entry) continue;
    if (const Array* kids = resolve(*kids_entry).if_array()) {
      for (const Object& k : *kids)
        if (k.is_ref()) stack.emplace_back(k.as_ref(), depth + 1);
    }
  }
  return names;
}

DocResult<std::uint32_t> Document::duplicate_page(std::uint32_t page) {
  PageTreeChange change(*this);
  auto source_id = find_page(page);
  if (!source_id) return std::unexpected(std::move(source_id.error()));
  auto copy = dict_copy(*source_id);
  if (!copy) return std::unexpected(std::move(copy.error()));
  Dictionary& new_page = *copy;
  // Reserved up front because the annotation copies need the new page's id in P long before the
  // page itself is stored.
  const ObjectId new_id = edited_graph_.reserve();
  const Object new_ref = detail::ref(new_id);

  if (const Object* contents = new_page.get("Contents")) {
    Object source_contents = *contents;
    auto copied = copy_contents(source_contents);
    if (!copied) return std::unexpected(std::move(copied.error()));
    new_page.set("Contents", std::move(*copied));
  }
  // StructParents is a key into the document's structure tree and B lists article beads. Kept,
  // both would tie the copy to entries that describe the source page.
  new_page.remove("StructParents");
  new_page.remove("B");

  auto annots = page_annotation_refs(page);
  if (!annots) return std::unexpected(std::move(annots.error()));
  std::map<ObjectId, ObjectId> copies;
  // All ids are reserved before any annotation is copied, so a Popup or IRT link can be redirected
  // to one that comes later in the list.
  for (ObjectId a : *annots) copies[a] = edited_graph_.reserve();

  std::vector<WidgetGroup> groups;
  for (ObjectId a : *annots) {
    auto stored = edited_graph_.lookup(a);
    if (!stored || !(*stored)->is_dict()) {
      // An entry that is not a dictionary loses its mapping, which keeps it out of the new Annots.
      copies.erase(a);
      continue;
    }
    Dictionary annot = (*stored)->as_dict();
    if (page_tree::is_widget(annot)) {
      ObjectId field = a;
      // A widget without its own T belongs to the field its Parent names. One with T, or without a
      // usable Parent, counts as a field itself.
      if (!annot.contains("T")) {
        if (auto parent = annot.get_ref("Parent")) {
          auto parent_obj = edited_graph_.lookup(*parent);
          if (parent_obj && (*parent_obj)->is_dict()) field = *parent;
        }
      }
      auto group = std::find_if(groups.begin(), groups.end(),
                                [field](const WidgetGroup& g) { return g.field == field; });
      if (group == groups.end()) {
        groups.push_back({field, {a}});
      } else {
        group->widgets.push_back(a);
      }
    }
    annot.set("P", new_ref);
    annot.remove("StructParent");
    // Only links to annotations copied from this page are redirected. Any other target, such as a
    // parent field that is not an annotation here, stays the same.
    for (std::string_view key : {"Popup", "IRT", "Parent"}) {
      auto target = annot.get_ref(key);
      if (!target) continue;
      auto mapped = copies.find(*target);
      if (mapped != copies.end()) annot.set(key, detail::ref(mapped->second));
    }
    copy_appearance(annot);
    // Widgets are stored again under the same id when their group is handled below.
    edited_graph_.insert(copies.at(a), Object(std::move(annot)));
  }

  // Collected once, then extended with each name handed out, so two fields copied in this call
  // cannot get the same one.
  std::set<std::string> names = field_names();
  for (const WidgetGroup& group : groups) {
    auto field_dict = dict_at(group.field);
    if (!field_dict) return std::unexpected(std::move(field_dict.error()));
    const Dictionary field = **field_dict;
    const auto field_parent = field.get_ref("Parent");
    std::string prefix;
    if (field_parent) {
      std::string parent_name = field_full_name(*field_parent);
      if (!parent_name.empty()) prefix = parent_name + ".";
    }
    const Object* t = field.get("T");
    std::string base = t && t->is_string() ? pdfobj::decode_text_string(t->as_string().bytes) : "field";
    std::string partial;
    // Insertion succeeds only for an unused full name, so the loop stops at the first free number:
    // "name" becomes "name_2", or "name_3" if that is taken. Duplicating the copy gives
    // "name_2_2".
    for (std::uint64_t n = 2;; ++n) {
      partial = fmt::format("{}_{}", base, n);
      if (names.insert(prefix + partial).second) break;
    }

    ObjectId new_field;
    if (group.widgets.size() == 1 && group.widgets.front() == group.field) {
      // A field merged with its widget: the copy is both.
      Dictionary merged = field;
      merged.set("T", page_tree::encode_text_string(partial));
      merged.set("P", new_ref);
      merged.remove("StructParent");
      copy_appearance(merged);
      new_field = copies.at(group.field);
      edited_graph_.insert(new_field, Object(std::move(merged)));
    } else {
      // A field apart from its widgets gets a new dictionary with its field entries only. Kids is
      // built from this page's widgets alone, so a field with widgets on several pages is not
      // copied for the others.
      new_field = edited_graph_.reserve();
      Dictionary fresh;
      for (const auto& [key, value] : field)
        if (page_tree::is_field_key(key)) fresh.append_new(key, value);
      fresh.set("T", page_tree::encode_text_string(partial));
      fresh.remove("Kids");
      Array kids;
      for (ObjectId w : group.widgets) {
        auto widget_dict = dict_at(w);
        if (!widget_dict) return std::unexpected(std::move(widget_dict.error()));
        Dictionary widget = **widget_dict;
        for (std::string_view key : kWidgetOnlyDrops) widget.remove(key);
        widget.set("Parent", detail::ref(new_field));
        widget.set("P", new_ref);
        widget.remove("StructParent");
        copy_appearance(widget);
        edited_graph_.insert(copies.at(w), Object(std::move(widget)));
        kids.push_back(detail::ref(copies.at(w)));
      }
      fresh.set("Kids", Object(std::move(kids)));
      if (field_parent) fresh.set("Parent", detail::ref(*field_parent));
      edited_graph_.insert(new_field, Object(std::move(fresh)));
    }

    // The new field is registered beside its source: in the same parent's Kids, or in the form's
    // Fields when there is no parent.
    if (field_parent) {
      // Read afresh for each group, so siblings added by an earlier group stay in the list. Kids
      // held in a separate object are written back as a direct array in the parent.
      auto parent = dict_copy(*field_parent);
      if (!parent) return std::unexpected(std::move(parent.error()));
      Array kids;
      const Object* kids_entry = parent->get("Kids");
      if (kids_entry && kids_entry->is_array()) {
        kids = kids_entry->as_array();
      } else if (kids_entry && kids_entry->is_ref()) {
        auto stored = array_at(kids_entry->as_ref());
        if (!stored) return std::unexpected(std::move(stored.error()));
        kids = **stored;
      }
      kids.push_back(detail::ref(new_field));
      parent->set("Kids", Object(std::move(kids)));
      edited_graph_.insert(*field_parent, Object(std::move(*parent)));
    } else {
      auto appended = ensure_acroform_and_append_field(new_field);
      if (!appended) return std::unexpected(std::move(appended.error()));
    }
  }

  Array new_annots;
  for (ObjectId a : *annots) {
    auto mapped = copies.find(a);
    if (mapped != copies.end()) new_annots.push_back(detail::ref(mapped->second));
  }
  if (new_annots.empty()) {
    // The copied dictionary still holds the source's Annots, so it must be removed here, or the
    // new page would list the source's annotations.
    new_page.remove("Annots");
  } else {
    new_page.set("Annots", Object(std::move(new_annots)));
  }
  // The page is stored before it is linked, so the tree does not refer to an empty id. The result
  // is the copy's zero-based index: duplicating page 0 returns 1.
  edited_graph_.insert(new_id, Object(std::move(new_page)));
  auto linked = link_page_beside(*source_id, new_id, true);
  if (!linked) return std::unexpected(std::move(linked.error()));
  return page + 1;
}

}  // namespace velmora_doc
