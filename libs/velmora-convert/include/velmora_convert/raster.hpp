#pragma once
// Picture encoding shared by the conversions: PNG of RGBA pixels, and page
// images as PNG or JPEG with their resolution recorded.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora_convert::raster {

enum class PageImageFormat : std::uint8_t { Png, Jpeg };

/// "png" or "jpg".
std::string_view extension(PageImageFormat format);

/// A PNG of RGBA pixels (width × height × 4 bytes, rows from the top):
/// truecolour when every pixel is opaque, else truecolour with alpha; with
/// `dpi`, its resolution recorded. None when the buffer has another size or
/// the encoder fails.
std::optional<std::vector<std::uint8_t>> png_from_rgba(std::span<const std::uint8_t> rgba,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::optional<std::uint32_t> dpi = std::nullopt);

/// A rendered page (RGBA) composited onto white and encoded as an opaque PNG
/// or a baseline JPEG of quality 90 without chroma subsampling, carrying
/// `dpi`. None when the encoder fails (a wrong buffer size, an empty image, a
/// JPEG side above 65535 pixels).
std::optional<std::vector<std::uint8_t>> encode_page(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                     std::uint32_t height, PageImageFormat format,
                                                     std::uint32_t dpi);

/// The PNG with a pHYs chunk of `dpi` right after its header chunk; other
/// bytes come back unchanged.
std::vector<std::uint8_t> with_png_resolution(std::vector<std::uint8_t> png, std::uint32_t dpi);

}  // namespace velmora_convert::raster
