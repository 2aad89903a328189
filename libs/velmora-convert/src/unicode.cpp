/*
 * Answers whether a character is a letter, lowercase or CJK, testing ASCII and the CJK ranges
 * directly and asking ICU for the rest.
 */
#include "unicode.hpp"

#include <unicode/uchar.h>

namespace velmora_convert::layout {

bool is_letter(char32_t ch) {
  if ((ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z')) return true;
  // U+00AA is the first Alphabetic character after ASCII, so skipping those below it loses no
  // letter.
  return ch >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(ch), UCHAR_ALPHABETIC);
}

bool is_lowercase(char32_t ch) {
  if (ch >= U'a' && ch <= U'z') return true;
  return ch >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(ch), UCHAR_LOWERCASE);
}

bool is_cjk(char32_t ch) {
  return (ch >= 0x3000 && ch <= 0x30FF) ||  // CJK punctuation, Hiragana, Katakana
         (ch >= 0x3400 && ch <= 0x4DBF) || (ch >= 0x4E00 && ch <= 0x9FFF) ||  // Han
         (ch >= 0xF900 && ch <= 0xFAFF) || (ch >= 0xFF00 && ch <= 0xFFEF) ||  // compatibility, full width
         (ch >= 0x20000 && ch <= 0x2FFFF);
}

}  // namespace velmora_convert::layout
