#pragma once
// Placed signatures: the picture of a hand signature put on a page as a
// "Stamp" annotation named "Signature", either an RGBA picture or a typed
// name turned into filled outlines. Not a cryptographic signature.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <velmora_annot/annot.hpp>

namespace velmora_annot::signature {

struct StampPlacement {
  /// Used as given: callers pass x0 <= x1 and y0 <= y1.
  Rect rect;
  std::optional<std::string> contents;
  /// A PDF date string, written as given.
  std::optional<std::string> modified;
};

/// A signature as outlines in signature units: one unit is its height, x runs
/// from 0 to `aspect` to the right and y from 0 at the top to 1 at the bottom.
struct VectorSignature {
  std::string path;
  /// Width divided by height.
  float aspect = 1;
};

struct PathOp {
  struct Move {
    float x, y;
    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Line {
    float x, y;
    friend bool operator==(const Line&, const Line&) = default;
  };
  struct Cubic {
    float x1, y1, x2, y2, x, y;
    friend bool operator==(const Cubic&, const Cubic&) = default;
  };
  struct Close {
    friend bool operator==(const Close&, const Close&) = default;
  };
  std::variant<Move, Line, Cubic, Close> op;
  friend bool operator==(const PathOp&, const PathOp&) = default;
};

/// Places an RGBA picture (4 bytes a pixel, rows from the top) fitted into the
/// placement keeping its proportions; answers the stamp's id.
AnnotResult<ObjectId> add_image_signature(velmora_doc::Document& doc, std::uint32_t page,
                                          std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, const StampPlacement& placement);

/// Places a typed signature filled with `colour`, fitted the same way.
AnnotResult<ObjectId> add_vector_signature(velmora_doc::Document& doc, std::uint32_t page,
                                           const VectorSignature& signature, const Colour& colour,
                                           const StampPlacement& placement);

/// Writes the stamp with a form appearance of `content` and `resources` over
/// `fitted` and appends it to the page's Annots.
AnnotResult<ObjectId> add_stamp(velmora_doc::Document& doc, std::uint32_t page, const Rect& fitted,
                                std::string content, pdfobj::Dictionary resources,
                                const StampPlacement& placement);

/// The operations of a path text: M x y, L x y, C x1 y1 x2 y2 x y and Z, with
/// space, tab, line feed or comma between tokens.
AnnotResult<std::vector<PathOp>> parse_path(std::string_view text);

/// At most four decimals, trailing zeros and point dropped, "-0" as "0".
std::string unit(float value);

/// The outlines of `text` set on one line in the font (TrueType or OpenType,
/// first face), as path text in signature units with its aspect.
AnnotResult<VectorSignature> outline_text(std::span<const std::uint8_t> font, std::string_view text);

}  // namespace velmora_annot::signature
