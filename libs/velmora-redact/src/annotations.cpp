// Annotations over a redaction area: their appearance and their text (a
// widget's field value among it) lie outside the page's content, so they go
// with the area.

#include <velmora_redact/page.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace velmora_redact::page {
namespace {

using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;
using pdfobj::ObjectId;

RedactError doc_error(velmora_doc::DocError e) { return RedactError::from_doc(std::move(e)); }

// The rectangle as viewers read it: the array may be an object of its own,
// and numbers past the fourth are ignored. None when it cannot be read.
std::optional<Rect> annotation_rect(const velmora_doc::Document& doc, const Dictionary& annotation) {
  const Object* entry = annotation.get("Rect");
  const Array* list = entry ? doc.resolve(*entry).if_array() : nullptr;
  if (!list || list->size() < 4) return std::nullopt;
  std::array<double, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) {
    const Object& n = doc.resolve((*list)[i]);
    if (!n.is_number() || !std::isfinite(number(n))) return std::nullopt;
    v[i] = number(n);
  }
  return Rect::from_corners(v[0], v[1], v[2], v[3]);
}

bool points_into(const Dictionary& annotation, std::string_view key, const std::set<ObjectId>& removed) {
  auto target = annotation.get_ref(key);
  return target && removed.contains(*target);
}

bool form_held_in_catalog(const velmora_doc::Document& doc) {
  const auto root = doc.edited_graph().trailer().get_ref("Root");
  auto catalog = root ? doc.dictionary(*root) : velmora_doc::DocResult<const Dictionary*>(nullptr);
  return catalog && *catalog && (*catalog)->get_dict("AcroForm");
}

// Takes `id` out of its parent's Kids, or out of the form's Fields when it has
// no parent; a parent left without kids goes the same way.
RedactResult<void> remove_field_node(velmora_doc::Document& doc, ObjectId id, int depth) {
  auto node = doc.dictionary(id);
  if (!node || depth > 64) return {};
  const auto parent = (*node)->get_ref("Parent");
  if (!parent) {
    // The form's fields are edited in a form dictionary of its own object.
    if (form_held_in_catalog(doc))
      if (auto moved = doc.find_or_create_acroform(); !moved)
        return std::unexpected(doc_error(std::move(moved.error())));
    if (auto gone = doc.remove_acroform_field(id); !gone)
      return std::unexpected(doc_error(std::move(gone.error())));
    return {};
  }
  auto parent_dict = doc.dictionary(*parent);
  if (!parent_dict) return {};
  Dictionary copy = **parent_dict;
  Object* kids = copy.get("Kids");
  if (!kids) return {};
  Array list;
  std::optional<ObjectId> kids_id;
  if (kids->is_ref()) {
    auto stored = doc.array_at(kids->as_ref());
    if (!stored) return {};
    kids_id = kids->as_ref();
    list = **stored;
  } else if (kids->is_array()) {
    list = kids->as_array();
  } else {
    return {};
  }
  std::erase_if(list, [id](const Object& o) { return o.is_ref() && o.as_ref() == id; });
  const bool empty = list.empty();
  if (kids_id) {
    doc.replace_object(*kids_id, Object(std::move(list)));
  } else {
    *kids = Object(std::move(list));
    doc.replace_object(*parent, Object(std::move(copy)));
  }
  if (empty) return remove_field_node(doc, *parent, depth + 1);
  return {};
}

// The field's type, which a field may take from its ancestors.
const std::string* field_type(const velmora_doc::Document& doc, const Dictionary& field) {
  const Dictionary* node = &field;
  for (int depth = 0; node && depth < 64; ++depth) {
    if (const std::string* type = node->get_name("FT")) return type;
    const Object* parent = node->get("Parent");
    node = parent ? doc.resolve(*parent).if_dict() : nullptr;
  }
  return nullptr;
}

