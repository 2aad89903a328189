#pragma once
// The pieces widths_of is made of.

#include <optional>
#include <string>
#include <string_view>

#include <velmora_metrics/widths.hpp>

namespace velmora_metrics::detail {

// The entry under `key`, resolved, when it is a name.
const std::string* name_of(const Resolve& doc, const pdfobj::Dictionary& dict, std::string_view key);
// FirstChar and Widths of a simple font.
std::optional<GlyphWidths> simple_widths(const Resolve& doc, const pdfobj::Dictionary& font);
// DW and W of the first descendant of a Type0 font with the Identity-H encoding.
std::optional<GlyphWidths> composite_widths(const Resolve& doc, const pdfobj::Dictionary& font);
// The built-in widths of a standard face named by BaseFont, laid out by its encoding.
std::optional<GlyphWidths> standard_widths(const Resolve& doc, const pdfobj::Dictionary& font);

}  // namespace velmora_metrics::detail
