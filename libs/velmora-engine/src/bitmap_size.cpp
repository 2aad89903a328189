/*
 * Works in float first: the width is capped by pixel count, held at one or more and truncated, the
 * height is derived from that whole width, and the byte count is checked last in 64-bit
 * arithmetic.
 */
#include "bitmap_size.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora_engine {

int saturating_int(float value) {
  if (std::isnan(value)) return 0;
  // As a float, INT_MAX rounds up to 2147483648, which no int holds, so equality must saturate
  // too; casting an out-of-range float is undefined.
  if (value >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<float>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

Result<BitmapSize> bitmap_size(float page_width, float page_height, std::uint32_t requested_width) {
  constexpr float kMaxPixels = 64'000'000.0f;
  const float aspect = page_width <= 0 ? 1.0f : page_height / page_width;
  float target = static_cast<float>(requested_width);
  // A 600 × 1200 page (aspect 2) asked for at 10000 wide would need 200 million pixels; the width
  // becomes 5656 and the height 11312.
  if (aspect > 0 && target * target * aspect > kMaxPixels) target = std::sqrt(kMaxPixels / aspect);
  if (target <= 1) target = 1;
  BitmapSize size;
  size.width = saturating_int(target);
  const float height = page_height * (static_cast<float>(size.width) / page_width);
  // A sliver of a page still gets one row rather than no bitmap at all.
  size.height = height > 0 ? std::max(1, saturating_int(std::round(height))) : 0;
  if (size.width < 1 || size.height < 1) {
    return std::unexpected(EngineError::render_failed(
        fmt::format("the page ({} × {} points) has no area to draw at {} pixels wide", page_width,
                    page_height, size.width)));
  }
  // The cap alone is not enough: with the width held at 1, an extremely tall page can still exceed
  // the limit.
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(size.width), static_cast<std::uint64_t>(size.height),
                             &bytes) ||
      __builtin_mul_overflow(bytes, std::uint64_t{4}, &bytes) || bytes > kMaxBitmapBytes) {
    return std::unexpected(EngineError::render_failed(
        fmt::format("a bitmap of {} × {} pixels would need more than 256 MiB", size.width, size.height)));
  }
  return size;
}

}  // namespace velmora_engine