// The text or choice a removed widget showed leaves its field, and with it
// every other widget's appearance of it, which would still show it.
void clear_shown_value(velmora_doc::Document& doc, ObjectId widget) {
  auto dict = doc.dictionary(widget);
  if (!dict) return;
  // A widget without a name of its own is one of its parent field's.
  std::optional<ObjectId> field = widget;
  if (!(*dict)->contains("T")) field = (*dict)->get_ref("Parent");
  auto field_dict = field ? doc.dictionary(*field) : velmora_doc::DocResult<const Dictionary*>(nullptr);
  if (!field_dict || !*field_dict) return;
  const std::string* type = field_type(doc, **field_dict);
  if (!type || (*type != "Tx" && *type != "Ch")) return;
  Dictionary copy = **field_dict;
  const Object* value = copy.get("V");
  const Object* default_value = copy.get("DV");
  if (value && default_value && *value == *default_value) copy.remove("DV");
  copy.remove("V");
  copy.remove("RV");
  // The other widgets: the field's kids that are not fields themselves.
  std::vector<ObjectId> others;
  if (const Object* kids = copy.get("Kids"))
    if (const Array* list = doc.resolve(*kids).if_array())
      for (const Object& kid : *list)
        if (kid.is_ref() && kid.as_ref() != widget) others.push_back(kid.as_ref());
  doc.replace_object(*field, Object(std::move(copy)));
  for (ObjectId other : others) {
    auto other_dict = doc.dictionary(other);
    if (!other_dict || (*other_dict)->contains("T") || !(*other_dict)->contains("AP")) continue;
    Dictionary without = **other_dict;
    without.remove("AP");
    doc.replace_object(other, Object(std::move(without)));
  }
}

}  // namespace

RedactResult<std::size_t> remove_annotations_over(velmora_doc::Document& doc, std::uint32_t page,
                                                  const Rect& rect) {
  auto count = doc.page_count();
  if (!count) return std::unexpected(doc_error(std::move(count.error())));
  const auto pages = doc.page_ids();
  if (page >= *count || page >= pages.size())
    return std::unexpected(doc_error(velmora_doc::DocError::page_out_of_range(page, *count)));
  const ObjectId page_id = pages[page];
  auto page_dict = doc.dictionary(page_id);
  if (!page_dict) return std::unexpected(doc_error(std::move(page_dict.error())));
  const Object* annots = (*page_dict)->get("Annots");
  if (!annots) return 0;
  const Array* list = doc.resolve(*annots).if_array();
  if (!list) return 0;

  std::vector<bool> gone(list->size(), false);
  std::set<ObjectId> removed;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Dictionary* a = doc.resolve((*list)[i]).if_dict();
    if (!a) continue;
    // One whose rectangle cannot be read may be drawn anywhere: it goes.
    if (const auto box = annotation_rect(doc, *a); box && !rect.overlaps(*box)) continue;
    gone[i] = true;
    if ((*list)[i].is_ref()) removed.insert((*list)[i].as_ref());
  }
  // Pop-ups and replies point back at what they belong to, which would keep
  // it in the file: they go with it.
  for (bool grew = !removed.empty(); grew;) {
    grew = false;
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Dictionary* a = gone[i] ? nullptr : doc.resolve((*list)[i]).if_dict();
      if (!a || !(points_into(*a, "Parent", removed) || points_into(*a, "IRT", removed))) continue;
      gone[i] = true;
      grew = true;
      if ((*list)[i].is_ref()) removed.insert((*list)[i].as_ref());
    }
  }
  const std::size_t total = static_cast<std::size_t>(std::count(gone.begin(), gone.end(), true));
  if (total == 0) return 0;

  std::vector<ObjectId> widgets;
  for (ObjectId id : removed) {
    auto a = doc.dictionary(id);
    if (a && (*a)->get_name("Subtype") && *(*a)->get_name("Subtype") == "Widget") widgets.push_back(id);
  }
  Array kept;
  for (std::size_t i = 0; i < list->size(); ++i)
    if (!gone[i]) kept.push_back((*list)[i]);
  Dictionary copy = **page_dict;
  if (annots->is_ref() && doc.array_at(annots->as_ref())) {
    doc.replace_object(annots->as_ref(), Object(std::move(kept)));
  } else {
    copy.set("Annots", Object(std::move(kept)));
    doc.replace_object(page_id, Object(std::move(copy)));
  }
  for (ObjectId widget : widgets) clear_shown_value(doc, widget);
  for (ObjectId widget : widgets)
    if (auto ok = remove_field_node(doc, widget, 0); !ok) return std::unexpected(std::move(ok.error()));
  return total;
}

}  // namespace velmora_redact::page
