// Reading and updating the style of an existing field.
#include <algorithm>
#include <cmath>

#include <velmora_utf/utf.hpp>

#include "internal.hpp"
#include "velmora_forms/appearance.hpp"
#include "velmora_forms/fields.hpp"
#include "velmora_forms/style.hpp"

namespace velmora_forms::style {

using detail::doc_result;
using detail::real;
using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

// Used when neither the widget nor the form gives a DA string. read_style turns it into size 0 and
// black.
constexpr std::string_view kDefaultDa = "/Helv 0 Tf 0 g";
// Shortest side, in points, that update_field gives a button's rectangle.
constexpr double kMinCheckbox = 12;
// Upper bound for a size set through update_field. Sizes that read_style finds in the document are
// not cut to it.
constexpr float kMaxSize = 144;

// Follows trailer, Root and AcroForm, resolving references at each step. A missing entry or one
// that is not a dictionary gives null, so callers have to test the result.
const Dictionary* acroform(const pdfobj::Graph& doc) {
  const Object* root = doc.trailer().get("Root");
  const Dictionary* catalog = root ? doc.resolve(*root).if_dict() : nullptr;
  const Object* form = catalog ? catalog->get("AcroForm") : nullptr;
  return form ? doc.resolve(*form).if_dict() : nullptr;
}

// Looks at the widget's own or inherited DA first, then at the form's, then takes kDefaultDa. A DA
// that `inherited` finds but that is no string ends the search with the default; the form is not
// asked.
std::string da_of(const pdfobj::Graph& doc, const Dictionary& widget) {
  if (const Object* da = inherited(doc, widget, "DA"))
    return da->is_string() ? da->as_string().bytes : std::string(kDefaultDa);
  const Dictionary* form = acroform(doc);
  const Object* form_da = form ? form->get("DA") : nullptr;
  if (form_da && doc.resolve(*form_da).is_string()) return doc.resolve(*form_da).as_string().bytes;
  return std::string(kDefaultDa);
}

// Turns one fill colour operation into RGB. An operand that is not a finite number, an unknown
// operator or a wrong operand count gives black, so the caller has no error to handle.
std::array<float, 3> colour_of(const pdfobj::Operation& op) {
  std::vector<double> values;
  for (const Object& operand : op.operands) {
    auto n = appearance::finite_number(operand);
    if (!n) return {0, 0, 0};
    values.push_back(*n);
  }
  auto f = [](double v) { return static_cast<float>(v); };
  if (op.op == "rg" && values.size() == 3) return {f(values[0]), f(values[1]), f(values[2])};
  if (op.op == "g" && values.size() == 1) return {f(values[0]), f(values[0]), f(values[0])};
  if (op.op == "k" && values.size() == 4) {
    // The light that black leaves scales each channel: 0.5 0 0 0.5 k leaves 0.5 and gives 0.25 0.5
    // 0.5.
    const double k = 1 - values[3];
    return {f((1 - values[0]) * k), f((1 - values[1]) * k), f((1 - values[2]) * k)};
  }
  return {0, 0, 0};
}

// The base font that the form's DR gives the resource, if it names one.
std::optional<std::string> acroform_base_font(const pdfobj::Graph& doc, const std::string& resource) {
  // Null is carried down the chain DR, Font, resource, BaseFont, so one test at the end covers a
  // break at any step.
  const Dictionary* form = acroform(doc);
  const Object* dr = form ? form->get("DR") : nullptr;
  const Dictionary* resources = dr ? doc.resolve(*dr).if_dict() : nullptr;
  const Object* fonts = resources ? resources->get("Font") : nullptr;
  const Dictionary* font_dict = fonts ? doc.resolve(*fonts).if_dict() : nullptr;
  const Object* font = font_dict ? font_dict->get(resource) : nullptr;
  const Dictionary* font_entry = font ? doc.resolve(*font).if_dict() : nullptr;
  const Object* base = font_entry ? font_entry->get("BaseFont") : nullptr;
  if (!base || !doc.resolve(*base).is_name()) return std::nullopt;
  return velmora_utf::utf8_lossy(doc.resolve(*base).as_name());
}

// Reads the mark from the one-character caption CA in MK, a ZapfDingbats code. No caption, a
// longer one or an unlisted character counts as a check mark.
CheckStyle check_of(const pdfobj::Graph& doc, const Dictionary& widget) {
  const Object* mk_entry = widget.get("MK");
  const Dictionary* mk = mk_entry ? doc.resolve(*mk_entry).if_dict() : nullptr;
  const Object* ca = mk ? mk->get("CA") : nullptr;
  if (!ca || !ca->is_string() || ca->as_string().bytes.size() != 1) return CheckStyle::Check;
  switch (ca->as_string().bytes[0]) {
    case 'n':
      return CheckStyle::Square;
    case 'l':
      return CheckStyle::Circle;
    case '8':
      return CheckStyle::Cross;
    default:
      return CheckStyle::Check;
  }
}

// std::clamp hands NaN back unchanged, so check_finite_update has to run before this.
float clamp_finite(float value, float lo, float hi) { return std::clamp(value, lo, hi); }

// The name of the widget's "on" state, "Yes" when it has none.
std::string on_state(const pdfobj::Graph& doc, const Dictionary& widget) {
  const Object* ap = widget.get("AP");
  const Dictionary* states = ap ? doc.resolve(*ap).if_dict() : nullptr;
  return detail::first_on_state(doc, states ? states->get("N") : nullptr).value_or("Yes");
}

// Tests only the members that are set and reports the first bad one in the order rectangle, size,
// colour. update_field calls it before touching the document, so a refused number changes nothing.
FormsResult<void> check_finite_update(const FieldUpdate& update) {
  if (update.rect && !std::ranges::all_of(*update.rect, [](float v) { return std::isfinite(v); }))
    return std::unexpected(FormsError::not_finite("rectangle"));
  if (update.size && !std::isfinite(*update.size)) return std::unexpected(FormsError::not_finite("size"));
  if (update.colour && !std::ranges::all_of(*update.colour, [](float c) { return std::isfinite(c); }))
    return std::unexpected(FormsError::not_finite("colour"));
  return {};
}

}  // namespace

