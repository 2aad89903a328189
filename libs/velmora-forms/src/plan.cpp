// The plan of one widget: every fact its drawing needs, looked up on the
// widget, inherited from its field, or taken from the form's defaults.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>

#include "velmora_forms/appearance.hpp"
#include "velmora_forms/fields.hpp"

namespace velmora_forms::appearance {

using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

// Expects a value already resolved, as inherited() returns it; only array elements are resolved
// here. No value gives an empty list.
std::vector<std::string> values_of(const pdfobj::Graph& doc, const Object* v) {
  std::vector<std::string> values;
  if (!v) return values;
  if (const auto* elements = v->if_array()) {
    for (const Object& element : *elements) values.push_back(text_string(doc.resolve(element)));
  } else {
    values.push_back(text_string(*v));
  }
  return values;
}

ListRows list_rows(const pdfobj::Graph& doc, const Dictionary& widget,
                   const std::vector<ChoiceOption>& options, const std::vector<std::string>& values) {
  ListRows rows;
  // Indices that are negative or past the last option are dropped, so those kept can be used on
  // the options directly.
  if (const Object* indices = inherited(doc, widget, "I"); indices && indices->is_array()) {
    for (const Object& element : indices->as_array()) {
      const Object& index = doc.resolve(element);
      if (index.is_int() && index.as_int() >= 0 &&
          static_cast<std::uint64_t>(index.as_int()) < options.size())
        rows.selected.push_back(static_cast<std::size_t>(index.as_int()));
    }
  }
  // Without a usable index the selection is found by comparing the field's values with the export
  // values, not with the labels shown. The set holds views into the values, which outlive it here.
  if (rows.selected.empty()) {
    const std::set<std::string_view> chosen(values.begin(), values.end());
    for (std::size_t i = 0; i < options.size(); ++i)
      if (chosen.contains(options[i].export_value)) rows.selected.push_back(i);
  }
  if (const Object* ti = inherited(doc, widget, "TI"); ti && ti->is_int() && ti->as_int() >= 0)
    rows.top_index = static_cast<std::size_t>(ti->as_int());
  for (const ChoiceOption& option : options) rows.labels.push_back(option.label);
  return rows;
}

// The caller passes the colour, because a border without one is not drawn. The width stays at its
// default unless an entry gives it, and an unreadable width counts as 1.
std::optional<Border> border_of(const pdfobj::Graph& doc, const Dictionary& widget, Operation colour) {
  Border border;
  border.colour = std::move(colour);
  border.dash = pdfobj::Array{Object(3)};
  const Object* bs_entry = widget.get("BS");
  const Object* border_entry = widget.get("Border");
  // A BS dictionary wins outright: the older Border array is not consulted even for entries BS
  // lacks.
  if (const Dictionary* bs = bs_entry ? doc.resolve(*bs_entry).if_dict() : nullptr) {
    if (const Object* w = bs->get("W")) border.width = finite_number(doc.resolve(*w)).value_or(1);
    if (const Object* s = bs->get("S"); s && doc.resolve(*s).is_name())
      border.style = doc.resolve(*s).as_name();
    if (const Object* d = bs->get("D"); d && doc.resolve(*d).is_array())
      border.dash = doc.resolve(*d).as_array();
  } else if (const auto* array = border_entry ? doc.resolve(*border_entry).if_array() : nullptr) {
    // The third element of a Border array is the width; the first two are corner radii.
    if (array->size() > 2) border.width = finite_number(doc.resolve((*array)[2])).value_or(1);
  }
  // Written as a negated comparison so that a NaN width also means no border.
  if (!(border.width > 0)) return std::nullopt;
  return border;
}

}  // namespace

