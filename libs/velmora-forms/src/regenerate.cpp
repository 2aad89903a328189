// The passes that redraw the normal appearances of text and choice widgets.
#include <algorithm>
#include <set>

#include <pdfobj/filters.hpp>

#include "internal.hpp"
#include "velmora_forms/appearance.hpp"
#include "velmora_forms/create.hpp"
#include "velmora_forms/fields.hpp"
#include "velmora_forms/style.hpp"

namespace velmora_forms::appearance {

using detail::real;
using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

// Turns the planned box and shifts it back so that its corner lies at the origin. At 90, a plan of
// 100 × 20 sends (0, 0) to (20, 0) and (100, 20) to (0, 100), filling 20 × 100 like the widget's
// Rect.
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
    // Zero and turns that are not a multiple of 90 get no matrix and stay upright.
    default:
      return std::nullopt;
  }
}

// Adds the form XObject of a widget's appearance, turned as the widget is.
std::optional<pdfobj::ObjectId> add_stream(pdfobj::Graph& doc, const WidgetPlan& plan,
                                           const Operations& operations, Dictionary resources) {
  // Encoded first, so a failure leaves the graph without a new object.
  auto bytes = pdfobj::encode_content(operations);
  if (!bytes) return std::nullopt;
  Dictionary dict;
  dict.append_new("Type", pdfobj::name("XObject"));
  dict.append_new("Subtype", pdfobj::name("Form"));
  dict.append_new("BBox", Object(pdfobj::Array{Object(0), Object(0), real(plan.width), real(plan.height)}));
  dict.append_new("Resources", Object(std::move(resources)));
  // The BBox above is in the planned, unturned sizes; the matrix is applied to it by the viewer.
  if (auto matrix = rotation_matrix(plan)) dict.append_new("Matrix", Object(std::move(*matrix)));
  return doc.add(Object(pdfobj::Stream{std::move(dict), pdfobj::SharedBytes(std::move(*bytes))}));
}

// Whether an appearance stream sets text in a font its resources do not
// name (an empty DA font copied into the stream, say): readers draw no glyph.
bool names_missing_font(const pdfobj::Graph& doc, const pdfobj::Stream& stream) {
  auto bytes = pdfobj::decode_stream(stream.dict, stream.data.span(), pdfobj::kDefaultDecodeLimit, &doc);
  // A stream that cannot be decoded or parsed is not reported, so only a font proven missing leads
  // to a replacement.
  if (!bytes) return false;
  auto operations = pdfobj::decode_content(std::span<const std::uint8_t>(*bytes));
  if (!operations) return false;
  const Object* resources = stream.dict.get("Resources");
  const Dictionary* resource_dict = resources ? doc.resolve(*resources).if_dict() : nullptr;
  const Object* fonts = resource_dict ? resource_dict->get("Font") : nullptr;
  const Dictionary* font_dict = fonts ? doc.resolve(*fonts).if_dict() : nullptr;
  return std::ranges::any_of(*operations, [&](const Operation& op) {
    // A Tf whose first operand is not a name is passed over. A stream without any font resources
    // fails at its first proper Tf.
    if (op.op != "Tf" || op.operands.empty() || !op.operands[0].is_name()) return false;
    const Object* font = font_dict ? font_dict->get(op.operands[0].as_name()) : nullptr;
    return !font || !doc.resolve(*font).is_dict();
  });
}

// A normal appearance stream the widget already has.
bool has_normal_stream(const pdfobj::Graph& doc, const Dictionary& widget) {
  const Object* ap = widget.get("AP");
  const Dictionary* states = ap ? doc.resolve(*ap).if_dict() : nullptr;
  const Object* normal = states ? states->get("N") : nullptr;
  return normal && doc.resolve(*normal).is_stream();
}

