#pragma once
// True redaction of one content stream: the interpreter that takes out of the
// content whatever it would draw inside one rectangle (glyphs, painted paths,
// XObjects and inline images), keeping the rest where it was.

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pdfobj/object.hpp>
#include <velmora_doc/error.hpp>
#include <velmora_metrics/resolve.hpp>
#include <velmora_metrics/widths.hpp>

namespace velmora_redact {

// a b c d e f, mapping (x, y) to (a·x + c·y + e, b·x + d·y + f).
using Matrix = std::array<double, 6>;
inline constexpr Matrix kIdentity = {1, 0, 0, 1, 0, 0};

// `m1` applied first, then `m2`.
Matrix multiply(const Matrix& m1, const Matrix& m2);

// An integer (through single precision) or a real as a double; anything else 0.
using velmora_metrics::number;

// An axis-aligned rectangle with x0 <= x1 and y0 <= y1.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  // The same rectangle from two corners given in any order.
  static Rect from_corners(double ax, double ay, double bx, double by);
  // The box, in the space `m` maps from, of this rectangle; none for a singular `m`.
  std::optional<Rect> pulled_back_through(const Matrix& m) const;
  // Strict: rectangles that only touch do not overlap.
  bool overlaps(const Rect& other) const;
  // Edges included.
  bool contains(const Rect& other) const;

  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class RedactErrorKind { Decode, Encode, Doc };

struct RedactError {
  RedactErrorKind kind = RedactErrorKind::Decode;
  std::string detail;         // Decode, Encode: the parser's or encoder's message
  velmora_doc::DocError doc;  // Doc

  static RedactError decode(std::string message);
  static RedactError encode(std::string message);
  static RedactError from_doc(velmora_doc::DocError e);
  std::string message() const;
};

template <class T>
using RedactResult = std::expected<T, RedactError>;

// A draw that the rectangle covers only in part, with the rectangle in the
// XObject's own space (the unit square of an image, the form space of a form).
struct PartialXObject {
  std::string name;
  Rect rect;
  // Which `Do` of the kept content it is, counted from 0.
  std::size_t draw = 0;
};

struct RedactedContent {
  std::vector<std::uint8_t> content;
  std::vector<PartialXObject> partial_xobjects;
  // Showing operations rewritten or removed, draws removed, path operators removed.
  std::size_t removed = 0;
  // Names of XObjects one of whose draws was removed, in ascending order.
  std::set<std::string> removed_xobjects;
  // Names of XObjects the kept content still draws, in ascending order.
  std::set<std::string> drawn_xobjects;
  // Graphics states (ExtGState names) set where their soft mask's group form
  // meets the rectangle, with the rectangle in that form's space.
  std::vector<PartialXObject> partial_soft_masks;
};

// Where a form XObject lands: its BBox in form space and its Matrix.
struct FormPlacement {
  Rect bbox;
  Matrix matrix = kIdentity;
};

// Answers a placement for a form's resource name, none for anything else.
using XObjectKindLookup = std::function<std::optional<FormPlacement>(std::string_view name)>;

// The boxes of the characters that the PDF engine extracts from a content, in
// its space and in the engine's order: given, or read the first time they are
// asked for (a read loads the page's text, so it waits until some text cannot
// be measured otherwise). None when not known.
class EngineChars {
 public:
  EngineChars() = default;
  EngineChars(std::vector<Rect> boxes) : boxes_(std::move(boxes)) {}  // NOLINT(google-explicit-constructor)
  explicit EngineChars(std::function<std::vector<Rect>()> read) : read_(std::move(read)) {}

  const std::vector<Rect>& boxes() const {
    if (read_) boxes_ = std::exchange(read_, nullptr)();
    return boxes_;
  }

 private:
  mutable std::vector<Rect> boxes_;
  mutable std::function<std::vector<Rect>()> read_;
};

// Keys of a marked-content property list that hold text of the content it
// marks: replacement and alternate text, an expansion, a description, a title.
inline constexpr std::array<std::string_view, 5> kMarkedTextKeys = {"ActualText", "Alt", "E", "Contents",
                                                                    "T"};

// What else the interpreter needs to know of the content's resources.
struct ContentContext {
  // Names of marked-content property lists (Properties resources) that carry
  // replacement or alternate text.
  std::set<std::string> text_properties;
  // The colour painted over the area (DeviceRGB), for palette images.
  std::array<float, 3> fill = {1, 1, 1};
  // The placement of the group form of the soft mask that an ExtGState
  // resource sets, none when it sets none.
  XObjectKindLookup soft_mask_group;
  // Where a font's widths cannot be read, a showing operation is taken to
  // reach at least over the engine's characters from its first one on.
  EngineChars engine_chars;
};

// Takes out of `content` what it draws inside `rect` (in the content's space).
RedactResult<RedactedContent> redact_content_with_fonts(
    std::span<const std::uint8_t> content, const Rect& rect, const XObjectKindLookup& xobject_kind,
    const std::map<std::string, velmora_metrics::GlyphWidths>& fonts, const ContentContext& context = {});

}  // namespace velmora_redact
