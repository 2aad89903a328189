#include <velmora_engine/text_geometry.hpp>

#include <algorithm>
#include <cmath>

#include <velmora_engine/search.hpp>

namespace velmora_engine {

std::optional<std::uint32_t> nearest_char_index(std::span<const CharBox> boxes, float x, float y) {
  std::optional<std::uint32_t> best;
  float best_distance = 0;
  for (const CharBox& box : boxes) {
    const float cx = (box.left + box.right) * 0.5f;
    const float cy = (box.top + box.bottom) * 0.5f;
    const float distance = (cx - x) * (cx - x) + (cy - y) * (cy - y);
    if (std::isnan(distance)) continue;  // a NaN distance never wins
    if (!best || distance < best_distance) {
      best = box.index;
      best_distance = distance;
    }
  }
  return best;
}

std::vector<Quad> char_range_to_line_quads(std::span<const CharBox> boxes, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t lo = std::min(a, b);
  const std::uint32_t hi = std::max(a, b);
  std::vector<Quad> quads;
  bool open = false;
  float left = 0, top = 0, right = 0, bottom = 0;
  for (const CharBox& box : boxes) {
    if (box.index < lo || box.index > hi) continue;
    // A box belongs to the line when they overlap by at least half the
    // shorter one's height: lines set close together touch, or overlap by a
    // hair, and must not merge into one rectangle over both.
    const float overlap = std::fmin(top, box.top) - std::fmax(bottom, box.bottom);
    if (open && top > box.bottom && box.top > bottom &&
        overlap >= 0.5f * std::fmin(top - bottom, box.top - box.bottom)) {
      // fmin/fmax keep the line's value when the box holds a NaN.
      left = std::fmin(left, box.left);
      bottom = std::fmin(bottom, box.bottom);
      top = std::fmax(top, box.top);
      right = std::fmax(right, box.right);
      continue;
    }
    if (open) quads.push_back({left, bottom, right, top});
    open = true;
    left = box.left, top = box.top, right = box.right, bottom = box.bottom;
  }
  if (open) quads.push_back({left, bottom, right, top});
  return quads;
}

std::vector<bool> rects_showing_text(std::span<const char32_t> chars, std::span<const CharBox> boxes,
                                     std::span<const Quad> rects) {
  std::vector<bool> shown(rects.size(), false);
  std::size_t left = rects.size();
  for (const CharBox& box : boxes) {
    if (left == 0) break;
    if (box.index >= chars.size() || is_white_space(chars[box.index])) continue;
    const float x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const auto [x0, y0, x1, y1] = rects[i];
      if (!shown[i] && x0 < x && x < x1 && y0 < y && y < y1) {
        shown[i] = true;
        --left;
      }
    }
  }
  return shown;
}

}  // namespace velmora_engine
