#pragma once
// JPEG through libjpeg-turbo, with an error manager that returns instead of
// ending the process.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <velmora_images/images.hpp>

namespace velmora_images::detail {

// Largest sample buffer a JPEG may make us allocate.
inline constexpr std::uint64_t kMaxSampleBytes = std::uint64_t{512} << 20;

// Grey decodes to 1 component; every other colour model to 3 RGB components.
std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> data);

// 1 or 3 components only.
std::optional<std::vector<std::uint8_t>> encode_jpeg_bytes(const DecodedImage& image, int quality);

}  // namespace velmora_images::detail
