#pragma once
// Saturating conversions of numbers read from a file.

#include <cmath>
#include <cstdint>
#include <limits>

namespace velmora_metrics::detail {

// Truncated toward zero; NaN and negatives give 0, values past the range its maximum.
inline std::uint64_t to_u64(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Clamped to 0..4294967295 and truncated; NaN gives 0.
inline std::uint32_t to_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace velmora_metrics::detail
