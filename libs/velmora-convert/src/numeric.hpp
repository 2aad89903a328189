#pragma once
// Float rules of the analysis: orderings that treat NaN consistently and the
// counting of sizes and distances in half-point steps.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

namespace velmora_convert::layout {

/// The IEEE 754 total order of floats: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
inline bool total_less(float a, float b) {
  auto key = [](float v) {
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
  };
  return key(a) < key(b);
}

/// round(2 × v), halves away from zero, saturating; NaN gives 0.
inline std::int32_t half_key(float v) {
  const float twice = std::round(2.0f * v);
  if (std::isnan(twice)) return 0;
  if (twice >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (twice <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(twice);
}

/// `size` to the nearest 0.5.
inline float round_half(float v) { return std::round(2.0f * v) / 2.0f; }

/// Counts values by half-point key; the most frequent key wins, the smallest
/// on a tie.
class HalfMode {
 public:
  void add_key(std::int32_t key) { ++counts_[key]; }
  void add(float value) { add_key(half_key(value)); }
  bool empty() const { return counts_.empty(); }
  std::optional<std::int32_t> key() const {
    std::optional<std::int32_t> best;
    std::size_t best_count = 0;
    for (const auto& [key, count] : counts_) {
      if (count > best_count) best = key, best_count = count;
    }
    return best;
  }
  /// The mode, or none without values.
  std::optional<float> value() const {
    if (auto k = key()) return static_cast<float>(*k) / 2.0f;
    return std::nullopt;
  }

 private:
  std::map<std::int32_t, std::size_t> counts_;
};

/// Distance within `limit`; false for NaN.
inline bool within(float a, float b, float limit) { return std::fabs(a - b) <= limit; }

}  // namespace velmora_convert::layout
