#pragma once
// The Unicode properties the analysis tests.

#include <string_view>

#include <velmora_utf/utf.hpp>

namespace velmora_convert::layout {

using velmora_utf::is_white_space;
/// An ASCII letter, or an Alphabetic character from U+00AA on.
bool is_letter(char32_t ch);
/// ASCII a to z, or a Lowercase character from U+00AA on.
bool is_lowercase(char32_t ch);
/// A character of the Han, Hiragana or Katakana scripts, or CJK punctuation
/// and full-width forms: text written without spaces between words.
bool is_cjk(char32_t ch);
using velmora_utf::trim;

}  // namespace velmora_convert::layout
