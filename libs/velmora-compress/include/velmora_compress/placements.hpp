#pragma once
// Where page content draws each image: the largest width and height, in
// points, over every draw, through nested forms. Images that also appear where
// no size can be measured (annotation appearances, patterns, content that does
// not parse) are marked so that nothing rewrites them.

#include <array>
#include <map>
#include <set>

#include <velmora_doc/document.hpp>

namespace velmora_compress {

using velmora_doc::ObjectId;

/// a b c d e f, mapping (x, y) to (a x + c y + e, b x + d y + f).
using Matrix = std::array<double, 6>;
inline constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

/// m1 × m2: apply m1, then m2.
Matrix multiply(const Matrix& m1, const Matrix& m2);

/// The largest drawn width and, separately, the largest drawn height of one image.
struct DrawnSize {
  double width = 0;
  double height = 0;
};

struct Placements {
  std::map<ObjectId, DrawnSize> drawn;
  /// Images seen where their size is not measured; never rewritten.
  std::set<ObjectId> unmeasured;
};

/// Nothing deeper than this is examined (nested forms, resource dictionaries).
inline constexpr unsigned kMaxDepth = 8;

/// The survey of every page of the document. Reports no errors: what cannot be
/// read is skipped or marked.
Placements find_placements(const velmora_doc::Document& doc);

}  // namespace velmora_compress
