#pragma once
// UTF-8 helpers for names and text strings.

#include <string>
#include <string_view>

namespace velmora_doc::detail {

void append_utf8(std::string& out, char32_t c);
// Decodes UTF-8; every invalid sequence becomes U+FFFD and decoding goes on at the next byte.
std::u32string utf8_to_code_points(std::string_view s);
// Bytes read as UTF-8, invalid sequences replaced by U+FFFD (names as text).
std::string utf8_lossy(std::string_view bytes);

}  // namespace velmora_doc::detail
