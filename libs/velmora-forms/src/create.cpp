// Creating text fields and check boxes.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <velmora_doc/page_tree.hpp>
#include <velmora_utf/utf.hpp>

#include "internal.hpp"
#include "velmora_forms/create.hpp"

namespace velmora_forms {

using detail::doc_result;
using detail::real;
using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;
using pdfobj::Operation;

namespace {

// An empty text counts as blank too, since the loop then finds nothing to reject.
// create_field_styled turns a blank name into the EmptyName error.
bool blank(std::string_view text) {
  for (char32_t c : velmora_utf::decode_utf8(text))
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) return false;
  return true;
}

Array reals(std::initializer_list<double> values) {
  Array array;
  for (double v : values) array.push_back(real(v));
  return array;
}

// NaN-ignoring minimum and maximum.
float low(float a, float b) { return std::fmin(a, b); }
float high(float a, float b) { return std::fmax(a, b); }

}  // namespace

// Picks a face by looking for name fragments in an ASCII-lowercased copy of the name, so "Times
// New Roman" gives Times. A name that matches no fragment falls back to Helvetica.
FieldFont FieldFont::nearest(std::string_view font_name) {
  std::string lower(font_name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto contains_any = [&lower](std::initializer_list<std::string_view> parts) {
    return std::ranges::any_of(
        parts, [&lower](std::string_view part) { return lower.find(part) != std::string::npos; });
  };
  // The fixed-width test comes first, so a name that also holds a serif fragment, such as "Mono
  // Serif", still becomes Courier.
  if (contains_any({"cour", "mono", "consol", "menlo"})) return Courier;
  // "serif" also matches inside "Sans Serif", so a name with "sans" in it is sent back to
  // Helvetica: "MS Sans Serif" gives Helvetica, "Noto Serif" gives Times.
  if (contains_any({"times", "tiro", "serif", "roman", "georgia", "garamond", "cambria", "minion", "palatino",
                    "book"}))
    return contains_any({"sans"}) ? Helvetica : Times;
  return Helvetica;
}

// The name a DA string uses after its slash. It must be registered in the form together with
// base_font() of the same value, as create_field_styled does, or the DA points at no font.
std::string_view FieldFont::resource_name() const {
  switch (value) {
    case Times:
      return "TiRo";
    case Courier:
      return "Cour";
    default:
      return "Helv";
  }
}

// Keep the cases in step with resource_name(): the two are passed as a pair to
// ensure_acroform_font.
std::string_view FieldFont::base_font() const {
  switch (value) {
    case Times:
      return "Times-Roman";
    case Courier:
      return "Courier";
    default:
      return "Helvetica";
  }
}

// The results are character codes in ZapfDingbats, the font that checkbox_da names, not text to
// read. They go into CA of the MK dictionary, while append_check_mark draws the same shapes as
// paths.
std::string_view caption(CheckStyle check) {
  switch (check) {
    case CheckStyle::Cross:
      return "8";
    case CheckStyle::Circle:
      return "l";
    case CheckStyle::Square:
      return "n";
    default:
      return "4";
  }
}

// Writes at most three decimals and drops trailing zeros, then a bare point: 0.5 goes from "0.500"
// to "0.5", and 12 from "12.000" to "12". NaN and infinity would come out as words, which a
// content stream can't hold, so callers check the style first.
std::string number(float value) {
  std::string text = fmt::format("{:.3f}", value);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    while (!text.empty() && text.back() == '.') text.pop_back();
  }
  // A tiny negative such as -0.0001 is formatted as "-0.000" and trimmed to "-0"; it is written as
  // plain zero.
  if (text.empty() || text == "-0") return "0";
  return text;
}

// Equal components take the shorter grey operator: black gives "0 g", pure red gives "1 0 0 rg".
// The floats are compared before they are rounded.
std::string fill_colour(float r, float g, float b) {
  if (r == g && g == b) return number(r) + " g";
  return fmt::format("{} {} {} rg", number(r), number(g), number(b));
}

// Builds strings such as "/Helv 12 Tf 0 g". A negative size is raised to 0, which in a default
// appearance asks the reader to choose the size.
std::string text_da(const FieldStyle& style) {
  return fmt::format("/{} {} Tf {}", style.font.resource_name(), number(std::max(style.size, 0.0F)),
                     fill_colour(style.colour[0], style.colour[1], style.colour[2]));
}

