// The passes that redraw the normal appearances of text and choice widgets.
#include <set>

#include "internal.hpp"
#include "velmora_forms/appearance.hpp"
#include "velmora_forms/fields.hpp"

namespace velmora_forms::appearance {

using detail::real;
using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

std::optional<pdfobj::Array> rotation_matrix(const WidgetPlan& plan) {
  const double w = plan.width;
  const double h = plan.height;
  switch (plan.rotation) {
    case 90:
      return pdfobj::Array{real(0), real(1), real(-1), real(0), real(h), real(0)};
    case 180:
      return pdfobj::Array{real(-1), real(0), real(0), real(-1), real(w), real(h)};
    case 270:
      return pdfobj::Array{real(0), real(-1), real(1), real(0), real(0), real(w)};
    default:
      return std::nullopt;
  }
}

// A normal appearance stream the widget already has.
bool has_normal_stream(const pdfobj::Graph& doc, const Dictionary& widget) {
  const Object* ap = widget.get("AP");
  const Dictionary* states = ap ? doc.resolve(*ap).if_dict() : nullptr;
  const Object* normal = states ? states->get("N") : nullptr;
  return normal && doc.resolve(*normal).is_stream();
}

bool has_value(const pdfobj::Graph& doc, const Dictionary& widget) {
  const Object* v = inherited(doc, widget, "V");
  if (!v) return false;
  if (const auto* elements = v->if_array()) return !elements->empty();
  return !text_string(*v).empty();
}

}  // namespace

Counts write_text_appearances(pdfobj::Graph& doc, const NameFilter& filter) {
  const FormDefaults defaults = FormDefaults::read(doc);
  FontObjects fonts;
  Counts counts;
  for (pdfobj::ObjectId id : widget_ids(doc)) {
    const Object* stored = doc.find(id);
    if (!stored || !stored->is_dict()) continue;
    const Dictionary widget = stored->as_dict();
    auto plan = plan_widget(doc, widget, defaults, filter);
    if (!plan) continue;

    Dictionary resources;
    Operations operations;
    if (auto drawing = plan->draw(doc, defaults)) {
      operations = std::move(drawing->operations);
      Dictionary font_resources;
      font_resources.append_new(drawing->font_name, fonts.object_for(drawing->font, doc));
      resources.append_new("Font", Object(std::move(font_resources)));
      ++counts.drawn;
    } else {
      ++counts.frame_only;
      // A picture of an older value is better than an empty box: a viewer
      // that honours NeedAppearances redraws it either way.
      if (has_normal_stream(doc, widget)) continue;
      operations = plan->frame();
      counts.framed.push_back(id);
    }
    auto bytes = pdfobj::encode_content(operations);
    if (!bytes) continue;

    Dictionary dict;
    dict.append_new("Type", pdfobj::name("XObject"));
    dict.append_new("Subtype", pdfobj::name("Form"));
    dict.append_new("BBox",
                    Object(pdfobj::Array{Object(0), Object(0), real(plan->width), real(plan->height)}));
    dict.append_new("Resources", Object(std::move(resources)));
    if (auto matrix = rotation_matrix(*plan)) dict.append_new("Matrix", Object(std::move(*matrix)));
    pdfobj::ObjectId stream =
        doc.add(Object(pdfobj::Stream{std::move(dict), pdfobj::SharedBytes(std::move(*bytes))}));

    if (Object* target = doc.find_mut(id); target && target->is_dict()) {
      Dictionary ap;
      ap.append_new("N", Object(stream));
      target->as_dict().set("AP", Object(std::move(ap)));
    }
  }
  if (counts.frame_only > 0) defaults.request_reader_appearances(doc);
  return counts;
}

