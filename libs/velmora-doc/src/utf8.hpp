#pragma once
// UTF-8 helpers for names and text strings: the project's shared conversions.

#include <velmora_utf/utf.hpp>

namespace velmora_doc::detail {

using velmora_utf::append_utf8;
using velmora_utf::utf8_lossy;
inline std::u32string utf8_to_code_points(std::string_view s) { return velmora_utf::decode_utf8(s); }

}  // namespace velmora_doc::detail