// The border is 1 wide and centred on its path, so the path is inset by 0.5 to keep the whole
// stroke inside the BBox. With w = 12 the path runs from 0.5 to 11.5 and the ink from 0 to 12.
Operations checkbox_box_ops(double w, double h) {
  return {
      Operation("g", {real(0.95)}),
      Operation("re", {Object(0), Object(0), real(w), real(h)}),
      Operation("f"),
      Operation("G", {real(0.35)}),
      Operation("w", {Object(1)}),
      Operation("re", {real(0.5), real(0.5), real(w - 1), real(h - 1)}),
      Operation("S"),
  };
}

// Appends the mark to operations that already paint the box. Sizes follow the shorter side s: for
// a 20 by 20 box the inset i is 4.4, the line width 2.8 and the half extent q 5.6. The lower
// bounds keep inset and line visible in small boxes.
void append_check_mark(Operations& ops, const FieldStyle& style, double w, double h) {
  const double s = std::min(w, h);
  const double i = std::max(0.22 * s, 1.5);
  const auto& [r, g, b] = style.colour;
  auto stroke_setup = [&] {
    ops.emplace_back("RG", std::vector<Object>{real(r), real(g), real(b)});
    ops.emplace_back("w", std::vector<Object>{real(std::max(0.14 * s, 1.0))});
    // Round caps and joins soften the ends and the corner of the stroked marks.
    ops.emplace_back("J", std::vector<Object>{Object(1)});
    ops.emplace_back("j", std::vector<Object>{Object(1)});
  };
  auto point = [&ops](const char* op, double x, double y) {
    ops.emplace_back(op, std::vector<Object>{real(x), real(y)});
  };
  const double cx = w / 2;
  const double cy = h / 2;
  // Half the width of the circle or square, leaving the inset i on both sides of the shorter
  // dimension. The 12 unit minimum in create_field_styled gives at least 6 - 2.64 = 3.36.
  const double q = s / 2 - i;
  switch (style.check) {
    case CheckStyle::Check:
      stroke_setup();
      // In a 20 by 20 box the tick runs from (4.4, 11) down to (8.4, 4.4) and up to (15.6, 15.6);
      // y grows upwards.
      point("m", i, 0.55 * h);
      point("l", 0.42 * w, i);
      point("l", w - i, h - i);
      ops.emplace_back("S");
      break;
    case CheckStyle::Cross:
      stroke_setup();
      point("m", i, i);
      point("l", w - i, h - i);
      // The second "m" starts a new subpath, so one "S" strokes both diagonals without a line
      // joining them.
      point("m", i, h - i);
      point("l", w - i, i);
      ops.emplace_back("S");
      break;
    case CheckStyle::Circle: {
      // Filled shapes need the fill colour "rg"; stroke_setup sets only the stroke colour "RG".
      ops.emplace_back("rg", std::vector<Object>{real(r), real(g), real(b)});
      // The usual control point distance with which one cubic curve approximates a quarter circle
      // of radius q.
      const double k = 0.55228475 * q;
      auto curve = [&ops](double x1, double y1, double x2, double y2, double x3, double y3) {
        ops.emplace_back("c",
                         std::vector<Object>{real(x1), real(y1), real(x2), real(y2), real(x3), real(y3)});
      };
      // Starts at the rightmost point and goes counterclockwise in four quarters, ending where it
      // began, so the fill needs no closing line.
      point("m", cx + q, cy);
      curve(cx + q, cy + k, cx + k, cy + q, cx, cy + q);
      curve(cx - k, cy + q, cx - q, cy + k, cx - q, cy);
      curve(cx - q, cy - k, cx - k, cy - q, cx, cy - q);
      curve(cx + k, cy - q, cx + q, cy - k, cx + q, cy);
      ops.emplace_back("f");
      break;
    }
    case CheckStyle::Square:
      ops.emplace_back("rg", std::vector<Object>{real(r), real(g), real(b)});
      ops.emplace_back("re", std::vector<Object>{real(cx - q), real(cy - q), real(2 * q), real(2 * q)});
      ops.emplace_back("f");
      break;
  }
}

// The box must come first, as its grey fill would otherwise cover the mark.
Operations checkbox_checked_ops(const FieldStyle& style, double w, double h) {
  Operations ops = checkbox_box_ops(w, h);
  append_check_mark(ops, style, w, h);
  return ops;
}

