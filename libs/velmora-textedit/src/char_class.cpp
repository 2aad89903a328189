/*
 * Answers two character-class questions from ICU's Unicode data; the alphanumeric test asks the
 * alphabetic one first, then looks at the general category.
 */
#include "char_class.hpp"

#include <unicode/uchar.h>

namespace velmora_textedit::detail {

bool is_alphabetic(char32_t ch) { return u_hasBinaryProperty(static_cast<UChar32>(ch), UCHAR_ALPHABETIC); }

bool is_alphanumeric(char32_t ch) {
  if (is_alphabetic(ch)) return true;
  const auto type = u_charType(static_cast<UChar32>(ch));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace velmora_textedit::detail