// Collects what the frame needs and is used for text, choice and button widgets alike. Fails only
// for a Rect that is missing, malformed or too large.
std::optional<WidgetPlan> frame_plan(const pdfobj::Graph& doc, const Dictionary& widget,
                                     const FormDefaults& defaults) {
  WidgetPlan plan;
  const Object* rect_entry = widget.get("Rect");
  const auto* rect_array = rect_entry ? doc.resolve(*rect_entry).if_array() : nullptr;
  auto rect = rect_array ? numbers(doc, *rect_array, 4) : std::nullopt;
  if (!rect) return std::nullopt;
  // The corners of a Rect may be given in either order, so the sizes are taken as absolute
  // differences.
  plan.width = std::abs((*rect)[2] - (*rect)[0]);
  plan.height = std::abs((*rect)[3] - (*rect)[1]);
  // The box becomes the stream's BBox: it must stay finite as a real.
  if (!std::isfinite(static_cast<float>(plan.width)) || !std::isfinite(static_cast<float>(plan.height)))
    return std::nullopt;

  const Object* mk_entry = widget.get("MK");
  const Dictionary* mk = mk_entry ? doc.resolve(*mk_entry).if_dict() : nullptr;
  if (mk) {
    if (const Object* r = mk->get("R"); r && doc.resolve(*r).is_int()) {
      // Brings any turn into 0 to 359: the remainder of -450 is -90, which becomes 270.
      std::int64_t turn = doc.resolve(*r).as_int() % 360;
      plan.rotation = static_cast<int>(turn < 0 ? turn + 360 : turn);
    }
  }
  // The drawing is laid out upright and turned later by the stream's matrix. A Rect of 20 × 100
  // turned by 90 is therefore planned as 100 × 20.
  if (plan.rotation == 90 || plan.rotation == 270) std::swap(plan.width, plan.height);

  const Object* da = inherited(doc, widget, "DA");
  if (da && da->is_string()) {
    plan.da = parse_da(da->as_string().bytes);
  } else {
    plan.da = parse_da(defaults.da.value_or(std::string()));
  }

  if (mk) {
    if (const Object* bg = mk->get("BG")) plan.background = colour_op(doc, *bg, false);
    if (const Object* bc = mk->get("BC")) {
      if (auto colour = colour_op(doc, *bc, true)) plan.border = border_of(doc, widget, std::move(*colour));
    }
  }
  return plan;
}

// Gives no plan for a widget that must be left alone: one without a name or refused by the filter,
// one that is neither text nor choice, or a password field, whose value must not be shown.
std::optional<WidgetPlan> plan_widget(const pdfobj::Graph& doc, const Dictionary& widget,
                                      const FormDefaults& defaults, const NameFilter& filter) {
  auto name = full_name(doc, widget);
  if (!name || !filter(*name)) return std::nullopt;
  const std::int64_t flags = field_flags(doc, widget);
  const Object* type = inherited(doc, widget, "FT");
  const bool text_field = type && type->is_name("Tx");
  const bool choice_field = type && type->is_name("Ch");
  if (!text_field && !choice_field) return std::nullopt;
  if (text_field && (flags & kFlagPassword) != 0) return std::nullopt;

  auto plan = frame_plan(doc, widget, defaults);
  if (!plan) return std::nullopt;
  const std::vector<std::string> values = values_of(doc, inherited(doc, widget, "V"));
  const std::vector<ChoiceOption> options =
      choice_field ? choice_options(doc, widget) : std::vector<ChoiceOption>{};
  if (!values.empty()) {
    // Only the first value becomes the text; further ones matter for the rows of a list box. A
    // choice value is stored as its export value, so the label of the matching option is shown
    // instead, and a value matching no option is shown as it is.
    plan->text = values.front();
    auto option = std::ranges::find(options, values.front(), &ChoiceOption::export_value);
    if (option != options.end()) plan->text = option->label;
  }
  // A combo box shows one line like a text field and so gets no rows; their presence is what makes
  // draw() paint a list.
  if (choice_field && (flags & kFlagCombo) == 0) plan->rows = list_rows(doc, widget, options, values);

  if (text_field) {
    if (const Object* max_len = inherited(doc, widget, "MaxLen"); max_len && max_len->is_int())
      plan->max_len = max_len->as_int();
    // Comb cells need a length to divide the width by, and the multiline flag rules them out.
    plan->comb = plan->max_len > 0 && (flags & (kFlagComb | kFlagMultiline)) == kFlagComb;
    plan->multiline = (flags & kFlagMultiline) != 0;
  }

  if (const Object* q = inherited(doc, widget, "Q"); q && q->is_int()) {
    plan->quadding = q->as_int();
  } else {
    plan->quadding = defaults.quadding.value_or(0);
  }
  return plan;
}

}  // namespace velmora_forms::appearance
