/*
 * Shrinks and re-encodes the images of a PDF document in place. A survey of the drawn sizes fills
 * the report's counts first; then each measured image is decoded, reduced where it exceeds the
 * target, encoded again and swapped in only when that saves enough. Survey and pass apply the same
 * dictionary test, so they agree on which images qualify. The document stays unchanged until a new
 * stream is accepted, so giving up early needs no undo.
 */
#include <velmora_compress/compress.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include <velmora_images/images.hpp>
#include <velmora_metrics/resolve.hpp>

namespace velmora_compress {
namespace {

using pdfobj::Dictionary;
using pdfobj::Object;

// Drawn sizes are raised to this before dividing by them.
constexpr double kEpsilon = 2.220446049250313e-16;
// Images drawn at no more than this much above the target are left at their size.
constexpr double kReduceMargin = 1.1;
// An image kept at its size is replaced only below this share of its old length.
constexpr double kReencodeShare = 0.9;

using DocResolve = velmora_metrics::ResolveThrough<velmora_doc::Document>;

// Converting an out-of-range double to an integer is undefined in C++, so NaN, negative and large
// values are handled before the cast. The cast drops the fraction: 150.9 gives 150.
std::uint32_t saturated_u32(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// `high` must be at least 1, because std::clamp requires its lower bound not to exceed the upper
// one.
std::uint32_t clamped(std::uint32_t value, std::uint32_t high) {
  return std::clamp<std::uint32_t>(value, 1, high);
}

// "Width" or "Height" as a direct integer; anything else (and a negative value) is 0.
double dimension(const Dictionary& dict, std::string_view key) {
  const auto value = dict.get_int(key);
  return value && *value > 0 ? static_cast<double>(*value) : 0.0;
}

// The smaller of the two axes' resolutions, ignoring a NaN.
double effective_dpi(double width_px, double height_px, const DrawnSize& drawn) {
  return std::fmin(width_px * 72 / std::max(drawn.width, kEpsilon),
                   height_px * 72 / std::max(drawn.height, kEpsilon));
}

// A NaN is refused because no later value would compare greater than it, so the maximum would stay
// stuck.
void raise_to(std::optional<double>& highest, double value) {
  if (std::isnan(value)) return;
  if (!highest || value > *highest) highest = value;
}

std::optional<unsigned> color_components(const velmora_doc::Document& doc, const Dictionary& dict) {
  const Object* space = dict.get("ColorSpace");
  if (!space) return std::nullopt;
  return velmora_images::components_for(*space, DocResolve(doc));
}

// The pixel count along one axis for the target resolution.
std::uint32_t target_size(std::uint32_t pixels, double drawn, double target_dpi) {
  // A drawn size of 0 makes the resolution enormous, and the axis then shrinks to 1 pixel.
  drawn = std::max(drawn, kEpsilon);
  const double dpi = pixels * 72.0 / drawn;
  // Written as a negation so that a NaN also keeps the size. With 1000 pixels over 72 points and a
  // target of 150, dpi is 1000, above the limit of 165, and the result is 150 pixels; 160 pixels
  // over the same length stay as they are.
  if (!(dpi > target_dpi * kReduceMargin)) return pixels;
  return clamped(saturated_u32(std::ceil((pixels * target_dpi) / dpi)), pixels);
}

struct SoftMask {
  Dictionary dict;
  velmora_images::DecodedImage image;
};

// The image's soft mask decoded: none when it has none; an error (nullopt in
// the outer optional) when it has one that cannot be read.
std::optional<std::optional<SoftMask>> read_soft_mask(const velmora_doc::Document& doc,
                                                      const Dictionary& dict) {
  const Object* entry = dict.get("SMask");
  if (!entry) return std::optional<SoftMask>{};
  if (!entry->is_ref()) return std::nullopt;
  auto mask_dict = doc.dictionary_or_stream_dict(entry->as_ref());
  if (!mask_dict) return std::nullopt;
  // A copy, so that nothing below depends on the pointer into the document once decoded_stream has
  // been called.
  Dictionary copy = **mask_dict;
  auto data = doc.decoded_stream(entry->as_ref());
  if (!data) return std::nullopt;
  auto image = velmora_images::decode(copy, *data, 1u);
  if (!image) return std::nullopt;
  return std::optional<SoftMask>{SoftMask{std::move(copy), std::move(*image)}};
}

// Rewrites one image; false leaves it untouched. Adds to the report what it did.
bool recompress_one(velmora_doc::Document& doc, ObjectId id, const DrawnSize& drawn, double target_dpi,
                    std::uint8_t quality, ImageReport& report) {
  auto object = doc.object(id);
  if (!object || !(*object)->is_stream()) return false;
  // Copied by value, because `dict` refers into it across the document calls that follow.
  const pdfobj::Stream original = (*object)->as_stream();
  const Dictionary& dict = original.dict;
  const std::size_t old_length = original.data.size();
  if (!adjustable_dict(doc, dict)) return false;

  std::optional<Object> space;
  std::optional<unsigned> components;
  if (const Object* entry = dict.get("ColorSpace")) {
    space = *entry;
    components = velmora_images::components_for(*entry, DocResolve(doc));
  }
  auto data = doc.decoded_stream(id);
  if (!data) return false;
  auto image = velmora_images::decode(dict, *data, components);
  if (!image) return false;
  // Read even when the size will not change: a mask that cannot be read rules the image out before
  // any encoding is done.
  auto mask = read_soft_mask(doc, dict);
  if (!mask) return false;

  const std::uint32_t new_width = target_size(image->width, drawn.width, target_dpi);
  const std::uint32_t new_height = target_size(image->height, drawn.height, target_dpi);
  const bool resized = new_width < image->width || new_height < image->height;
  velmora_images::DecodedImage reduced;
  if (resized) reduced = velmora_images::downsample(*image, new_width, new_height);
  const velmora_images::DecodedImage& samples = resized ? reduced : *image;

  pdfobj::Stream replacement;
  // Judged on the full-size samples, so the reduction cannot alter the choice. Other component
  // counts, 4 for instance, go to encode_samples even for a photograph.
  if (velmora_images::looks_photographic(*image) && (samples.components == 1 || samples.components == 3)) {
    auto jpeg = velmora_images::encode_jpeg(dict, samples, quality);
    if (!jpeg) return false;
    replacement = std::move(*jpeg);
  } else {
    replacement = velmora_images::encode_samples(dict, samples);
  }
  // A JPEG is written as DeviceGray or DeviceRGB; an ICC or calibrated space of
  // the same component count describes the samples better.
  if (space && components == samples.components) replacement.dict.set("ColorSpace", *space);

  // With an old length of 1000 bytes, a reduced image is accepted up to 999, but one kept at its
  // size only up to 899.
  const std::size_t new_length = replacement.data.size();
  if (resized ? new_length >= old_length
              : static_cast<double>(new_length) >= kReencodeShare * static_cast<double>(old_length)) {
    return false;
  }
  // The mask is handled only after the image is accepted, so a refused image leaves no stray
  // object behind. It becomes a new object, which keeps any other image that refers to the old
  // mask unchanged. An image going from 1000 to 150 pixels takes a 500-pixel mask to 75.
  if (resized && *mask) {
    const SoftMask& soft = **mask;
    const auto reduced_mask =
        velmora_images::downsample(soft.image, scaled(soft.image.width, samples.width, image->width),
                                   scaled(soft.image.height, samples.height, image->height));
    const ObjectId mask_id = doc.add_object(velmora_images::encode_samples(soft.dict, reduced_mask));
    replacement.dict.set("SMask", Object(mask_id));
  }
  // Keeping the id leaves existing references to the image valid. `samples` does not refer to the
  // moved stream, so it can still be read below.
  doc.replace_object(id, Object(std::move(replacement)));

  if (resized) {
    ++report.images_reduced;
    raise_to(report.reduced_to_dpi, effective_dpi(samples.width, samples.height, drawn));
  } else {
    ++report.images_reencoded;
  }
  return true;
}

}  // namespace

bool adjustable_dict(const velmora_doc::Document& doc, const Dictionary& image) {
  if (const Object* mask = image.get("ImageMask"); mask && mask->is_bool() && mask->as_bool()) return false;
  // An array here lists ranges of sample values to be treated as transparent. Averaging pixels or
  // JPEG loss would move samples into or out of those ranges. A mask given as a stream does not
  // exclude the image.
  if (const Object* mask = image.get("Mask"); mask && doc.resolve(*mask).is_array()) return false;
  if (image.contains("Decode")) return false;
  const auto components = color_components(doc, image);
  const auto filter = velmora_images::final_filter(image);
  // A Filter entry that yields no final filter must not pass for uncompressed data, which the test
  // further down accepts.
  if (!filter && image.contains("Filter")) return false;
  if (filter && (*filter == "DCTDecode" || *filter == "DCT")) return components == 1u || components == 3u;
  if (!filter || *filter == "FlateDecode" || *filter == "Fl" || *filter == "LZWDecode" || *filter == "LZW") {
    return image.get_int("BitsPerComponent") == 8 && components.has_value();
  }
  return false;
}

ImageReport survey_with(const velmora_doc::Document& doc, const Placements& placements) {
  ImageReport report;
  for (const auto& [id, drawn] : placements.drawn) {
    auto object = doc.object(id);
    if (!object || !(*object)->is_stream()) continue;
    ++report.images;
    const pdfobj::Stream& stream = (*object)->as_stream();
    if (placements.unmeasured.contains(id) || !adjustable_dict(doc, stream.dict)) continue;
    ++report.adjustable;
    raise_to(report.max_dpi,
             effective_dpi(dimension(stream.dict, "Width"), dimension(stream.dict, "Height"), drawn));
    if (velmora_images::final_filter(stream.dict) != "DCTDecode" && stream.data.size() >= kLargeLosslessBytes)
      report.large_lossless = true;
  }
  return report;
}

ImageReport survey(const velmora_doc::Document& doc) { return survey_with(doc, find_placements(doc)); }

ImageReport recompress_images(velmora_doc::Document& doc, double target_dpi, std::uint8_t jpeg_quality) {
  // Found once, before any change. Replaced images keep their ids, so the map stays right
  // throughout the loop, and mask objects added on the way are not in it.
  const Placements placements = find_placements(doc);
  ImageReport report = survey_with(doc, placements);
  // The map is ordered by object number, then generation.
  for (const auto& [id, drawn] : placements.drawn) {
    if (placements.unmeasured.contains(id)) continue;
    recompress_one(doc, id, drawn, target_dpi, jpeg_quality, report);
  }
  return report;
}

// The product is formed in double, where it cannot overflow 32 bits, and rounded up: a mask of 7
// pixels for an image going from 1000 to 500 gets 4. An `old_size` of 0 gives infinity or NaN,
// which end as the full mask size and 1.
std::uint32_t scaled(std::uint32_t mask_size, std::uint32_t new_size, std::uint32_t old_size) {
  const double size = std::ceil(static_cast<double>(new_size) * mask_size / old_size);
  return clamped(saturated_u32(size), std::max<std::uint32_t>(mask_size, 1));
}

std::uint32_t rounded_u32(double value) { return saturated_u32(std::round(value)); }

}  // namespace velmora_compress
