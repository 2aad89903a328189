#pragma once
// Clearing the pixels of an image under areas of its unit square.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <pdfobj/object.hpp>
#include <velmora_metrics/resolve.hpp>
#include <velmora_redact/redact.hpp>

namespace velmora_redact::pixels {

// The image re-encoded with every pixel that one of `rects` (unit square,
// y up, top row at y = 1) touches set to white, or to no ink for CMYK, or to
// fully transparent for a soft mask (`is_mask`); none when the samples
// cannot be decoded or re-encoded.
std::optional<pdfobj::Stream> clear_regions(const pdfobj::Dictionary& dict,
                                            std::span<const std::uint8_t> data, std::span<const Rect> rects,
                                            std::optional<unsigned> components, bool is_mask);

// The palette of an Indexed colour space: its entries' colours in the base
// space, `components` bytes each.
struct Palette {
  unsigned components = 0;
  std::vector<std::uint8_t> entries;
};

// Reads an Indexed (or inline "I") colour space; `lookup_bytes` gives the
// bytes of a lookup table held in a stream. None for any other space or a
// palette whose base space or table cannot be read.
std::optional<Palette> palette_of(
    const pdfobj::Object& color_space, const velmora_metrics::Resolve& resolver,
    const std::function<std::optional<std::vector<std::uint8_t>>(const pdfobj::Object&)>& lookup_bytes);

// The entry of the palette closest to `rgb` (components 0 to 1).
std::uint8_t nearest_entry(const Palette& palette, const std::array<float, 3>& rgb);

// As clear_regions, for an image of palette indices of 1, 2, 4 or 8 bits:
// covered pixels get index `fill_index`; the palette stays as it is and the
// indices come back as 8-bit samples.
std::optional<pdfobj::Stream> clear_indexed_regions(const pdfobj::Dictionary& dict,
                                                    std::span<const std::uint8_t> data,
                                                    std::span<const Rect> rects, std::uint8_t fill_index);

// A stencil mask (an image mask of one bit a pixel, as an image's Mask
// entry holds it) with every pixel that one of `rects` touches masked out,
// its samples decoded already; none when `data` does not hold its rows.
std::optional<pdfobj::Stream> clear_stencil_regions(const pdfobj::Dictionary& dict,
                                                    std::span<const std::uint8_t> data,
                                                    std::span<const Rect> rects);

}  // namespace velmora_redact::pixels
