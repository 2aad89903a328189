#pragma once
// The Unicode properties the analysis tests.

#include <string_view>

namespace velmora_convert::layout {

bool is_white_space(char32_t ch);
/// An ASCII letter, or an Alphabetic character from U+00AA on.
bool is_letter(char32_t ch);
/// ASCII a to z, or a Lowercase character from U+00AA on.
bool is_lowercase(char32_t ch);
/// A character of the Han, Hiragana or Katakana scripts, or CJK punctuation
/// and full-width forms: text written without spaces between words.
bool is_cjk(char32_t ch);
/// `text` without white space at either end.
std::u32string_view trim_white_space(std::u32string_view text);

}  // namespace velmora_convert::layout
