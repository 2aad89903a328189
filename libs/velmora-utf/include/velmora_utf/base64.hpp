#pragma once
// Strict standard base64 (RFC 4648, "+" and "/"): canonical "=" padding is
// required, and no white space, missing padding or stray trailing bits pass.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_utf {

/// The bytes `text` encodes, or a description of its first fault.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace velmora_utf
