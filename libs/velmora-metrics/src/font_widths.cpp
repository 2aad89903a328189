/*
 * Turns a font dictionary into a GlyphWidths in two steps: the Subtype picks a reader that fills
 * the widths, then read_vertical_extent adds the descent and ascent to the record it gave.
 * widths_of and drawn_widths_of share simple_widths and cid_font_widths, but the second adds Type3
 * fonts, embedded CMaps and more fallbacks. font_widths runs drawn_widths_of over a resource
 * dictionary. No state is kept between calls, and references are followed only through Resolve. An
 * entry that is absent or of the wrong type makes a reader give none or try its next source.
 */
#include "font_widths.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <pdfobj/filters.hpp>

#include "numbers.hpp"

namespace velmora_metrics {
namespace detail {

// Gives null both for an absent entry and for one that is not a name, so callers need a single
// test. The pointer leads to the string inside the resolved object and must not outlive it.
const std::string* name_of(const Resolve& doc, const pdfobj::Dictionary& dict, std::string_view key) {
  const pdfobj::Object* entry = dict.get(key);
  if (!entry) return nullptr;
  const pdfobj::Object& value = doc.resolve(*entry);
  return value.is_name() ? &value.as_name() : nullptr;
}

// None means the font has no usable FirstChar and Widths pair, which callers take as the cue to
// use a standard face.
std::optional<GlyphWidths> simple_widths(const Resolve& doc, const pdfobj::Dictionary& font) {
  const pdfobj::Object* first_char = font.get("FirstChar");
  const pdfobj::Object* widths_entry = font.get("Widths");
  if (!first_char || !widths_entry) return std::nullopt;
  const pdfobj::Array* widths = doc.resolve(*widths_entry).if_array();
  if (!widths) return std::nullopt;
  // Codes wrap at 16 bits, so only the first code's low 16 bits matter.
  const auto first = static_cast<std::uint16_t>(to_u64(number(doc.resolve(*first_char))) & 0xFFFF);
  GlyphWidths out;
  for (std::size_t k = 0; k < widths->size(); ++k) {
    // With a FirstChar of 65535 the second width goes to code 0. When an array is long enough to
    // come round to a code again, the later width replaces the earlier one.
    const auto code = static_cast<std::uint16_t>((first + k) & 0xFFFF);
    out.widths.insert_or_assign(code, number(doc.resolve((*widths)[k])));
  }
  return out;
}

std::optional<GlyphWidths> composite_widths(const Resolve& doc, const pdfobj::Dictionary& font) {
  // Only with Identity-H are the shown codes the CIDs that W describes.
  const std::string* encoding = name_of(doc, font, "Encoding");
  if (!encoding || *encoding != "Identity-H") return std::nullopt;
  return cid_font_widths(doc, font);
}

// Does not look at the Encoding: the caller must already have settled how shown codes become CIDs.
// Only the first descendant is read.
std::optional<GlyphWidths> cid_font_widths(const Resolve& doc, const pdfobj::Dictionary& font) {
  const pdfobj::Object* descendants_entry = font.get("DescendantFonts");
  if (!descendants_entry) return std::nullopt;
  const pdfobj::Array* descendants = doc.resolve(*descendants_entry).if_array();
  if (!descendants || descendants->empty()) return std::nullopt;
  const pdfobj::Dictionary* descendant = doc.resolve(descendants->front()).if_dict();
  if (!descendant) return std::nullopt;

  GlyphWidths out;
  out.two_byte = true;
  const pdfobj::Object* dw = descendant->get("DW");
  // A font without DW gets 1000, one em, while a DW that is not a number gives 0.
  out.default_width = dw ? number(doc.resolve(*dw)) : 1000.0;
  if (const pdfobj::Object* w_entry = descendant->get("W")) {
    const pdfobj::Array* w = doc.resolve(*w_entry).if_array();
    // A W that is empty or not an array counts as absent, and every CID then takes the default
    // width.
    if (w && !w->empty()) {
      auto widths = cid_widths(doc, *w, WidthArrayEdges::Glyph);
      // A voided W array makes the whole font unreadable; going on would give its glyphs the
      // default width as if W had said nothing.
      if (!widths) return std::nullopt;
      out.widths = std::move(*widths);
    }
  }
  return out;
}

std::optional<GlyphWidths> type3_widths(const Resolve& doc, const pdfobj::Dictionary& font) {
  auto out = simple_widths(doc, font);
  if (!out) return std::nullopt;
  // Widths are in glyph space; the FontMatrix takes them to text space.
  const double scale = font_matrix(doc, font)[0] * 1000;
  // A FontMatrix starting with 0.01 makes the scale 10, so a width of 50 becomes 500; the default
  // of 0.001 leaves widths unchanged.
  for (auto& [code, width] : out->widths) width *= scale;
  return out;
}

std::optional<GlyphWidths> drawn_simple_widths(const Resolve& doc, const pdfobj::Dictionary& font) {
  // Read up front because it serves twice: as the whole answer when the font has no Widths, and as
  // the filler for codes they leave out.
  auto standard = drawn_standard_widths(doc, font);
  auto out = simple_widths(doc, font);
  // With no widths from either source the record is empty but present, so `cut` can still split a
  // string into codes, marked as not known.
  if (!out) return standard ? std::move(standard) : GlyphWidths{};
  // A code outside the Widths takes the descriptor's MissingWidth, else the
  // width the renderer's face gives its glyph.
  const pdfobj::Object* d = font.get("FontDescriptor");
  const pdfobj::Dictionary* descriptor = d ? doc.resolve(*d).if_dict() : nullptr;
  if (const pdfobj::Object* missing = descriptor ? descriptor->get("MissingWidth") : nullptr) {
    out->default_width = number(doc.resolve(*missing));
  } else if (standard) {
    // emplace leaves existing entries alone, so a width the font states, even 0, is not replaced
    // by the face's.
    for (const auto& [code, width] : standard->widths) out->widths.emplace(code, width);
  }
  return out;
}

std::array<double, 6> font_matrix(const Resolve& doc, const pdfobj::Dictionary& font) {
  // The default maps 1000 glyph units to one unit of text space. It is replaced only by an array
  // of exactly six entries, so the two are not mixed.
  std::array<double, 6> m = {0.001, 0, 0, 0.001, 0, 0};
  const pdfobj::Object* entry = font.get("FontMatrix");
  const pdfobj::Array* a = entry ? doc.resolve(*entry).if_array() : nullptr;
  if (a && a->size() == 6)
    for (std::size_t i = 0; i < 6; ++i) m[i] = number(doc.resolve((*a)[i]));
  return m;
}

namespace {

// Left, bottom, right, top of a four-number array; none for anything else
// or a box without height.
std::optional<std::array<double, 4>> box_of(const Resolve& doc, const pdfobj::Dictionary& dict,
                                            std::string_view key) {
  const pdfobj::Object* entry = dict.get(key);
  const pdfobj::Array* a = entry ? doc.resolve(*entry).if_array() : nullptr;
  if (!a || a->size() != 4) return std::nullopt;
  double v[4];
  for (std::size_t i = 0; i < 4; ++i) v[i] = number(doc.resolve((*a)[i]));
  // The corners may come in either order: [500 900 -100 -200] becomes left -100, bottom -200,
  // right 500, top 900.
  std::array<double, 4> box = {std::fmin(v[0], v[2]), std::fmin(v[1], v[3]), std::fmax(v[0], v[2]),
                               std::fmax(v[1], v[3])};
  // Written as a negation so that a NaN edge is refused along with a flat box.
  if (!(box[3] > box[1])) return std::nullopt;
  return box;
}

const pdfobj::Dictionary* descriptor_of(const Resolve& doc, const pdfobj::Dictionary& font) {
  // A Type0 font is described by its descendant, so the search moves there; other fonts hold their
  // own descriptor.
  const pdfobj::Dictionary* holder = &font;
  if (const std::string* subtype = name_of(doc, font, "Subtype"); subtype && *subtype == "Type0") {
    const pdfobj::Object* d = font.get("DescendantFonts");
    const pdfobj::Array* descendants = d ? doc.resolve(*d).if_array() : nullptr;
    if (!descendants || descendants->empty()) return nullptr;
    holder = doc.resolve(descendants->front()).if_dict();
    if (!holder) return nullptr;
  }
  const pdfobj::Object* entry = holder->get("FontDescriptor");
  return entry ? doc.resolve(*entry).if_dict() : nullptr;
}

// The ascender and descender a TrueType or OpenType font program gives its
// lines (its 'hhea' table, in thousandths of the em), as the PDF engine takes
// them when the descriptor gives none; none when the program cannot be read.
std::optional<std::pair<double, double>> program_extent(const Resolve& doc,
                                                        const pdfobj::Dictionary& descriptor) {
  // `program` is assigned inside the condition: a FontFile2 that is not a stream sets it back to
  // null and the loop goes on to FontFile3.
  const pdfobj::Stream* program = nullptr;
  for (const char* key : {"FontFile2", "FontFile3"})
    if (const pdfobj::Object* entry = descriptor.get(key))
      if ((program = doc.resolve(*entry).if_stream())) break;
  if (!program) return std::nullopt;
  constexpr std::size_t kMaxProgram = std::size_t{32} << 20;
  auto bytes = pdfobj::decode_stream(program->dict, program->data.span(), kMaxProgram);
  if (!bytes) return std::nullopt;
  const std::vector<std::uint8_t>& b = *bytes;
  // Font programs store numbers with the high byte first. Both readers check the bounds, so an
  // offset taken from the file that points past the end gives none instead of a read outside the
  // buffer.
  auto u16 = [&](std::size_t at) -> std::optional<std::uint32_t> {
    if (at + 2 > b.size()) return std::nullopt;
    return std::uint32_t{b[at]} << 8 | b[at + 1];
  };
  auto u32 = [&](std::size_t at) -> std::optional<std::uint32_t> {
    auto hi = u16(at), lo = u16(at + 2);
    if (!hi || !lo) return std::nullopt;
    return *hi << 16 | *lo;
  };
  auto tables = u16(4);
  if (!tables) return std::nullopt;
  std::optional<std::uint32_t> head, hhea;
  for (std::uint32_t i = 0; i < *tables; ++i) {
    // The table directory starts at byte 12 with 16 bytes per record: the tag first, the table's
    // offset 8 bytes in. Record 2 is at byte 44 and its offset at 52.
    const std::size_t record = 12 + 16 * std::size_t{i};
    auto offset = u32(record + 8);
    // The offset read reaches only 12 bytes into the record, so its full length is checked too. A
    // directory cut short ends the search with the tables found so far.
    if (!offset || record + 16 > b.size()) break;
    const std::string_view tag(reinterpret_cast<const char*>(b.data() + record), 4);
    if (tag == "head") head = *offset;
    if (tag == "hhea") hhea = *offset;
  }
  if (!head || !hhea) return std::nullopt;
  auto units = u16(std::size_t{*head} + 18);
  auto ascender = u16(std::size_t{*hhea} + 4), descender = u16(std::size_t{*hhea} + 6);
  // Zero units per em must be refused before the division below.
  if (!units || *units == 0 || !ascender || !descender) return std::nullopt;
  const double scale = 1000.0 / *units;
  const double ascent = static_cast<std::int16_t>(*ascender) * scale;
  // The cast restores the sign: 0xFE00 is -512, which at 2048 units per em gives -250.
  const double descent = static_cast<std::int16_t>(*descender) * scale;
  // An ascender that is not above the baseline, or a descender above it, counts as unreadable, and
  // the caller moves on to the FontBBox.
  if (!(ascent > 0) || descent > 0) return std::nullopt;
  return std::pair{descent, ascent};
}

// The extent a font's bounding box is held to when its descriptor gives no
// ascent and descent (thousandths of the size).
constexpr double kLowestDescent = -250;
constexpr double kHighestAscent = 1000;

// Typical faces by the family their standard name begins with.
struct StandardExtent {
  std::string_view prefix;
  double descent, ascent;
};
constexpr std::array<StandardExtent, 5> kStandardExtents = {{
    {"Helvetica", -207, 718},
    {"Times", -217, 683},
    {"Courier", -157, 629},
    {"Symbol", -293, 1010},
    {"ZapfDingbats", -143, 820},
}};

}  // namespace

// Tries the sources in order and stops at the first usable one: the descriptor's Ascent and
// Descent, the font program, the descriptor's FontBBox, then the standard family. Both values come
// from the same source, and they stay unset when none fits.
void read_vertical_extent(const Resolve& doc, const pdfobj::Dictionary& font, GlyphWidths& out) {
  const std::string* subtype = name_of(doc, font, "Subtype");
  if (subtype && *subtype == "Type3") {
    // The glyphs are drawn in glyph space: its FontBBox through FontMatrix.
    auto box = box_of(doc, font, "FontBBox");
    if (!box) return;
    const auto m = font_matrix(doc, font);
    // Starting from the infinities lets the first corner set both bounds.
    double lo = INFINITY, hi = -INFINITY;
    for (double x : {(*box)[0], (*box)[2]})
      for (double y : {(*box)[1], (*box)[3]}) {
        // All four corners are needed because a matrix that slants or turns the glyphs lets x
        // affect the height, and a negative m[3] swaps top and bottom.
        const double v = (m[1] * x + m[3] * y + m[5]) * 1000;
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
      }
    if (hi > lo) out.descent = lo, out.ascent = hi;
    // A Type3 font ends here even without an extent; the descriptor and the family table are not
    // tried for it.
    return;
  }
  if (const pdfobj::Dictionary* descriptor = descriptor_of(doc, font)) {
    const pdfobj::Object* a = descriptor->get("Ascent");
    const pdfobj::Object* d = descriptor->get("Descent");
    if (a && d) {
      const double ascent = number(doc.resolve(*a));
      const double descent = number(doc.resolve(*d));
      // Some producers write the descent as a positive depth.
      const double below = -std::fabs(descent);
      // An Ascent of 750 with a Descent of either 250 or -250 gives 750 and -250. An Ascent of 0
      // is taken as not stated, and the search goes on to the font program.
      if (ascent > 0 && ascent > below) {
        out.descent = below;
        out.ascent = ascent;
        return;
      }
    }
    if (auto extent = program_extent(doc, *descriptor)) {
      out.descent = extent->first;
      out.ascent = extent->second;
      return;
    }
    if (auto box = box_of(doc, *descriptor, "FontBBox")) {
      // The box holds every glyph at once (accented capitals, the deepest
      // hooks): taken whole, a line's glyphs would reach into the lines above
      // and below. A typical face's extent is the most it is taken to be.
      out.descent = std::fmax((*box)[1], kLowestDescent);
      out.ascent = std::fmin((*box)[3], kHighestAscent);
      // A box lying wholly outside the limits crosses over when clamped: from 1200 to 1500 it
      // becomes 1200 and 1000, so the full typical extent is used instead.
      if (out.ascent <= out.descent) out.descent = kLowestDescent, out.ascent = kHighestAscent;
      return;
    }
  }
  const std::string* base = name_of(doc, font, "BaseFont");
  if (!base) return;
  for (const StandardExtent& face : kStandardExtents) {
    // Matching the beginning covers the styles of a family, so Helvetica-BoldOblique gets
    // Helvetica's extent.
    if (base->starts_with(face.prefix)) {
      out.descent = face.descent;
      out.ascent = face.ascent;
      return;
    }
  }
}

}  // namespace detail

std::optional<GlyphWidths> widths_of(const Resolve& doc, const pdfobj::Dictionary& font) {
  const std::string* subtype = detail::name_of(doc, font, "Subtype");
  if (!subtype) return std::nullopt;
  std::optional<GlyphWidths> out;
  if (*subtype == "Type0") {
    out = detail::composite_widths(doc, font);
  } else if (*subtype == "Type1" || *subtype == "MMType1" || *subtype == "TrueType") {
    out = detail::simple_widths(doc, font);
    // The standard face is a fallback for the whole font here; it does not fill single codes
    // missing from Widths, as drawn_simple_widths does.
    if (!out) out = detail::standard_widths(doc, font);
  }
  // The extent only adds to a record that exists: failing to find one leaves the widths valid.
  if (out) detail::read_vertical_extent(doc, font, *out);
  return out;
}

std::optional<GlyphWidths> drawn_widths_of(const Resolve& doc, const pdfobj::Dictionary& font) {
  const std::string* subtype = detail::name_of(doc, font, "Subtype");
  if (!subtype) return std::nullopt;
  std::optional<GlyphWidths> out;
  if (*subtype == "Type3") {
    out = detail::type3_widths(doc, font);
  } else if (*subtype == "Type0") {
    out = detail::drawn_composite_widths(doc, font);
  } else if (*subtype == "Type1" || *subtype == "MMType1" || *subtype == "TrueType") {
    // This reader always returns a record, so these three subtypes never give none here.
    out = detail::drawn_simple_widths(doc, font);
  }
  if (out) detail::read_vertical_extent(doc, font, *out);
  return out;
}

std::map<std::string, GlyphWidths> font_widths(const Resolve& doc, const pdfobj::Dictionary& resources) {
  std::map<std::string, GlyphWidths> out;
  const pdfobj::Object* font_entry = resources.get("Font");
  if (!font_entry) return out;
  const pdfobj::Dictionary* fonts = doc.resolve(*font_entry).if_dict();
  if (!fonts) return out;
  for (const auto& [name, value] : *fonts) {
    const pdfobj::Dictionary* font = doc.resolve(value).if_dict();
    if (!font) continue;
    // A font that gives no record is left out of the map, so a missing name means its strings
    // cannot be measured.
    if (auto widths = drawn_widths_of(doc, *font)) out.insert_or_assign(name, std::move(*widths));
  }
  return out;
}

}  // namespace velmora_metrics
