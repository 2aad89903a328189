#pragma once
// The pixel size of a page render: the requested width, narrowed so that the
// bitmap holds at most 64 million pixels, with the height following the page.

#include <velmora_engine/error.hpp>

#include <cstdint>

namespace velmora_engine {

/// Renders whose RGBA buffer would exceed this many bytes are refused.
inline constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t{256} << 20;

struct BitmapSize {
  int width = 0;
  int height = 0;
};

/// The bitmap size for a page of `page_width` × `page_height` points requested
/// `requested_width` pixels wide, or RenderFailed when it is empty or too large.
Result<BitmapSize> bitmap_size(float page_width, float page_height, std::uint32_t requested_width);

/// float -> int, truncating towards zero, saturating, NaN -> 0.
int saturating_int(float value);

}  // namespace velmora_engine
