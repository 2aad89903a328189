// Drawing one text or choice widget: frame, font choice, text layout and the
// rows of a list box.
#include <algorithm>
#include <cmath>

#include <velmora_metrics/widths.hpp>

#include "internal.hpp"
#include "velmora_forms/appearance.hpp"

namespace velmora_forms::appearance {

using detail::real;
using pdfobj::Dictionary;
using pdfobj::Object;
using velmora_metrics::GlyphWidths;

namespace {

constexpr double kInset = 2;          // text inset beyond the border
constexpr double kMinAutoSize = 4;    // smallest automatic size; single-line height reserve
constexpr double kLineHeight = 1.15;  // line and row height per unit of size
constexpr double kCentre = 0.511;     // list rows: baseline at (row height − 0.511 × size) / 2
constexpr double kStartSize = 12;     // first multiline size; list-box size
constexpr double kSizeStep = 0.5;
// Going from 12 down to 4 in steps of 0.5 takes 17 sizes, so this cap and kMinAutoSize end the
// multiline search on the same pass.
constexpr int kMaxSizes = 17;

// Measures shared by the text layout, the list rows and the clip. The inner width leaves out
// border and inset on both sides, the inner height leaves out the border alone.
struct Geometry {
  double bw, pad, iw, ih;
};

// A box of 100 × 20 with a border of 1 gives pad 3, inner width 94 and inner height 18. Both inner
// sizes are held at 1 or more, so a box smaller than its border still gives a positive size to fit
// text to.
Geometry geometry_of(const WidgetPlan& plan) {
  double bw = plan.border ? plan.border->width : 0;
  double pad = bw + kInset;
  return {bw, pad, std::max(plan.width - 2 * pad, 1.0), std::max(plan.height - 2 * bw, 1.0)};
}

// The clip runs along the inside of the border and not along the inset, so glyphs may reach into
// the inset but never paint over the frame. A border thicker than half the box gives an empty
// clip, not a negative one.
Operation clip_rect(const WidgetPlan& plan, double bw) {
  return Operation("re", {real(bw), real(bw), real(std::max(plan.width - 2 * bw, 0.0)),
                          real(std::max(plan.height - 2 * bw, 0.0))});
}

// Values other than 1 and 2 are set left. In a box 100 wide with pad 3, text 40 wide starts at 30
// when centred and at 57 when set right; centred text wider than the box starts at a negative x
// and is cut on both sides.
double aligned_x(const WidgetPlan& plan, double pad, double printed) {
  if (plan.quadding == 1) return (plan.width - printed) / 2;
  if (plan.quadding == 2) return plan.width - pad - printed;
  return pad;
}

// Tm replaces the text matrix instead of adding to it, so each line is given its absolute place
// and does not depend on the line before.
Operation position(double x, double y) {
  return Operation("Tm", {Object(1), Object(0), Object(0), Object(1), real(x), real(y)});
}

Operation show(std::string bytes) { return Operation("Tj", {Object(pdfobj::String(std::move(bytes)))}); }

// Font, widths and metrics must describe the same face: the text is laid out with the last two and
// shown with the first.
struct ChosenFont {
  FieldFont font;
  GlyphWidths widths;
  VerticalMetrics metrics;
};

// The top and bottom of the font boxes of the standard faces.
VerticalMetrics standard_metrics(std::string_view base) {
  // Heights are in thousandths of the font size. The match is exact, and a name outside the table
  // gets the default metrics.
  static constexpr std::pair<std::string_view, VerticalMetrics> kFaces[] = {
      {"Helvetica", {931, -225}},         {"Helvetica-Bold", {962, -228}},
      {"Helvetica-Oblique", {931, -225}}, {"Helvetica-BoldOblique", {962, -228}},
      {"Times-Roman", {898, -218}},       {"Times-Bold", {935, -218}},
      {"Times-Italic", {883, -217}},      {"Times-BoldItalic", {921, -218}},
      {"Courier", {805, -250}},           {"Courier-Bold", {801, -250}},
      {"Courier-Oblique", {805, -250}},   {"Courier-BoldOblique", {801, -250}},
  };
  for (const auto& [name, metrics] : kFaces)
    if (name == base) return metrics;
  return {};
}

// Heights a font dictionary gives that a text can be placed by.
bool plausible(const VerticalMetrics& m) {
  // Rejects descriptors filled with zeros, a Descent written as a positive number and boxes too
  // flat to centre by; 718 and -207 pass, 0 and 0 do not.
  return m.ascent > 0 && m.ascent <= 2000 && m.descent <= 0 && m.descent >= -1000 &&
         m.ascent - m.descent >= 500;
}

// A font of the form's own: its descriptor's Ascent and Descent, else its
// font box, else the standard face its name gives.
VerticalMetrics metrics_of(const pdfobj::Graph& doc, const Dictionary& font, const std::string* base) {
  const Object* descriptor_entry = font.get("FontDescriptor");
  if (const Dictionary* d = descriptor_entry ? doc.resolve(*descriptor_entry).if_dict() : nullptr) {
    const Object* ascent = d->get("Ascent");
    const Object* descent = d->get("Descent");
    auto a = ascent ? finite_number(doc.resolve(*ascent)) : std::nullopt;
    auto b = descent ? finite_number(doc.resolve(*descent)) : std::nullopt;
    // The two heights are taken only as a pair. If one is missing or out of range, both are
    // dropped and the font box is tried.
    if (a && b && plausible({*a, *b})) return {*a, *b};
    const Object* box_entry = d->get("FontBBox");
    if (const pdfobj::Array* box = box_entry ? doc.resolve(*box_entry).if_array() : nullptr) {
      // A font box is left, bottom, right, top, so index 3 is the ascent and index 1 the descent.
      if (auto n = numbers(doc, *box, 4); n && plausible({(*n)[3], (*n)[1]})) return {(*n)[3], (*n)[1]};
    }
  }
  return base ? standard_metrics(*base) : VerticalMetrics{};
}

// The last resort of choose_font. The widths are dereferenced unchecked, so the metrics library
// has to know this face.
ChosenFont helvetica() {
  return {StandardFace{"Helvetica"}, *velmora_metrics::standard_font_widths("Helvetica"), {}};
}

// The font the text is measured and shown with, from the form's DR entry
// under the default appearance's resource name.
ChosenFont choose_font(const pdfobj::Graph& doc, const FormDefaults& defaults, const std::string& resource) {
  // Tries three answers in order: the form's own font if the encoded bytes can be shown and
  // measured with it, then the standard face of the same name, then Helvetica.
  const Object* entry = defaults.fonts.get(resource);
  if (!entry) return helvetica();
  const Dictionary* font = doc.resolve(*entry).if_dict();
  if (!font) return helvetica();
  const Object* base_object = font->get("BaseFont");
  const std::string* base = nullptr;
  if (base_object && doc.resolve(*base_object).is_name()) base = &doc.resolve(*base_object).as_name();
  // A subset font may hold only the glyphs of the text it was made for, so new text cannot rely on
  // it.
  const bool subset = base && velmora_metrics::is_subset_name(*base);

  const Object* subtype = font->get("Subtype");
  const Object* encoding = font->get("Encoding");
  const bool simple_type =
      subtype && (doc.resolve(*subtype).is_name("Type1") || doc.resolve(*subtype).is_name("MMType1") ||
                  doc.resolve(*subtype).is_name("TrueType"));
  // The text is encoded as WinAnsi bytes, so only a font with exactly this named encoding shows
  // them as meant. An encoding dictionary fails the test even if it is based on WinAnsi.
  const bool win_ansi = encoding && doc.resolve(*encoding).is_name("WinAnsiEncoding");
  if (simple_type && win_ansi && !subset) {
    if (auto widths = velmora_metrics::widths_of(velmora_metrics::GraphResolve(doc), *font))
      return {ExistingFont{*entry}, std::move(*widths), metrics_of(doc, *font, base)};
  }
  if (subset) return helvetica();
  if (const Object* descriptor = font->get("FontDescriptor")) {
    if (const Dictionary* d = doc.resolve(*descriptor).if_dict()) {
      // An embedded font that got this far could not be used as it is. Its glyphs may differ from
      // the standard face whose name it bears, so it is not replaced by that face.
      if (d->contains("FontFile") || d->contains("FontFile2") || d->contains("FontFile3")) return helvetica();
    }
  }
  if (base && is_standard_face(*base)) {
    if (auto widths = velmora_metrics::standard_font_widths(*base))
      return {StandardFace{*base}, std::move(*widths), standard_metrics(*base)};
  }
  return helvetica();
}

// Line breaking of the multiline layout at size `size`. Widths of simple
// fonts add up byte by byte, so a line is measured as it grows rather than
// anew for every word.
class Wrapper {
 public:
  // Keeps a reference to the widths, which must outlive the wrapper.
  Wrapper(const GlyphWidths& widths, double size, double inner_width)
      : widths_(widths), size_(size), inner_width_(inner_width) {}

