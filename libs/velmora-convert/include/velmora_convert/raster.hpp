#pragma once
// Picture encoding shared by the conversions.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora_convert::raster {

/// A PNG of RGBA pixels (width × height × 4 bytes, rows from the top):
/// truecolour when every pixel is opaque, else truecolour with alpha. None
/// when the buffer has another size or the encoder fails.
std::optional<std::vector<std::uint8_t>> png_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                       std::uint32_t height);

}  // namespace velmora_convert::raster
