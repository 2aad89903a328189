#pragma once
// Small number rules shared by the appearance builder and the writer.

#include <algorithm>
#include <cmath>

namespace velmora_annot::detail {

// Rounded to three decimals, halves away from zero.
inline float round3(float v) { return std::round(v * 1000.0f) / 1000.0f; }

// The light tint that fills a free-text box and colours its dictionary.
inline float tint(float c) { return round3(c + (1.0f - c) * 0.55f); }

inline float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

}  // namespace velmora_annot::detail
