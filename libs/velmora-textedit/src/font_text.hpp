#pragma once
// Text helpers of the font module that the shared UTF conversions do not cover.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora_textedit::font::detail {

// UTF-16 units as UTF-8 text; none for ill-formed UTF-16 (an unpaired
// surrogate), which a CMap destination must not be.
std::optional<std::string> strict_utf16_to_utf8(std::span<const std::uint16_t> units);
// ASCII letters lowered, every other byte kept.
std::string ascii_lower(std::string_view text);

}  // namespace velmora_textedit::font::detail
