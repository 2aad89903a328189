#include <velmora_images/images.hpp>

#include <algorithm>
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

std::size_t declared_data_bytes(const pdfobj::Dictionary& dict, std::optional<unsigned> components) {
  constexpr std::size_t kSlack = std::size_t{1} << 20;
  const auto width = pixel_count(dict, "Width");
  const auto height = pixel_count(dict, "Height");
  if (!width || !height) return kSlack;
  const bool mask =
      dict.get("ImageMask") && dict.get("ImageMask")->is_bool() && dict.get("ImageMask")->as_bool();
  const std::uint64_t bits = mask ? 1
                                  : static_cast<std::uint64_t>(std::clamp<std::int64_t>(
                                        dict.get_int("BitsPerComponent").value_or(8), 1, 16));
  // Where the space does not say, as many components as any space has.
  const std::uint64_t per_pixel = (mask ? 1 : components.value_or(32)) * bits;
  // A row's bytes and a predictor's tag byte before it; twice that over the
  // whole image, so that an image codec's own bytes fit too.
  const std::uint64_t row = (std::uint64_t{*width} * per_pixel + 7) / 8 + 1;
  const std::uint64_t most = (std::numeric_limits<std::size_t>::max() - kSlack) / 2;
  if (row > most / *height) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(row * *height * 2 + kSlack);
}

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
