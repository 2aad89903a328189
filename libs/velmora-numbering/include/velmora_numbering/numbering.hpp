#pragma once
// Page numbers and Bates numbers: a label made of a prefix, a running number
// and a suffix, drawn as ordinary page content in one of the PDF standard
// fonts at one of seven places inside a margin of the page as it is shown.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_doc/error.hpp>

namespace velmora_numbering {

enum class Anchor : std::uint8_t {
  TopLeft,
  TopCenter,
  TopRight,
  Center,
  BottomLeft,
  BottomCenter,
  BottomRight
};

enum class StampFont : std::uint8_t { Helvetica, HelveticaBold, TimesRoman, TimesBold, Courier };

/// The standard font's BaseFont name ("Helvetica", "Times-Bold", ...).
std::string_view base_font_name(StampFont font);

/// What to write: the label of number n is prefix, n padded with zeros on the
/// left to `digits` characters (never cut), then suffix.
struct Numbering {
  std::string prefix;
  std::string suffix;
  std::uint64_t start = 1;
  std::uint32_t digits = 0;
};

/// How to draw.
struct LabelStyle {
  float size = 10;               // points
  std::array<float, 3> color{};  // red, green, blue, 0..1
  float opacity = 1;             // fill and stroke, 0..1
  float rotation = 0;            // degrees, counter-clockwise
  float margin = 0;              // from the edges of the shown page, points
  Anchor anchor = Anchor::BottomCenter;
  StampFont font = StampFont::Helvetica;
  bool shrink_to_fit = true;  // scale down until the estimated width fits
};

struct NumberingError {
  enum class Kind { Doc, Encode, Unencodable, NoPages };

  Kind kind = Kind::Doc;
  velmora_doc::DocError doc;  // Doc
  std::string text;           // Encode: the encoder's text; Unencodable: the characters

  static NumberingError from_doc(velmora_doc::DocError e) { return {Kind::Doc, std::move(e), {}}; }
  static NumberingError encode(std::string text) { return {Kind::Encode, {}, std::move(text)}; }
  static NumberingError unencodable(std::string chars) { return {Kind::Unencodable, {}, std::move(chars)}; }
  static NumberingError no_pages() { return {Kind::NoPages, {}, {}}; }

  /// The user-facing text.
  std::string message() const;
};

template <class T>
using Result = std::expected<T, NumberingError>;

/// The label of `number`.
std::string label_text(const Numbering& numbering, std::uint64_t number);

/// Unencodable with every character of the label the standard fonts cannot draw.
Result<void> validate_label_text(std::string_view label);

/// The width of `label` at `size` points, estimated from fixed character weights.
float estimated_text_width(std::string_view label, StampFont font, float size);

/// The content of one stamp on a page shown as `view`, drawing with the font
/// and graphics-state resource names given.
Result<std::vector<std::uint8_t>> draw_operations(std::string_view label, const LabelStyle& style,
                                                  const velmora_doc::PageView& view, std::string_view font,
                                                  std::string_view graphics_state);

/// Stamps the listed pages (in list order, repeats allowed), the k-th with
/// number start + k; answers how many were stamped. An index whose page the
/// tree also lists under an earlier index is the same page: it is passed over.
Result<std::size_t> add_numbering(velmora_doc::Document& doc, std::span<const std::uint32_t> pages,
                                  const Numbering& numbering, const LabelStyle& style);

}  // namespace velmora_numbering