// A value array counts as soon as it has an element, a single value only if its text is not empty.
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
  // The ids are gathered before the loop, because the loop adds streams and fonts to the graph it
  // would otherwise be walking.
  for (pdfobj::ObjectId id : widget_ids(doc)) {
    const Object* stored = doc.find(id);
    if (!stored || !stored->is_dict()) continue;
    // A copy, so that the plan and the later checks do not read from an object in a graph that is
    // being added to.
    const Dictionary widget = stored->as_dict();
    auto plan = plan_widget(doc, widget, defaults, filter);
    if (!plan) continue;

    Dictionary resources;
    Operations operations;
    if (auto drawing = plan->draw(doc, defaults)) {
      operations = std::move(drawing->operations);
      Dictionary font_resources;
      // The key must be the name the operations use in Tf. One FontObjects serves the whole pass.
      font_resources.append_new(drawing->font_name, fonts.object_for(drawing->font, doc));
      resources.append_new("Font", Object(std::move(font_resources)));
      ++counts.drawn;
    } else {
      // Counts widgets whose text could not be drawn, whether their old picture is kept or a bare
      // frame is written; counts.framed lists only the latter.
      ++counts.frame_only;
      // A picture of an older value is better than an empty box: a viewer
      // that honours NeedAppearances redraws it either way.
      if (has_normal_stream(doc, widget)) continue;
      operations = plan->frame();
      counts.framed.push_back(id);
    }
    auto stream = add_stream(doc, *plan, operations, std::move(resources));
    if (!stream) continue;

    // Looked up again, because objects have been added since the widget was read.
    if (Object* target = doc.find_mut(id); target && target->is_dict()) {
      Dictionary ap;
      // The AP is replaced as a whole, so rollover and down pictures of the old value do not
      // remain.
      ap.append_new("N", Object(*stream));
      target->as_dict().set("AP", Object(std::move(ap)));
    }
  }
  // The viewer is asked to draw what could not be drawn here.
  if (counts.frame_only > 0) defaults.request_reader_appearances(doc);
  return counts;
}

