#pragma once
// Small number rules shared by the appearance builder and the writer.

#include <algorithm>
#include <cmath>
#include <string>

namespace velmora_annot::detail {

// Rounded to three decimals, halves away from zero.
inline float round3(float v) { return std::round(v * 1000.0f) / 1000.0f; }

// The light tint that fills a free-text box and colours its dictionary.
inline float tint(float c) { return round3(c + (1.0f - c) * 0.55f); }

// `value` with at most `decimals` decimals, trailing zeros and point dropped, "-0" as "0".
std::string fixed_number(float value, int decimals);

inline float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

}  // namespace velmora_annot::detail