  // Appends the lines of one paragraph; false when a width cannot be measured.
  bool wrap(std::string_view paragraph, std::vector<std::string>& lines) const {
    std::string current;
    double current_width = 0;
    std::size_t start = 0;
    while (true) {
      // The paragraph is split at every single space, so a run of spaces yields empty words.
      // Inside a line these put the spaces back; at the start of a line they add nothing, and
      // leading spaces vanish.
      std::size_t space = paragraph.find(' ', start);
      std::string_view word =
          paragraph.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
      auto word_width = widths_.width(word);
      if (!word_width) return false;
      double candidate = *word_width;
      if (!current.empty()) {
        auto space_width = widths_.width(" ");
        if (!space_width) return false;
        // The joining space is counted before the word is accepted, so the width tested is that of
        // the line as it would be shown.
        candidate += current_width + *space_width;
      }
      if (fits(candidate)) {
        if (!current.empty()) current.push_back(' ');
        current.append(word);
        current_width = candidate;
      } else {
        // The word does not fit behind the current text, so that line is finished and the space
        // between them is dropped.
        if (!current.empty()) {
          lines.push_back(std::move(current));
          current.clear();
          current_width = 0;
        }
        // Also handles a word too wide for a whole line. With bytes of 500 units at size 12, each
        // takes 6; in a width of 20 three fit, so "abcdefgh" becomes "abc", "def" and "gh". The
        // rest stays in the current line, where the next word may join it.
        for (char byte : word) {
          auto byte_width = widths_.width(std::string_view(&byte, 1));
          if (!byte_width) return false;
          current.push_back(byte);
          current_width += *byte_width;
          // A line keeps at least one byte even if that byte is too wide, otherwise a very narrow
          // box would never use up the word.
          if (current.size() >= 2 && !fits(current_width)) {
            current.pop_back();
            lines.push_back(std::move(current));
            current.assign(1, byte);
            current_width = *byte_width;
          }
        }
      }
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
    // Pushed even when empty, so an empty paragraph keeps its blank line.
    lines.push_back(std::move(current));
    return true;
  }

 private:
  // Widths are in thousandths of the font size: 5000 units at size 10 are 50 wide.
  bool fits(double units) const { return units * size_ / 1000 <= inner_width_; }

  const GlyphWidths& widths_;
  double size_;
  double inner_width_;
};

// The text's paragraphs as WinAnsi bytes: one for a single-line field.
std::optional<std::vector<std::string>> prepared_text(const WidgetPlan& plan) {
  // A result holds at least one paragraph, possibly empty, which lets the single-line layout take
  // the front without a check. One paragraph that cannot be encoded fails the whole text.
  std::vector<std::string> paragraphs;
  if (!plan.multiline) {
    std::string line = plan.text;
    std::ranges::replace(line, '\n', ' ');
    std::ranges::replace(line, '\r', ' ');
    auto bytes = encode(line);
    if (!bytes) return std::nullopt;
    paragraphs.push_back(std::move(*bytes));
    return paragraphs;
  }
  std::string text;
  text.reserve(plan.text.size());
  for (std::size_t i = 0; i < plan.text.size(); ++i) {
    char c = plan.text[i];
    // CR LF, a lone CR and a lone LF each become one line break; taking CR LF as two would add a
    // blank line.
    if (c == '\r') {
      if (i + 1 < plan.text.size() && plan.text[i + 1] == '\n') ++i;
      c = '\n';
    }
    text.push_back(c);
  }
  std::size_t start = 0;
  while (true) {
    // A break at the end of the text leaves an empty last paragraph: "a\n" gives "a" and "".
    std::size_t end = text.find('\n', start);
    auto bytes = encode(
        std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!bytes) return std::nullopt;
    paragraphs.push_back(std::move(*bytes));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return paragraphs;
}

}  // namespace

// The background comes first so that the border lies on top of it. The last two operations must
// stay the empty BMC and EMC pair, because callers cut them off by count to put in their own
// content.
Operations WidgetPlan::frame() const {
  Operations ops;
  const double w = width;
  const double h = height;
  if (background) {
    ops.push_back(*background);
    ops.emplace_back("re", std::vector<Object>{real(0), real(0), real(w), real(h)});
    ops.emplace_back("f");
  }
  if (border) {
    const double bw = border->width;
    ops.push_back(border->colour);
    ops.emplace_back("w", std::vector<Object>{real(bw)});
    // A stroke spreads half its width to each side of the path, so the path is moved in by half. A
    // border of 2 in a box of 100 × 20 runs from (1, 1) with size 98 × 18 and touches the edge
    // without crossing it.
    Operation rect("re", {real(bw / 2), real(bw / 2), real(w - bw), real(h - bw)});
    if (border->style == "D") {
      ops.emplace_back("d", std::vector<Object>{Object(border->dash), Object(0)});
      ops.push_back(std::move(rect));
    } else if (border->style == "U") {
      // An underline is only the bottom edge. Styles other than D and U get the full solid
      // rectangle below.
      ops.emplace_back("m", std::vector<Object>{Object(0), real(bw / 2)});
      ops.emplace_back("l", std::vector<Object>{real(w), real(bw / 2)});
    } else {
      ops.push_back(std::move(rect));
    }
    ops.emplace_back("S");
  }
  ops.emplace_back("BMC", std::vector<Object>{pdfobj::name("Tx")});
  ops.emplace_back("EMC");
  return ops;
}

// Fails when a text cannot be encoded or measured; the caller then draws no text at all. A font
// size above zero is used as given, zero or less asks for a fitted size.
std::optional<Layout> WidgetPlan::lay_out(const GlyphWidths& widths, const VerticalMetrics& metrics) const {
  auto paragraphs = prepared_text(*this);
  if (!paragraphs) return std::nullopt;
  const Geometry g = geometry_of(*this);
  Layout layout;
  // Scaled to one unit of font size for the centring below. At 0.931 and -0.225, size 10 in a
  // height of 20 puts the baseline at (20 − 7.06) / 2 = 6.47, leaving 4.22 above and below the
  // glyphs.
  const double ascent = metrics.ascent / 1000;
  const double descent = metrics.descent / 1000;
  // The baseline that centres the glyphs' full height in the box.
  auto centred = [&](double s) { return (height - (ascent + descent) * s) / 2; };

  if (!multiline) {
    const std::string& text = paragraphs->front();
    // The glyphs' full height fits the inner box, also in a font taller than the line height.
    const double smax =
        std::max(std::min((g.ih - kMinAutoSize) / kLineHeight, g.ih / (ascent - descent)), kMinAutoSize);
    // Text longer than the comb has cells is not cut; it falls through to the plain single line.
    if (comb && max_len > 0 && text.size() <= static_cast<std::uint64_t>(max_len)) {
      const double cell = width / static_cast<double>(max_len);
      std::vector<double> byte_widths;
      for (char byte : text) {
        auto b = widths.width(std::string_view(&byte, 1));
        if (!b) return std::nullopt;
        byte_widths.push_back(*b);
      }
      double s = da.font_size;
      if (s <= 0) {
        double m = byte_widths.empty() ? 0 : *std::ranges::max_element(byte_widths);
        // The widest glyph sets the size for every cell, with 1 unit of the cell kept free. Cells
        // of 20 and a widest glyph of 1000 units allow 19, unless the height limit is smaller.
        s = m > 0 ? std::max(std::min(smax, (cell - 1) * 1000 / m), kMinAutoSize) : smax;
      }
      layout.size = s;
      const double y = centred(s);
      for (std::size_t i = 0; i < text.size(); ++i) {
        // Each glyph is centred in its own cell: in cells of 20, the third glyph, 6 wide, starts
        // at 40 + 7 = 47.
        double x = static_cast<double>(i) * cell + (cell - byte_widths[i] * s / 1000) / 2;
        layout.lines.push_back({x, y, std::string(1, text[i])});
      }
      return layout;
    }
    auto u = widths.width(text);
    if (!u) return std::nullopt;
    double s = da.font_size;
    // The smaller of the height and width limits wins. An inner height of 18 with the metrics
    // above allows 12.17; 20000 units in an inner width of 94 allow 4.7. Below 4 the size stops
    // shrinking and the clip cuts the text.
    if (s <= 0) s = *u > 0 ? std::max(std::min(smax, g.iw * 1000 / *u), kMinAutoSize) : smax;
    layout.size = s;
    if (!text.empty()) {
      double printed = *u * s / 1000;
      layout.lines.push_back({aligned_x(*this, g.pad, printed), centred(s), text});
    }
    return layout;
  }

  auto wrap_at = [&](double s) -> std::optional<std::vector<std::string>> {
    Wrapper wrapper(widths, s, g.iw);
    std::vector<std::string> lines;
    for (const std::string& paragraph : *paragraphs)
      if (!wrapper.wrap(paragraph, lines)) return std::nullopt;
    return lines;
  };
  double s = da.font_size;
  std::optional<std::vector<std::string>> lines;
  if (s > 0) {
    lines = wrap_at(s);
  } else {
    const double available = g.ih - kInset;
    s = kStartSize;
    for (int tried = 1;; ++tried) {
      lines = wrap_at(s);
      if (!lines) return std::nullopt;
      // Wrapping is redone at each size because smaller text also breaks into fewer lines. With 48
      // available, four lines need 55.2 at size 12 and 46 at size 10, where the search would stop.
      // At the smallest size the lines are taken even if they overflow.
      if (s <= kMinAutoSize || tried >= kMaxSizes ||
          available >= static_cast<double>(lines->size()) * s * kLineHeight)
        break;
      s = std::max(s - kSizeStep, kMinAutoSize);
    }
  }
  if (!lines) return std::nullopt;
  layout.size = s;
  // The first line's tallest glyphs reach the inset below the top.
  const double y0 = height - g.bw - kInset - ascent * s;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    auto u = widths.width((*lines)[i]);
    if (!u) return std::nullopt;
    layout.lines.push_back({aligned_x(*this, g.pad, *u * s / 1000),
                            y0 - static_cast<double>(i) * kLineHeight * s, std::move((*lines)[i])});
  }
  return layout;
}

// Needs the rows to be set, which draw checks before calling.
std::optional<Operations> WidgetPlan::draw_rows(const GlyphWidths& widths) const {
  std::vector<std::string> rows_bytes;
  for (const std::string& label : rows->labels) {
    auto bytes = encode(label);
    if (!bytes) return std::nullopt;
    rows_bytes.push_back(std::move(*bytes));
  }
  const Geometry g = geometry_of(*this);
  const double s = da.font_size > 0 ? da.font_size : kStartSize;
  const double r = kLineHeight * s;
  const std::size_t n = rows_bytes.size();
  // More rows than the list has never matter (and a huge box must not overflow the count).
  const double fitting = std::floor(std::max(height - 2 * g.bw, 0.0) / r);
  // Compared as doubles before the cast, so only a count below the number of rows is converted. A
  // height of 72 with a border of 1 holds 70 / 13.8, that is 5 whole rows at size 12.
  const std::size_t visible = fitting >= static_cast<double>(n)
                                  ? std::max<std::size_t>(n, 1)
                                  : std::max<std::size_t>(static_cast<std::size_t>(fitting), 1);
  std::vector<bool> is_selected(n, false);
  for (std::size_t index : rows->selected)
    if (index < n) is_selected[index] = true;
  std::size_t top = std::min(rows->top_index, std::max<std::size_t>(n, 1) - 1);
  if (!rows->selected.empty()) {
    // Scrolls just far enough to show the first selected row: with 5 visible rows and top 0, a
    // selection at 7 moves the top to 3, so rows 3 to 7 show.
    std::size_t first = *std::ranges::min_element(rows->selected);
    if (first < top)
      top = first;
    else if (first >= top + visible)
      top = first - visible + 1;
  }

  Operations ops = frame();
  ops.resize(ops.size() - 2);
  ops.emplace_back("BMC", std::vector<Object>{pdfobj::name("Tx")});
  ops.emplace_back("q");
  ops.push_back(clip_rect(*this, g.bw));
  // W takes effect only with the next path-painting operator, and n ends the path without painting
  // it.
  ops.emplace_back("W");
  ops.emplace_back("n");
  for (std::size_t row = top, drawn = 0; row < n && drawn < visible; ++row, ++drawn) {
    const double yb = height - g.bw - static_cast<double>(drawn + 1) * r;
    const bool selected = is_selected[row];
    if (selected) {
      // The bar is painted before the text of its row, which would otherwise be hidden under it.
      ops.emplace_back("rg", std::vector<Object>{real(0), real(0.2), real(0.44313726)});
      ops.emplace_back(
          "re", std::vector<Object>{real(g.bw), real(yb), real(std::max(width - 2 * g.bw, 0.0)), real(r)});
      ops.emplace_back("f");
    }
    auto u = widths.width(rows_bytes[row]);
    if (!u) return std::nullopt;
    ops.emplace_back("BT");
    ops.emplace_back("Tf", std::vector<Object>{pdfobj::name(da.font_name), real(s)});
    if (selected) {
      ops.emplace_back("g", std::vector<Object>{Object(1)});
    } else {
      ops.insert(ops.end(), da.colour_ops.begin(), da.colour_ops.end());
    }
    // At size 12 a row is 13.8 high and its baseline lies (13.8 − 6.132) / 2 = 3.834 above the
    // row's bottom.
    ops.push_back(position(aligned_x(*this, g.pad, *u * s / 1000), yb + (r - kCentre * s) / 2));
    ops.push_back(show(rows_bytes[row]));
    ops.emplace_back("ET");
  }
  ops.emplace_back("Q");
  ops.emplace_back("EMC");
  return ops;
}

std::optional<Drawing> WidgetPlan::draw(const pdfobj::Graph& doc, const FormDefaults& defaults) const {
  ChosenFont chosen = choose_font(doc, defaults, da.font_name);
  if (rows) {
    auto ops = draw_rows(chosen.widths);
    if (!ops) return std::nullopt;
    // The operations name the font by the default appearance's resource name even if another face
    // was chosen, so the caller must register the returned font under that name.
    return Drawing{std::move(*ops), da.font_name, std::move(chosen.font)};
  }
  auto layout = lay_out(chosen.widths, chosen.metrics);
  if (!layout) return std::nullopt;
  const Geometry g = geometry_of(*this);
  Operations ops = frame();
  ops.pop_back();  // EMC, written after the text
  if (!layout->lines.empty()) {
    ops.emplace_back("q");
    ops.push_back(clip_rect(*this, g.bw));
    ops.emplace_back("W");
    ops.emplace_back("n");
    ops.emplace_back("BT");
    ops.emplace_back("Tf", std::vector<Object>{pdfobj::name(da.font_name), real(layout->size)});
    ops.insert(ops.end(), da.colour_ops.begin(), da.colour_ops.end());
    for (Line& line : layout->lines) {
      ops.push_back(position(line.x, line.y));
      ops.push_back(show(std::move(line.bytes)));
    }
    ops.emplace_back("ET");
    ops.emplace_back("Q");
  }
  ops.emplace_back("EMC");
  return Drawing{std::move(ops), da.font_name, std::move(chosen.font)};
}

}  // namespace velmora_forms::appearance
