#pragma once
// Version texts of the document information operations.

#include <compare>
#include <cstdint>
#include <string_view>

namespace velmora_doc::info {

// (major, minor), compared major first.
struct VersionKey {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend auto operator<=>(const VersionKey&, const VersionKey&) = default;
};

// "1.7" -> (1, 7); a missing or malformed part counts as 0.
VersionKey version_key(std::string_view text);

}  // namespace velmora_doc::info
