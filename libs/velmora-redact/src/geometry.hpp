#pragma once
// Bounding boxes of mapped points.

#include <limits>

#include <velmora_redact/redact.hpp>

namespace velmora_redact::detail {

// Starts inverted; NaN coordinates never win a minimum or maximum, so a box
// of NaN points stays inverted and overlaps nothing.
struct Bounds {
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  Rect box{kInf, kInf, -kInf, -kInf};

  void add(double x, double y);
  void add(const Matrix& m, double x, double y);
};

// The bounding box of the rectangle's four corners mapped through `m`.
Rect mapped_box(const Matrix& m, const Rect& r);

}  // namespace velmora_redact::detail
