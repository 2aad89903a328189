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

  // A NaN coordinate is passed by, as fmin and fmax would; plain comparisons
  // because this runs for every glyph of a page.
  void add(double x, double y) {
    if (x < box.x0) box.x0 = x;
    if (y < box.y0) box.y0 = y;
    if (x > box.x1) box.x1 = x;
    if (y > box.y1) box.y1 = y;
  }
  void add(const Matrix& m, double x, double y) {
    add(m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]);
  }
};

// The bounding box of the rectangle's four corners mapped through `m`.
Rect mapped_box(const Matrix& m, const Rect& r);

}  // namespace velmora_redact::detail