// Wraps the operations in a form XObject whose BBox starts at 0, 0, so they draw in the widget's
// own coordinates and not the page's. Both checks come before add_object, so a failure here adds
// nothing to the document. An empty list of operations gives an empty stream.
FormsResult<pdfobj::ObjectId> appearance_stream(velmora_doc::Document& doc, const Operations& operations,
                                                double w, double h) {
  auto bytes = pdfobj::encode_content(operations);
  if (!bytes) return std::unexpected(FormsError::from_doc(velmora_doc::DocError::write(bytes.error())));
  // The cast also rejects a double that is finite but too large for a float, such as 1e39.
  if (!std::isfinite(static_cast<float>(w)) || !std::isfinite(static_cast<float>(h)))
    return std::unexpected(FormsError::not_finite("rectangle"));
  Dictionary dict;
  dict.append_new("Type", pdfobj::name("XObject"));
  dict.append_new("Subtype", pdfobj::name("Form"));
  dict.append_new("BBox", Object(Array{Object(0), Object(0), real(w), real(h)}));
  // The operations built in this file draw only paths with device colours, so they refer to no
  // font or other resource.
  dict.append_new("Resources", Object(Dictionary{}));
  return doc.add_object(Object(pdfobj::Stream{std::move(dict), pdfobj::SharedBytes(std::move(*bytes))}));
}

// Checks only that the numbers are finite; a colour outside 0 to 1 or a negative size passes.
FormsResult<void> check_finite_style(const FieldStyle& style) {
  if (!std::isfinite(style.size)) return std::unexpected(FormsError::not_finite("size"));
  if (!std::ranges::all_of(style.colour, [](float c) { return std::isfinite(c); }))
    return std::unexpected(FormsError::not_finite("colour"));
  return {};
}

