#pragma once
// The Unicode character classes paragraph detection and re-flow go by.

#include <velmora_utf/utf.hpp>

namespace velmora_textedit::detail {

using velmora_utf::is_white_space;
bool is_alphabetic(char32_t ch);
// Alphabetic, or a number of general category Nd, Nl or No.
bool is_alphanumeric(char32_t ch);

}  // namespace velmora_textedit::detail
