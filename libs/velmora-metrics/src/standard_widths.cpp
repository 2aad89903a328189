#include <algorithm>
#include <array>

#include <velmora_metrics/widths.hpp>

#include "font_widths.hpp"
#include "standard_width_tables.hpp"

namespace velmora_metrics {
namespace {

using detail::StandardTable;

struct FaceName {
  std::string_view name;
  const StandardTable* table;
  // The AcroForm default-resource short names select a table by name only;
  // a font dictionary's BaseFont must be a real face name.
  bool short_name;
};

const std::array<FaceName, 15> kFaceNames = {{
    {"Helvetica", &detail::kHelveticaWidths, false},
    {"Helvetica-Oblique", &detail::kHelveticaWidths, false},
    {"Helv", &detail::kHelveticaWidths, true},
    {"Helvetica-Bold", &detail::kHelveticaBoldWidths, false},
    {"Helvetica-BoldOblique", &detail::kHelveticaBoldWidths, false},
    {"Times-Roman", &detail::kTimesRomanWidths, false},
    {"TiRo", &detail::kTimesRomanWidths, true},
    {"Times-Bold", &detail::kTimesBoldWidths, false},
    {"Times-Italic", &detail::kTimesItalicWidths, false},
    {"Times-BoldItalic", &detail::kTimesBoldItalicWidths, false},
    {"Courier", &detail::kCourierWidths, false},
    {"Courier-Bold", &detail::kCourierWidths, false},
    {"Courier-Oblique", &detail::kCourierWidths, false},
    {"Courier-BoldOblique", &detail::kCourierWidths, false},
    {"Cour", &detail::kCourierWidths, true},
}};

const StandardTable* table_named(std::string_view name, bool accept_short_names) {
  for (const FaceName& face : kFaceNames)
    if (face.name == name && (accept_short_names || !face.short_name)) return face.table;
  return nullptr;
}

std::uint16_t entry(const StandardTable& table, int code) {
  return table[static_cast<std::size_t>(code - 32)];
}

GlyphWidths winansi_layout(const StandardTable& table) {
  GlyphWidths out;
  for (int code = 32; code <= 255; ++code)
    if (const std::uint16_t w = entry(table, code); w != 0)
      out.widths.emplace(static_cast<std::uint16_t>(code), w);
  return out;
}

// StandardEncoding agrees with WinAnsiEncoding on 32..126 except for the two
// quotes: it puts quoteright at 39 and quoteleft at 96.
GlyphWidths standard_layout(const StandardTable& table) {
  GlyphWidths out;
  for (int code = 32; code <= 126; ++code) {
    const int source = code == 39 ? 146 : code == 96 ? 145 : code;
    out.widths.emplace(static_cast<std::uint16_t>(code), entry(table, source));
  }
  return out;
}

}  // namespace

std::optional<GlyphWidths> standard_font_widths(std::string_view name) {
  const StandardTable* table = table_named(name, true);
  if (!table) return std::nullopt;
  return winansi_layout(*table);
}

namespace detail {

std::optional<GlyphWidths> standard_widths(const Resolve& doc, const pdfobj::Dictionary& font) {
  const std::string* base_font = name_of(doc, font, "BaseFont");
  const StandardTable* table = base_font ? table_named(*base_font, false) : nullptr;
  if (!table) return std::nullopt;
  if (!font.contains("Encoding")) return standard_layout(*table);
  const std::string* encoding = name_of(doc, font, "Encoding");
  if (!encoding) return std::nullopt;
  if (*encoding == "WinAnsiEncoding") return winansi_layout(*table);
  if (*encoding == "StandardEncoding") return standard_layout(*table);
  return std::nullopt;
}

}  // namespace detail
bool is_subset_name(std::string_view base_font) {
  return base_font.size() >= 8 && base_font[6] == '+' &&
         std::all_of(base_font.begin(), base_font.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace velmora_metrics
