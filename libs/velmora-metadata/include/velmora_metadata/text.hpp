#pragma once
// Small text rules shared by the properties, the XMP packet and their callers.
// Texts are UTF-8; trimming and white space are velmora_utf's.

#include <span>
#include <string_view>

namespace velmora_metadata::text {

/// True when `text` holds nothing but white space.
bool is_blank(std::string_view text);

/// True when `bytes` are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_utf8(std::string_view bytes);

}  // namespace velmora_metadata::text
