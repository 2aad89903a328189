#include "unicode.hpp"

#include <unicode/uchar.h>

namespace velmora_convert::layout {

bool is_white_space(char32_t ch) { return u_hasBinaryProperty(static_cast<UChar32>(ch), UCHAR_WHITE_SPACE); }

bool is_letter(char32_t ch) {
  if ((ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z')) return true;
  return ch >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(ch), UCHAR_ALPHABETIC);
}

bool is_lowercase(char32_t ch) {
  if (ch >= U'a' && ch <= U'z') return true;
  return ch >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(ch), UCHAR_LOWERCASE);
}

std::u32string_view trim_white_space(std::u32string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace velmora_convert::layout
