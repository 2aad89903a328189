#pragma once
// Conversions between UTF-8 (our texts), UTF-32 (characters) and UTF-16
// (PDF text strings, PDFium's wide strings). Anything that is not a Unicode scalar value
// becomes U+FFFD. Ill-formed UTF-8 is replaced as the Unicode Standard recommends
// (substitution of maximal subparts, as browsers and Python do): each maximal
// start of a well-formed sequence, or else each single byte, becomes one U+FFFD.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_utf {

inline constexpr char32_t kReplacement = 0xFFFD;

constexpr bool is_scalar_value(std::uint32_t code) {
  return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

/// One decoding step: the character that `text` starts with and the bytes it took.
struct Decoded {
  char32_t code = kReplacement;
  std::size_t length = 1;
  bool well_formed = false;  // false: `code` is U+FFFD standing for `length` ill-formed bytes
};
/// The first character of `text` (which must not be empty).
Decoded decode_next(std::string_view text);

void append_utf8(std::string& out, char32_t ch);
std::string to_utf8(std::span<const char32_t> chars);
std::u32string decode_utf8(std::string_view text);
/// Valid UTF-8 of `bytes`: well-formed sequences kept, ill-formed ones replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
/// UTF-16 code units up to the first NUL (or the end).
std::string utf16_to_utf8(std::span<const unsigned short> units);
/// NUL-terminated UTF-16 code units.
std::vector<unsigned short> utf8_to_utf16z(std::string_view text);

/// Unicode's White_Space property: the one rule for what counts as a space in a text.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}
/// `text` (UTF-8) without the white space at its two ends; ill-formed bytes are not white space.
std::string_view trim(std::string_view text);
std::u32string_view trim(std::u32string_view text);

}  // namespace velmora_utf
