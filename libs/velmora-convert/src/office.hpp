#pragma once
// Pieces shared by the office package writers.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace velmora_convert::office {

inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr std::string_view kContentTypesNs =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kPackageRelsNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kOfficeRelsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kOfficeDocumentRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kStylesRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";

/// `v` to the nearest whole number, halves away from zero, in single
/// precision; NaN gives 0 and the ends saturate.
inline std::int64_t whole(float v) {
  const float r = std::round(v);
  if (std::isnan(r)) return 0;
  if (r >= 9.2e18f) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace velmora_convert::office