// Collects the style from three places: size and colour from the DA, the font through the form's
// DR, the mark from MK. update_field starts from this result and lays its changes over it.
FieldStyle read_style(const pdfobj::Graph& doc, const Dictionary& widget) {
  const appearance::DefaultAppearance da = appearance::parse_da(da_of(doc, widget));
  FieldStyle style;
  style.size = static_cast<float>(da.font_size);
  // Size 0 in a DA means that the viewer picks the size, which makes it a usable fallback.
  if (!std::isfinite(style.size)) style.size = 0;
  // front() requires parse_da to deliver at least one colour operation.
  style.colour = colour_of(da.colour_ops.front());
  auto base = acroform_base_font(doc, da.font_name);
  // Without a BaseFont in DR, the resource name itself, such as Helv, is what the nearest font is
  // chosen by.
  style.font = FieldFont::nearest(base ? *base : da.font_name);
  style.check = check_of(doc, widget);
  return style;
}

// Returns left, bottom, right, top whichever corners the file names: [110 10 10 30] becomes 10 10
// 110 30. Elements that are not finite numbers are dropped before the count, so [0 0 (a) 10] has
// three values and gives nothing.
std::optional<std::array<double, 4>> rect_of(const Dictionary& widget) {
  const pdfobj::Array* rect = widget.get_array("Rect");
  if (!rect) return std::nullopt;
  std::vector<double> values;
  for (const Object& element : *rect)
    if (auto n = appearance::finite_number(element)) values.push_back(*n);
  if (values.size() != 4) return std::nullopt;
  return std::array<double, 4>{std::fmin(values[0], values[2]), std::fmin(values[1], values[3]),
                               std::fmax(values[0], values[2]), std::fmax(values[1], values[3])};
}

// Finds the widget on the page whose full name matches. As names may repeat, the hint picks the
// one with the smallest sum of edge differences: for hint 10 10 110 30, a widget at 10 50 110 70
// has distance 80 and one at 10 10 110 30 has 0. The hint must be in left, bottom, right, top
// order, as rect_of returns its values that way.
FormsResult<pdfobj::ObjectId> find_widget(const velmora_doc::Document& doc, std::uint32_t page,
                                          const std::string& name, const std::optional<Rect>& hint) {
  auto refs = doc_result(doc.page_annotation_refs(page));
  if (!refs) return std::unexpected(std::move(refs.error()));
  const pdfobj::Graph& graph = doc.edited_graph();
  std::optional<pdfobj::ObjectId> best;
  double best_distance = 0;
  for (pdfobj::ObjectId id : *refs) {
    auto dict = doc.dictionary(id);
    if (!dict) continue;
    const Object* subtype = (*dict)->get("Subtype");
    if (!subtype || !subtype->is_name("Widget")) continue;
    auto widget_name = full_name(graph, **dict);
    if (!widget_name || *widget_name != name) continue;
    double distance = 0;
    if (auto rect = rect_of(**dict); rect && hint) {
      for (std::size_t i = 0; i < 4; ++i) distance += std::abs(double{(*hint)[i]} - (*rect)[i]);
    }
    // The strict comparison keeps the earlier annotation on a tie. Without a hint all distances
    // are 0, so the first match wins.
    if (!best || distance < best_distance) {
      best = id;
      best_distance = distance;
    }
  }
  if (!best) return std::unexpected(FormsError::no_such_field(name));
  return *best;
}

