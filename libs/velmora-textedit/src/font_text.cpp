/*
 * Converts UTF-16 to UTF-8, refusing unpaired surrogates, and lowers ASCII letters without regard
 * to locale.
 */
#include "font_text.hpp"

#include <velmora_utf/utf.hpp>

namespace velmora_textedit::font::detail {

std::optional<std::string> strict_utf16_to_utf8(std::span<const std::uint16_t> units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint16_t u = units[i];
    // The low half of a pair is stepped over together with its high half below, so one met here
    // stands alone.
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      velmora_utf::append_utf8(out,
                               0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00));
      ++i;
      continue;
    }
    velmora_utf::append_utf8(out, u);
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace velmora_textedit::font::detail