// Name, rectangle and style are checked before the document is first changed. After that come the
// appearance and fonts, then the widget object, and last its links from the page and the form. The
// dictionary is field and widget in one, which is why a single id serves both lists.
FormsResult<pdfobj::ObjectId> create_field_styled(velmora_doc::Document& doc, const NewField& field,
                                                  const FieldStyle& style) {
  if (blank(field.name)) return std::unexpected(FormsError::empty_name());
  if (!std::ranges::all_of(field.rect, [](float v) { return std::isfinite(v); }))
    return std::unexpected(FormsError::not_finite("rectangle"));
  if (auto finite = check_finite_style(style); !finite) return std::unexpected(std::move(finite.error()));

  const auto [x0, y0, x1, y1] = field.rect;
  const bool checkbox = field.kind == NewFieldKind::Checkbox;
  std::array<double, 4> rect{x0, y0, x1, y1};
  if (checkbox) {
    // A check box becomes a square at the upper left corner of the given rectangle, with the
    // shorter side but at least 12. Corners (100, 700) and (130, 720) give side 20 and the
    // rectangle 100, 700, 120, 720; a mere point gives a 12 by 12 box below and to the right of
    // it.
    const double left = low(x0, x1);
    const double top = high(y0, y1);
    const double side = std::max(std::min(std::abs(double{x1} - x0), std::abs(double{y1} - y0)), 12.0);
    rect = {left, top - side, left + side, top};
  }
  // A text field keeps its corners in the order given, so the size needs the absolute difference.
  // The minimum of 1 keeps the BBox from being empty.
  const double w = std::max(std::abs(rect[2] - rect[0]), 1.0);
  const double h = std::max(std::abs(rect[3] - rect[1]), 1.0);
  // Finite corners can still lie too far apart for a float: -3e38 and 3e38 are each fine, but the
  // width of 6e38 is not.
  if (!std::ranges::all_of(rect, [](double v) { return std::isfinite(static_cast<float>(v)); }) ||
      !std::isfinite(static_cast<float>(w)) || !std::isfinite(static_cast<float>(h)))
    return std::unexpected(FormsError::not_finite("rectangle"));

  Dictionary dict;
  dict.append_new("Type", pdfobj::name("Annot"));
  dict.append_new("Subtype", pdfobj::name("Widget"));
  // Names that are not ASCII go in as UTF-16 text strings, which every reader decodes.
  dict.append_new("T", velmora_doc::page_tree::encode_text_string(field.name));
  dict.append_new("Rect", Object(reals({rect[0], rect[1], rect[2], rect[3]})));
  // The annotation flag Print, so the field also shows on paper.
  dict.append_new("F", Object(4));

  if (checkbox) {
    dict.append_new("FT", pdfobj::name("Btn"));
    // V and AS must name a state that AP has. "Off" is one of the two keys checkbox_appearances
    // writes; the other is the "Yes" passed below.
    dict.append_new("V", pdfobj::name("Off"));
    dict.append_new("AS", pdfobj::name("Off"));
    dict.append_new("DA", pdfobj::literal(detail::checkbox_da(style)));
    Dictionary mk;
    // The same greys as in checkbox_box_ops, so a reader that rebuilds the box from MK gets a
    // matching look. Change both together.
    mk.append_new("BC", Object(reals({0.35, 0.35, 0.35})));
    mk.append_new("BG", Object(reals({0.95, 0.95, 0.95})));
    mk.append_new("CA", pdfobj::literal(caption(style.check)));
    dict.append_new("MK", Object(std::move(mk)));
    Dictionary bs;
    bs.append_new("W", Object(1));
    bs.append_new("S", pdfobj::name("S"));
    dict.append_new("BS", Object(std::move(bs)));
    auto ap = detail::checkbox_appearances(doc, style, w, h, "Yes");
    if (!ap) return std::unexpected(std::move(ap.error()));
    dict.append_new("AP", Object(std::move(*ap)));
  } else {
    dict.append_new("FT", pdfobj::name("Tx"));
    dict.append_new("V", pdfobj::literal(""));
    dict.append_new("DA", pdfobj::literal(text_da(style)));
    // Helvetica is registered whatever font the style asks for, because the form's DA set next
    // names /Helv.
    if (auto font = doc_result(doc.ensure_acroform_font("Helv", "Helvetica")); !font)
      return std::unexpected(std::move(font.error()));
    Dictionary form_da;
    form_da.append_new("DA", pdfobj::literal("/Helv 0 Tf 0 g"));
    if (auto merged = doc_result(doc.merge_acroform_entries(std::move(form_da))); !merged)
      return std::unexpected(std::move(merged.error()));
    // The field's own DA from text_da names this resource, so it has to exist in the form as well.
    if (auto font = doc_result(doc.ensure_acroform_font(style.font.resource_name(), style.font.base_font()));
        !font)
      return std::unexpected(std::move(font.error()));
    Dictionary bs;
    bs.append_new("W", Object(0));
    bs.append_new("S", pdfobj::name("S"));
    dict.append_new("BS", Object(std::move(bs)));
    // The field starts without text, so its appearance has nothing to draw but still carries the
    // right BBox.
    auto empty = appearance_stream(doc, {}, w, h);
    if (!empty) return empty;
    Dictionary ap;
    ap.append_new("N", Object(*empty));
    dict.append_new("AP", Object(std::move(ap)));
  }

  const pdfobj::ObjectId id = doc.add_object(Object(std::move(dict)));
  Dictionary need;
  // Asks readers to build field appearances themselves.
  need.append_new("NeedAppearances", Object(true));
  if (auto merged = doc_result(doc.merge_acroform_entries(std::move(need))); !merged)
    return std::unexpected(std::move(merged.error()));
  // The page's annotation list makes the widget appear; the form's field list, next, makes it part
  // of the form.
  if (auto added = doc_result(doc.append_annotation_ref(field.page_index, id)); !added)
    return std::unexpected(std::move(added.error()));
  if (auto listed = doc_result(doc.ensure_acroform_and_append_field(id)); !listed)
    return std::unexpected(std::move(listed.error()));
  return id;
}

namespace detail {

// The size is fixed at 0, so the style's size has no effect on a check box.
std::string checkbox_da(const FieldStyle& style) {
  return "/ZaDb 0 Tf " + fill_colour(style.colour[0], style.colour[1], style.colour[2]);
}

// Draws both states up front, so switching the box later only means changing AS to "Off" or to
// on_state. The caller must use that same on_state text for the checked value.
FormsResult<Dictionary> checkbox_appearances(velmora_doc::Document& doc, const FieldStyle& style, double w,
                                             double h, const std::string& on_state) {
  // The streams draw their marks as paths, but the DA from checkbox_da names /ZaDb, so the font
  // must be there for readers that redraw the box.
  if (auto font = doc_result(doc.ensure_acroform_font("ZaDb", "ZapfDingbats")); !font)
    return std::unexpected(std::move(font.error()));
  auto off = appearance_stream(doc, checkbox_box_ops(w, h), w, h);
  if (!off) return std::unexpected(std::move(off.error()));
  auto on = appearance_stream(doc, checkbox_checked_ops(style, w, h), w, h);
  if (!on) return std::unexpected(std::move(on.error()));
  Dictionary normal;
  normal.append_new("Off", Object(*off));
  normal.append_new(on_state, Object(*on));
  Dictionary ap;
  ap.append_new("N", Object(std::move(normal)));
  return ap;
}

}  // namespace detail

}  // namespace velmora_forms
