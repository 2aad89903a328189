#include <velmora_images/images.hpp>

#include <limits>

#include "jpeg.hpp"

namespace velmora_images {
namespace {

std::optional<std::uint32_t> pixel_count(const pdfobj::Dictionary& dict, std::string_view key) {
  const auto value = dict.get_int(key);
  if (!value || *value < 1 || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

bool is_samples_filter(std::string_view f) {
  return f == "FlateDecode" || f == "Fl" || f == "LZWDecode" || f == "LZW";
}

}  // namespace

std::optional<DecodedImage> decode(const pdfobj::Dictionary& dict, std::span<const std::uint8_t> data,
                                   std::optional<unsigned> components) {
  if (const auto* mask = dict.get("ImageMask"); mask && mask->is_bool() && mask->as_bool())
    return std::nullopt;
  if (dict.contains("Decode")) return std::nullopt;
  const auto width = pixel_count(dict, "Width");
  const auto height = pixel_count(dict, "Height");
  if (!width || !height) return std::nullopt;
  const auto filter = final_filter(dict);
  if (filter && (*filter == "DCTDecode" || *filter == "DCT")) return detail::decode_jpeg(data);
  if (filter && !is_samples_filter(*filter)) return std::nullopt;
  if (const auto bits = dict.get_int("BitsPerComponent"); bits && *bits != 8) return std::nullopt;
  if (!components || *components == 0) return std::nullopt;
  // Width and height are below 2^32 each, so their product fits; the last
  // multiplication is the one that can overflow.
  const std::uint64_t pixels = std::uint64_t{*width} * *height;
  if (pixels > std::numeric_limits<std::uint64_t>::max() / *components) return std::nullopt;
  if (pixels * *components != data.size()) return std::nullopt;
  DecodedImage image;
  image.samples.assign(data.begin(), data.end());
  image.components = *components;
  image.width = *width;
  image.height = *height;
  return image;
}

}  // namespace velmora_images
