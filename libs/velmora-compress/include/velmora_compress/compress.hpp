#pragma once
// Image recompression: images that carry more pixels than their largest drawn
// size needs are reduced to a target resolution; photographs are stored as
// JPEG, everything else with Deflate, and a result is kept only when smaller.

#include <cstdint>
#include <optional>

#include <velmora_compress/placements.hpp>
#include <velmora_doc/document.hpp>

namespace velmora_compress {

/// The survey's counts and the image pass's results (the pass starts from its own survey).
struct ImageReport {
  /// Image objects drawn by page content, measurable or not.
  std::uint64_t images = 0;
  /// Of those, the measurable ones that the image pass could rewrite.
  std::uint64_t adjustable = 0;
  /// The highest effective resolution over the adjustable images.
  std::optional<double> max_dpi;
  /// Some adjustable image that is not a JPEG is stored in kLargeLosslessBytes or more.
  bool large_lossless = false;
  std::uint64_t images_reduced = 0;
  std::uint64_t images_reencoded = 0;
  /// The highest effective resolution that a reduced image ended with.
  std::optional<double> reduced_to_dpi;
};

inline constexpr std::size_t kLargeLosslessBytes = 204800;

/// Whether the image stream with this dictionary can be decoded and replaced.
bool adjustable_dict(const velmora_doc::Document& doc, const pdfobj::Dictionary& image);

/// The survey over placements already found (the pass's fields stay empty).
ImageReport survey_with(const velmora_doc::Document& doc, const Placements& placements);

/// The survey of the whole document.
ImageReport survey(const velmora_doc::Document& doc);

/// Reduces images drawn above `target_dpi` to it and re-encodes the others where
/// that makes them at least 10 % smaller; changes the document in place. An image
/// that cannot be read, decoded, encoded or shrunk is left exactly as it was.
ImageReport recompress_images(velmora_doc::Document& doc, double target_dpi, std::uint8_t jpeg_quality);

/// A soft mask's size along one axis once its image went from `old_size` to
/// `new_size`: the mask keeps its proportion to the image (at least 1, at most `mask_size`).
std::uint32_t scaled(std::uint32_t mask_size, std::uint32_t new_size, std::uint32_t old_size);

/// `value` rounded half away from zero and held in 0 … 4294967295 (NaN gives 0).
std::uint32_t rounded_u32(double value);

}  // namespace velmora_compress
