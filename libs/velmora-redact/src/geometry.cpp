/*
 * Composes and inverts page matrices and compares rectangles. Boxes go through a matrix by their
 * four corners, so a rotated rectangle comes back as the upright box around it.
 */
#include <velmora_redact/redact.hpp>

#include <cmath>

#include "geometry.hpp"

namespace velmora_redact {

// Applies `m1` first, then `m2`: a shift by 1 followed by a scale of 2 gives an x offset of 1 * 2
// + 0 = 2.
Matrix multiply(const Matrix& m1, const Matrix& m2) {
  const auto [a1, b1, c1, d1, e1, f1] = m1;
  const auto [a2, b2, c2, d2, e2, f2] = m2;
  return {a1 * a2 + b1 * c2, a1 * b2 + b1 * d2,      c1 * a2 + d1 * c2,
          c1 * b2 + d1 * d2, e1 * a2 + f1 * c2 + e2, e1 * b2 + f1 * d2 + f2};
}

Rect Rect::from_corners(double ax, double ay, double bx, double by) {
  return {std::fmin(ax, bx), std::fmin(ay, by), std::fmax(ax, bx), std::fmax(ay, by)};
}

std::optional<Rect> Rect::pulled_back_through(const Matrix& m) const {
  const auto [a, b, c, d, e, f] = m;
  const double det = a * d - b * c;
  // Written as a negated `>=` so that a NaN determinant is refused too.
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  const Matrix inverse = {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
  return detail::mapped_box(inverse, *this);
}

// Strict comparisons: boxes that only share an edge do not overlap.
bool Rect::overlaps(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }

bool Rect::contains(const Rect& o) const { return x0 <= o.x0 && y0 <= o.y0 && o.x1 <= x1 && o.y1 <= y1; }

namespace detail {

Rect mapped_box(const Matrix& m, const Rect& r) {
  Bounds bounds;
  bounds.add(m, r.x0, r.y0);
  bounds.add(m, r.x1, r.y0);
  bounds.add(m, r.x0, r.y1);
  bounds.add(m, r.x1, r.y1);
  return bounds.box;
}

}  // namespace detail
}  // namespace velmora_redact
