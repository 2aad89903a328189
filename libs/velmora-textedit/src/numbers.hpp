#pragma once
// Conversions of numbers read from a file.

#include <cmath>
#include <cstdint>
#include <limits>

namespace velmora_textedit::detail {

// Truncated toward zero, saturating at the range; NaN gives 0.
inline std::int64_t saturating_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace velmora_textedit::detail
