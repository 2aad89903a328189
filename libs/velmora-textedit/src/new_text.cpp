/*
 * Turns new text into bytes and measures them. encode_text picks the run's own codes or WinAnsi
 * bytes for a standard face and records that choice in Encoded. text_width and text_advance read
 * the choice to select the width table and the code size, so the Encoded value must reach them
 * unchanged. The advance takes the width from text_width as its input, so the two are called in
 * that order.
 */
#include "new_text.hpp"

#include <algorithm>
#include <array>

#include <velmora_metrics/widths.hpp>
#include <velmora_metrics/winansi.hpp>

namespace velmora_textedit::detail {
namespace {

constexpr std::array<std::string_view, 4> kFallbacks = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique",
                                                        "Helvetica-BoldOblique"};

// The built-in widths of the fallback faces, read once.
const velmora_metrics::GlyphWidths* fallback_widths(std::string_view face) {
  // A face without built-in widths keeps an empty slot, and the lookup below then gives a null
  // pointer.
  static const auto table = [] {
    std::array<std::optional<velmora_metrics::GlyphWidths>, 4> widths;
    for (std::size_t i = 0; i < kFallbacks.size(); ++i)
      widths[i] = velmora_metrics::standard_font_widths(kFallbacks[i]);
    return widths;
  }();
  for (std::size_t i = 0; i < kFallbacks.size(); ++i)
    if (kFallbacks[i] == face) return table[i] ? &*table[i] : nullptr;
  return nullptr;
}

}  // namespace

std::string_view fallback_face(const font::FontInfo& font) {
  if (font.bold) return font.italic ? kFallbacks[3] : kFallbacks[1];
  return font.italic ? kFallbacks[2] : kFallbacks[0];
}

TextEditResult<Encoded> encode_text(const font::FontInfo& font, std::string_view text, bool own_font) {
  // A two-byte font whose Unicode map has no single characters is passed over, even when its own
  // codes are wanted.
  if (own_font && !(font.two_byte && !font.to_unicode.has_single_chars())) {
    if (auto own = font.encode(text)) return Encoded{std::move(*own), std::nullopt};
  }
  auto winansi = velmora_metrics::winansi_encode(text);
  if (!winansi) return std::unexpected(TextEditError::not_in_winansi(std::move(winansi.error())));
  return Encoded{std::move(*winansi), fallback_face(font)};
}

std::optional<double> text_width(const font::FontInfo& font, const Encoded& encoded) {
  if (!encoded.fallback) return font.raw_width(encoded.bytes);
  const velmora_metrics::GlyphWidths* widths = fallback_widths(*encoded.fallback);
  if (!widths) return std::nullopt;
  auto width = widths->width(encoded.bytes);
  if (!width) return std::nullopt;
  // The built-in tables count in thousandths of the font size, so 556 becomes 0.556.
  return *width / 1000;
}

double text_advance(const font::FontInfo& font, const Encoded& encoded, double width, double font_size,
                    const TextStyle& style) {
  const bool two_byte = font.two_byte && !encoded.fallback;
  const std::size_t size = encoded.bytes.size();
  // Halves rounding up, so a stray last byte counts as a code: 5 bytes give 5 - 2 = 3.
  const std::size_t codes = two_byte ? size - size / 2 : size;
  // PDF applies word spacing to the single-byte code 32, not to two-byte codes.
  const std::size_t spaces = two_byte ? 0 : static_cast<std::size_t>(std::ranges::count(encoded.bytes, ' '));
  return (static_cast<double>(codes) * style.char_spacing + static_cast<double>(spaces) * style.word_spacing +
          width * font_size) *
         (style.horizontal_scaling / 100);
}

}  // namespace velmora_textedit::detail