// Works in two steps: it gathers the names of fields that need a picture, then redraws by name.
// Widgets that share a name are thus redrawn together and show the same value, even if only one of
// them lacked its appearance.
Counts write_missing_appearances(pdfobj::Graph& doc) {
  const FormDefaults defaults = FormDefaults::read(doc);
  // When the form asks viewers to redraw, the pictures present may be out of date, so having one
  // no longer excuses a widget.
  const bool regenerate_all = defaults.reader_appearances_requested(doc);

  std::set<std::string> names;
  for (pdfobj::ObjectId id : widget_ids(doc)) {
    const Dictionary& widget = doc.find(id)->as_dict();
    const Object* type = inherited(doc, widget, "FT");
    if (!type || !(type->is_name("Tx") || type->is_name("Ch"))) continue;
    // Fields without a value have no text to show and are left as they are.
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

// Draws check boxes and radio buttons that cannot show their on state, and answers the ids of the
// widgets it planned and drew a mark for. Pushbuttons have no state and are skipped.
std::vector<pdfobj::ObjectId> write_button_appearances(pdfobj::Graph& doc) {
  const FormDefaults defaults = FormDefaults::read(doc);
  std::vector<pdfobj::ObjectId> drawn;
  for (pdfobj::ObjectId id : widget_ids(doc)) {
    const Object* stored = doc.find(id);
    if (!stored || !stored->is_dict()) continue;
    const Dictionary widget = stored->as_dict();
    const Object* type = inherited(doc, widget, "FT");
    if (!type || !type->is_name("Btn") || (field_flags(doc, widget) & kFlagPushbutton) != 0) continue;
    const Object* ap_entry = widget.get("AP");
    const Dictionary* ap = ap_entry ? doc.resolve(*ap_entry).if_dict() : nullptr;
    const Object* normal = ap ? ap->get("N") : nullptr;
    // One stream for every state shows whatever the state is.
    if (normal && doc.resolve(*normal).is_stream()) continue;
    const Dictionary* states = normal ? doc.resolve(*normal).if_dict() : nullptr;
    // The on state's name is free to choose, so it is searched for in the normal pictures, then in
    // the down pictures, then in the current state. If that is Off or missing, nothing tells the
    // name and the widget is skipped.
    std::optional<std::string> on = detail::first_on_state(doc, normal);
    if (!on && ap) on = detail::first_on_state(doc, ap->get("D"));
    if (!on) {
      const Object* shown = widget.get("AS");
      if (!shown || !doc.resolve(*shown).is_name() || doc.resolve(*shown).as_name() == "Off") continue;
      on = doc.resolve(*shown).as_name();
    }
    // A stream that can show its state, that is one not setting text in a missing font.
    auto has_stream = [&](const std::string& state) {
      const Object* entry = states ? states->get(state) : nullptr;
      const Object* stream = entry ? &doc.resolve(*entry) : nullptr;
      return stream && stream->is_stream() && !names_missing_font(doc, stream->as_stream());
    };
    // The on picture decides alone: if it is usable, the widget is not touched, even when Off has
    // no stream.
    if (has_stream(*on)) continue;
    auto plan = frame_plan(doc, widget, defaults);
    if (!plan) continue;

    Operations off = plan->frame();
    off.resize(off.size() - 2);  // the empty text block of a text field
    // Both states start from the same frame, so only the mark changes when the box is clicked.
    Operations marked = off;
    append_check_mark(marked, style::read_style(doc, widget), plan->width, plan->height);
    // Starts from the states already there, so pictures under other names survive.
    Dictionary by_state = states ? *states : Dictionary{};
    auto on_stream = add_stream(doc, *plan, marked, Dictionary{});
    if (!on_stream) continue;
    by_state.set(*on, Object(*on_stream));
    // A usable Off picture is kept. If a new one cannot be made, the on picture is still stored.
    if (!has_stream("Off")) {
      if (auto off_stream = add_stream(doc, *plan, off, Dictionary{}))
        by_state.set("Off", Object(*off_stream));
    }
    // Copied from the old AP so that entries other than N, such as the down pictures, stay.
    Dictionary appearances = ap ? *ap : Dictionary{};
    appearances.set("N", Object(std::move(by_state)));
    if (Object* target = doc.find_mut(id); target && target->is_dict())
      target->as_dict().set("AP", Object(std::move(appearances)));
    drawn.push_back(id);
  }
  return drawn;
}

namespace {

// Whether one widget shows its state through an appearance stream.
bool widget_has_appearance(const pdfobj::Graph& doc, const Dictionary& widget) {
  const Object* type = inherited(doc, widget, "FT");
  // Signature fields count as settled with or without a picture, since no pass here draws them.
  if (type && type->is_name("Sig")) return true;
  const Object* ap = widget.get("AP");
  const Dictionary* states = ap ? doc.resolve(*ap).if_dict() : nullptr;
  const Object* normal = states ? states->get("N") : nullptr;
  if (!normal) return false;
  const Object& resolved = doc.resolve(*normal);
  if (resolved.is_stream()) return true;
  const Dictionary* by_state = resolved.if_dict();
  const Object* state = widget.get("AS");
  // With one stream for each state, the current state has to be named to know which one is shown.
  if (!by_state || !state || !doc.resolve(*state).is_name()) return false;
  const Object* chosen = by_state->get(doc.resolve(*state).as_name());
  return chosen && doc.resolve(*chosen).is_stream();
}

// Walks the field tree below `node`; false on the first widget without its appearance.
bool fields_have_appearances(const pdfobj::Graph& doc, const Object& node, int depth,
                             std::set<pdfobj::ObjectId>& seen) {
  // A node met again counts as fine, because its first visit has already reported any failure.
  // This also ends loops in Kids; nodes written directly in the array have no id and are bounded
  // by the depth alone.
  if (node.is_ref() && !seen.insert(node.as_ref()).second) return true;
  const Dictionary* field = doc.resolve(node).if_dict();
  if (!field) return true;
  const Object* kids = field->get("Kids");
  const pdfobj::Array* children = kids ? doc.resolve(*kids).if_array() : nullptr;
  const Object* subtype = field->get("Subtype");
  const bool widget = subtype && doc.resolve(*subtype).is_name("Widget");
  // A widget is judged by itself even if it has Kids, and so is a field without children.
  if (widget || !children || children->empty()) return widget_has_appearance(doc, *field);
  // A tree deeper than names can reach is not walked further; its widgets count as unknown.
  if (depth >= kMaxFieldDepth) return false;
  for (const Object& child : *children)
    if (!fields_have_appearances(doc, child, depth + 1, seen)) return false;
  return true;
}

}  // namespace

// A document without a form or a field list has nothing lacking and answers true.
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
  // Shared by all top-level fields, so a subtree listed under two of them is walked once.
  std::set<pdfobj::ObjectId> seen;
  for (const Object& field : *list)
    if (!fields_have_appearances(doc, field, 1, seen)) return false;
  return true;
}

// Tries to make the form's request for redrawing needless by drawing everything itself, and drops
// the request only if that worked. Does nothing when there is no such request.
bool settle_reader_appearances(pdfobj::Graph& doc) {
  const FormDefaults defaults = FormDefaults::read(doc);
  if (!defaults.reader_appearances_requested(doc)) return false;
  // Must run while the request is still set, since that is what makes this pass redraw pictures
  // that already exist.
  const Counts counts = write_missing_appearances(doc);
  const bool buttons_drawn = !write_button_appearances(doc).empty();
  const bool drawn = counts.drawn + counts.frame_only > 0 || buttons_drawn;
  // The request stays if one text could not be drawn or one widget still has no picture; without
  // it, a viewer would show those as empty or outdated. The check follows both passes so that it
  // sees their new streams.
  if (counts.frame_only > 0 || !every_widget_has_appearance(doc)) return drawn;
  defaults.withdraw_reader_appearances(doc);
  // True even if nothing was drawn, because withdrawing the request has changed the document too.
  return true;
}

}  // namespace velmora_forms::appearance
