#pragma once
// The pieces widths_of is made of.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <velmora_metrics/widths.hpp>

namespace velmora_metrics::detail {

// The entry under `key`, resolved, when it is a name.
const std::string* name_of(const Resolve& doc, const pdfobj::Dictionary& dict, std::string_view key);
// FirstChar and Widths of a simple font.
std::optional<GlyphWidths> simple_widths(const Resolve& doc, const pdfobj::Dictionary& font);
// FirstChar and Widths of a Type3 font, taken through its FontMatrix.
std::optional<GlyphWidths> type3_widths(const Resolve& doc, const pdfobj::Dictionary& font);
// A Type3 font's FontMatrix; 0.001 0 0 0.001 0 0 when it has none of six numbers.
std::array<double, 6> font_matrix(const Resolve& doc, const pdfobj::Dictionary& font);
// The descent and ascent of `font` into `out`, when the font gives them.
void read_vertical_extent(const Resolve& doc, const pdfobj::Dictionary& font, GlyphWidths& out);
// DW and W of the first descendant of a Type0 font with the Identity-H encoding.
std::optional<GlyphWidths> composite_widths(const Resolve& doc, const pdfobj::Dictionary& font);
// DW and W of the first descendant of a Type0 font, keyed by CID.
std::optional<GlyphWidths> cid_font_widths(const Resolve& doc, const pdfobj::Dictionary& font);
// A simple font's widths as a renderer draws it (see drawn_widths_of).
std::optional<GlyphWidths> drawn_simple_widths(const Resolve& doc, const pdfobj::Dictionary& font);
// The built-in widths of a standard face named by BaseFont, laid out by its encoding.
std::optional<GlyphWidths> standard_widths(const Resolve& doc, const pdfobj::Dictionary& font);
// The widths a renderer draws a font with that it takes for a standard face
// (by name, or by a family made to its metrics): every code of its encoding,
// Differences included, whose glyph the face has.
std::optional<GlyphWidths> drawn_standard_widths(const Resolve& doc, const pdfobj::Dictionary& font);
// The CMap and the vertical metrics of a Type0 font, for drawing: its
// embedded CMap's code spaces and CIDs, Identity-V, and W2/DW2.
std::optional<GlyphWidths> drawn_composite_widths(const Resolve& doc, const pdfobj::Dictionary& font);

}  // namespace velmora_metrics::detail