Counts write_missing_appearances(pdfobj::Graph& doc) {
  const FormDefaults defaults = FormDefaults::read(doc);
  const bool regenerate_all = defaults.reader_appearances_requested(doc);

  std::set<std::string> names;
  for (pdfobj::ObjectId id : widget_ids(doc)) {
    const Dictionary& widget = doc.find(id)->as_dict();
    const Object* type = inherited(doc, widget, "FT");
    if (!type || !(type->is_name("Tx") || type->is_name("Ch"))) continue;
    if (!has_value(doc, widget)) continue;
    if (!regenerate_all) {
      const Object* ap = widget.get("AP");
      const Dictionary* states = ap ? doc.resolve(*ap).if_dict() : nullptr;
      if (states && states->contains("N")) continue;
    }
    if (auto name = full_name(doc, widget)) names.insert(std::move(*name));
  }
  if (names.empty()) return {};
  return write_text_appearances(doc, [&names](const std::string& name) { return names.contains(name); });
}

namespace {

// Whether one widget shows its state through an appearance stream.
bool widget_has_appearance(const pdfobj::Graph& doc, const Dictionary& widget) {
  const Object* type = inherited(doc, widget, "FT");
  if (type && type->is_name("Sig")) return true;
  const Object* ap = widget.get("AP");
  const Dictionary* states = ap ? doc.resolve(*ap).if_dict() : nullptr;
  const Object* normal = states ? states->get("N") : nullptr;
  if (!normal) return false;
  const Object& resolved = doc.resolve(*normal);
  if (resolved.is_stream()) return true;
  const Dictionary* by_state = resolved.if_dict();
  const Object* state = widget.get("AS");
  if (!by_state || !state || !doc.resolve(*state).is_name()) return false;
  const Object* chosen = by_state->get(doc.resolve(*state).as_name());
  return chosen && doc.resolve(*chosen).is_stream();
}

// Walks the field tree below `node`; false on the first widget without its appearance.
bool fields_have_appearances(const pdfobj::Graph& doc, const Object& node, int depth,
                             std::set<pdfobj::ObjectId>& seen) {
  if (node.is_ref() && !seen.insert(node.as_ref()).second) return true;
  const Dictionary* field = doc.resolve(node).if_dict();
  if (!field) return true;
  const Object* kids = field->get("Kids");
  const pdfobj::Array* children = kids ? doc.resolve(*kids).if_array() : nullptr;
  const Object* subtype = field->get("Subtype");
  const bool widget = subtype && doc.resolve(*subtype).is_name("Widget");
  if (widget || !children || children->empty()) return widget_has_appearance(doc, *field);
  // A tree deeper than names can reach is not walked further; its widgets count as unknown.
  if (depth >= kMaxFieldDepth) return false;
  for (const Object& child : *children)
    if (!fields_have_appearances(doc, child, depth + 1, seen)) return false;
  return true;
}

}  // namespace

bool every_widget_has_appearance(const pdfobj::Graph& doc) {
  auto root = doc.trailer().get_ref("Root");
  if (!root) return true;
  auto catalog_object = doc.lookup(*root);
  const Dictionary* catalog = catalog_object ? (*catalog_object)->if_dict() : nullptr;
  const Object* entry = catalog ? catalog->get("AcroForm") : nullptr;
  const Dictionary* form = entry ? doc.resolve(*entry).if_dict() : nullptr;
  const Object* fields = form ? form->get("Fields") : nullptr;
  const pdfobj::Array* list = fields ? doc.resolve(*fields).if_array() : nullptr;
  if (!list) return true;
  std::set<pdfobj::ObjectId> seen;
  for (const Object& field : *list)
    if (!fields_have_appearances(doc, field, 1, seen)) return false;
  return true;
}

bool settle_reader_appearances(pdfobj::Graph& doc) {
  const FormDefaults defaults = FormDefaults::read(doc);
  if (!defaults.reader_appearances_requested(doc)) return false;
  const Counts counts = write_missing_appearances(doc);
  const bool drawn = counts.drawn + counts.frame_only > 0;
  if (counts.frame_only > 0 || !every_widget_has_appearance(doc)) return drawn;
  defaults.withdraw_reader_appearances(doc);
  return true;
}

}  // namespace velmora_forms::appearance
