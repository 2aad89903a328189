#pragma once
// Advance widths of a PDF font's character codes, read from its dictionary
// (FirstChar/Widths, or the first descendant's DW/W) or from the built-in
// tables of the standard faces. Widths are in thousandths of the font size.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pdfobj/object.hpp>
#include <velmora_metrics/resolve.hpp>

namespace velmora_metrics {

// One character code cut from a shown string.
struct Code {
  std::size_t start = 0;  // byte offset of the code in the string
  std::size_t end = 0;    // just past it
  double width = 0;
  // The single-byte code 32 of a one-byte font, the one word spacing applies to.
  bool word_space = false;
  // Whether the font gives the code a width (GlyphWidths::cut gives codes
  // without one too, with width 0).
  bool known = true;
  // Vertical writing only: the displacement down the column (negative) and
  // the vector from the glyph's horizontal origin to its vertical one (where
  // the pen stands), thousandths of text space.
  double advance_y = 0;
  double origin_x = 0;
  double origin_y = 0;

  friend bool operator==(const Code&, const Code&) = default;
};

// How the shown bytes of a composite font whose encoding is an embedded CMap
// are cut into codes, and the CID each code selects.
struct CodeMap {
  struct Space {
    std::size_t bytes = 0;
    std::uint32_t low = 0, high = 0;  // compared byte by byte
    friend bool operator==(const Space&, const Space&) = default;
  };
  struct Cids {
    std::size_t bytes = 0;
    std::uint32_t first = 0, last = 0;
    std::uint32_t cid = 0;  // of `first`
    friend bool operator==(const Cids&, const Cids&) = default;
  };
  std::vector<Space> spaces;
  std::vector<Cids> cids;  // a later entry wins

  friend bool operator==(const CodeMap&, const CodeMap&) = default;
};

// A CIDFont's vertical metrics of one CID (W2) or its default (DW2).
struct VerticalMetric {
  double advance_y = -1000;        // w1y
  std::optional<double> origin_x;  // vx; half the width when not given
  double origin_y = 880;           // vy

  friend bool operator==(const VerticalMetric&, const VerticalMetric&) = default;
};

struct GlyphWidths {
  // Width of codes missing from `widths`; composite fonts only (their DW).
  std::optional<double> default_width;
  // A width of 0 is a real width, unlike a missing entry.
  std::unordered_map<std::uint16_t, double> widths;
  // Codes are two bytes, big-endian (composite fonts).
  bool two_byte = false;
  // How far the glyphs reach below (negative) and above the baseline, in
  // thousandths of the font size; none where the font does not say.
  std::optional<double> descent;
  std::optional<double> ascent;
  // Composite fonts with an embedded CMap: codes go through it to their CIDs,
  // which `widths` is keyed by. Otherwise codes are the keys themselves.
  std::optional<CodeMap> code_map;
  // Vertical writing (Identity-V, or a CMap with WMode 1): glyphs stand in a
  // column, placed by their vertical metrics.
  bool vertical = false;
  std::unordered_map<std::uint16_t, VerticalMetric> vertical_metrics;
  VerticalMetric default_vertical;

  // The codes of a shown string; none for an odd-length two-byte string or a
  // code with neither an entry nor a default width.
  std::optional<std::vector<Code>> codes(std::string_view shown) const;
  // The same, but a code without width is given too (not `known`); none only
  // where the bytes do not cut into whole codes.
  std::optional<std::vector<Code>> cut(std::string_view shown) const;
  // Their summed width, under the same conditions; 0 for an empty string.
  std::optional<double> width(std::string_view shown) const;

  friend bool operator==(const GlyphWidths&, const GlyphWidths&) = default;
};

// The widths of a Type1, MMType1 or TrueType font (with the standard-face
// fallback) or of a Type0 font with the Identity-H encoding; none otherwise.
// The descent and ascent come from the font descriptor, else its FontBBox,
// else the standard face's.
std::optional<GlyphWidths> widths_of(const Resolve& doc, const pdfobj::Dictionary& font);

// Where a font's glyphs are drawn, as a renderer places them: what widths_of
// gives, and also the widths of a Type3 font, through its FontMatrix so in
// thousandths of text space like the others, with its own FontBBox for the
// descent and ascent; a simple font's codes outside its Widths take its
// MissingWidth or the standard face's metrics, by glyph name where the
// encoding names glyphs; composite fonts are read through an embedded CMap
// and with their vertical metrics. A simple font whose widths cannot be known
// gives a record without widths, to be cut into codes all the same.
// (widths_of leaves these out: nothing writes new text with them.)
std::optional<GlyphWidths> drawn_widths_of(const Resolve& doc, const pdfobj::Dictionary& font);

// Every font of the resources' Font dictionary that drawn_widths_of gives
// widths for, keyed by resource name (its bytes).
std::map<std::string, GlyphWidths> font_widths(const Resolve& doc, const pdfobj::Dictionary& resources);

// The built-in widths of a standard Helvetica, Times or Courier face (also the
// form short names "Helv", "TiRo" and "Cour"), codes 32 to 255; a new map on
// every call. None for any other name.
std::optional<GlyphWidths> standard_font_widths(std::string_view name);

// Whether a BaseFont names a subset: six capital letters and a "+", so the
// embedded font program holds only some of the font's glyphs.
bool is_subset_name(std::string_view base_font);

// How a CIDFont's W array is read at its edges.
enum class WidthArrayEdges {
  // Font widths: a code past 65535 wraps, a range is cut at 65535, and a
  // range without its width voids the whole array.
  Glyph,
  // Page-font description: codes past 65535 and ranges of more than 65536
  // codes are skipped, and a range without its width ends the walk keeping
  // what was read.
  PageFont,
};

// The widths a W array gives (later entries replace earlier ones for the
// same code); none only where the Glyph rules void the whole array.
std::optional<std::unordered_map<std::uint16_t, double>> cid_widths(const Resolve& doc,
                                                                    const pdfobj::Array& w,
                                                                    WidthArrayEdges edges);

// The same for any document type with its own `resolve`.
template <DocumentLike D>
std::optional<GlyphWidths> widths_of(const D& doc, const pdfobj::Dictionary& font) {
  return widths_of(ResolveThrough<D>(doc), font);
}
template <DocumentLike D>
std::optional<GlyphWidths> drawn_widths_of(const D& doc, const pdfobj::Dictionary& font) {
  return drawn_widths_of(ResolveThrough<D>(doc), font);
}
template <DocumentLike D>
std::map<std::string, GlyphWidths> font_widths(const D& doc, const pdfobj::Dictionary& resources) {
  return font_widths(ResolveThrough<D>(doc), resources);
}

}  // namespace velmora_metrics
