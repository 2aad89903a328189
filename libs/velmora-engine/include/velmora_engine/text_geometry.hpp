#pragma once
// Pure helpers over a page's character boxes; usable on any thread.

#include <velmora_engine/records.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora_engine {

/// The `index` of the box whose centre is nearest (x, y); the first of equally
/// near boxes wins; none for an empty list.
std::optional<std::uint32_t> nearest_char_index(std::span<const CharBox> boxes, float x, float y);

/// One rectangle [left, bottom, right, top] per text line over the boxes whose
/// `index` lies between a and b (either order, both included), in list order.
std::vector<Quad> char_range_to_line_quads(std::span<const CharBox> boxes, std::uint32_t a, std::uint32_t b);

/// For each of `rects` (left, bottom, right, top), whether a character of
/// `chars` that is not white space has the centre of its box in `boxes`
/// strictly inside it.
std::vector<bool> rects_showing_text(std::span<const char32_t> chars, std::span<const CharBox> boxes,
                                     std::span<const Quad> rects);

}  // namespace velmora_engine