FormsResult<FieldStyle> field_style(const velmora_doc::Document& doc, std::uint32_t page,
                                    const std::string& name, const std::optional<Rect>& hint) {
  auto id = find_widget(doc, page, name, hint);
  if (!id) return std::unexpected(std::move(id.error()));
  auto widget = doc.dictionary(*id);
  if (!widget) return std::unexpected(FormsError::no_such_field(name));
  return read_style(doc.edited_graph(), **widget);
}

// Lays the update over the current style, then takes one of two ways: a button gets new appearance
// streams here, while other fields get a new DA and are redrawn by write_text_appearances.
FormsResult<void> update_field(velmora_doc::Document& doc, std::uint32_t page, const std::string& name,
                               const std::optional<Rect>& hint, const FieldUpdate& update) {
  if (auto finite = check_finite_update(update); !finite) return finite;
  auto id = find_widget(doc, page, name, hint);
  if (!id) return std::unexpected(std::move(id.error()));
  auto stored = doc.dictionary(*id);
  if (!stored) return std::unexpected(FormsError::no_such_field(name));
  const pdfobj::Graph& graph = doc.edited_graph();
  // The edits go to a copy. An error return before replace_object leaves the stored widget as it
  // was.
  Dictionary widget = **stored;
  const Object* type = inherited(graph, widget, "FT");
  const bool button = type && type->is_name("Btn");

  FieldStyle style = read_style(graph, widget);
  if (update.font) style.font = *update.font;
  if (update.size) style.size = clamp_finite(*update.size, 0, kMaxSize);
  if (update.colour)
    for (std::size_t i = 0; i < 3; ++i) style.colour[i] = clamp_finite((*update.colour)[i], 0, 1);
  if (update.check) style.check = *update.check;

  if (update.rect) {
    const auto [x0, y0, x1, y1] = *update.rect;
    double left = std::fmin(x0, x1), bottom = std::fmin(y0, y1), right = std::fmax(x0, x1),
           top = std::fmax(y0, y1);
    if (button) {
      // The square keeps the top left corner: 20 50 25 60 has a shorter side of 5, which is raised
      // to 12, giving 20 48 32 60.
      const double side = std::max(std::min(right - left, top - bottom), kMinCheckbox);
      bottom = top - side;
      right = left + side;
    }
    // Finite corners can still lie too far apart for a float: -3e38 and 3e38 differ by 6e38.
    if (!std::isfinite(static_cast<float>(right - left)) || !std::isfinite(static_cast<float>(top - bottom)))
      return std::unexpected(FormsError::not_finite("rectangle"));
    widget.set("Rect", Object(pdfobj::Array{real(left), real(bottom), real(right), real(top)}));
  }
  // Drawing size for a widget without a usable Rect. Otherwise rect_of sees the Rect just set on
  // the copy, and each side counts as at least 1.
  double w = 12;
  double h = 12;
  if (auto rect = rect_of(widget)) {
    w = std::max((*rect)[2] - (*rect)[0], 1.0);
    h = std::max((*rect)[3] - (*rect)[1], 1.0);
  }

  if (button) {
    widget.set("DA", pdfobj::literal(detail::checkbox_da(style)));
    // Starts from the existing MK so that its other entries survive; only the caption is replaced.
    Dictionary mk;
    if (const Object* mk_entry = widget.get("MK"))
      if (const Dictionary* existing = graph.resolve(*mk_entry).if_dict()) mk = *existing;
    mk.set("CA", pdfobj::literal(caption(style.check)));
    widget.set("MK", Object(std::move(mk)));
    // The old on-state name has to be read before AP is overwritten. Keeping it lets the widget's
    // AS and V still name a state that exists.
    auto ap = detail::checkbox_appearances(doc, style, w, h, on_state(graph, widget));
    if (!ap) return std::unexpected(std::move(ap.error()));
    widget.set("AP", Object(std::move(*ap)));
    doc.replace_object(*id, Object(std::move(widget)));
    return {};
  }

  // The DA written below names this font resource, so the form has to have it first.
  if (auto font = doc_result(doc.ensure_acroform_font(style.font.resource_name(), style.font.base_font()));
      !font)
    return std::unexpected(std::move(font.error()));
  widget.set("DA", pdfobj::literal(text_da(style)));
  // The widget must be stored before the redraw, which works on the document's graph and not on
  // the local copy. The redraw selects by name alone, so other fields with the same name are
  // accepted too.
  doc.replace_object(*id, Object(std::move(widget)));
  appearance::write_text_appearances(doc.edited_graph(),
                                     [&name](const std::string& candidate) { return candidate == name; });
  return {};
}

}  // namespace velmora_forms::style
