#include "font_widths.hpp"

#include "numbers.hpp"

namespace velmora_metrics {
namespace detail {

const std::string* name_of(const Resolve& doc, const pdfobj::Dictionary& dict, std::string_view key) {
  const pdfobj::Object* entry = dict.get(key);
  if (!entry) return nullptr;
  const pdfobj::Object& value = doc.resolve(*entry);
  return value.is_name() ? &value.as_name() : nullptr;
}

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
    const auto code = static_cast<std::uint16_t>((first + k) & 0xFFFF);
    out.widths.insert_or_assign(code, number(doc.resolve((*widths)[k])));
  }
  return out;
}

std::optional<GlyphWidths> composite_widths(const Resolve& doc, const pdfobj::Dictionary& font) {
  // Only with Identity-H are the shown codes the CIDs that W describes.
  const std::string* encoding = name_of(doc, font, "Encoding");
  if (!encoding || *encoding != "Identity-H") return std::nullopt;
  const pdfobj::Object* descendants_entry = font.get("DescendantFonts");
  if (!descendants_entry) return std::nullopt;
  const pdfobj::Array* descendants = doc.resolve(*descendants_entry).if_array();
  if (!descendants || descendants->empty()) return std::nullopt;
  const pdfobj::Dictionary* descendant = doc.resolve(descendants->front()).if_dict();
  if (!descendant) return std::nullopt;

  GlyphWidths out;
  out.two_byte = true;
  const pdfobj::Object* dw = descendant->get("DW");
  out.default_width = dw ? number(doc.resolve(*dw)) : 1000.0;
  if (const pdfobj::Object* w_entry = descendant->get("W")) {
    const pdfobj::Array* w = doc.resolve(*w_entry).if_array();
    if (w && !w->empty()) {
      auto widths = cid_widths(doc, *w, WidthArrayEdges::Glyph);
      if (!widths) return std::nullopt;
      out.widths = std::move(*widths);
    }
  }
  return out;
}

}  // namespace detail

std::optional<GlyphWidths> widths_of(const Resolve& doc, const pdfobj::Dictionary& font) {
  const std::string* subtype = detail::name_of(doc, font, "Subtype");
  if (!subtype) return std::nullopt;
  if (*subtype == "Type0") return detail::composite_widths(doc, font);
  if (*subtype == "Type1" || *subtype == "MMType1" || *subtype == "TrueType") {
    if (auto simple = detail::simple_widths(doc, font)) return simple;
    return detail::standard_widths(doc, font);
  }
  return std::nullopt;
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
    if (auto widths = widths_of(doc, *font)) out.insert_or_assign(name, std::move(*widths));
  }
  return out;
}

}  // namespace velmora_metrics
