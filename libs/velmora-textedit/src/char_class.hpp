#pragma once
// The Unicode character classes paragraph detection and re-flow go by.

namespace velmora_textedit::detail {

bool is_white_space(char32_t ch);
bool is_alphabetic(char32_t ch);
// Alphabetic, or a number of general category Nd, Nl or No.
bool is_alphanumeric(char32_t ch);

}  // namespace velmora_textedit::detail
