#pragma once
// Small JPEG files for image fixtures, encoded with libjpeg.

#include <string>

namespace velmora_engine::testing {

/// A `width` × `height` JPEG with 1 (grey), 3 (RGB) or 4 (CMYK) components,
/// every pixel of `value` in each component.
std::string make_jpeg(int width, int height, int components, unsigned char value);

}  // namespace velmora_engine::testing
