#pragma once
// The records that cross the engine interface. Coordinates are PDF points in
// page space: origin at the bottom left, y growing upwards.

#include <velmora_json/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora_engine {

/// Names one open document of the engine; handles are never reused.
using DocHandle = std::uint64_t;
using Bytes = std::vector<std::uint8_t>;

struct PageSize {
  float width = 0;
  float height = 0;
};

/// width × height × 4 bytes, rows from top to bottom without padding, each
/// pixel red, green, blue, alpha.
struct RenderedTile {
  Bytes rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// One character's loose box; `index` is its position in the page's character
/// list (as `page_chars` numbers it).
struct CharBox {
  std::uint32_t index = 0;
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

/// A page's characters and their loose boxes, read from one load of its text.
struct CharsAndBoxes {
  std::vector<char32_t> chars;  // as `page_chars` answers them
  std::vector<CharBox> boxes;   // as `page_char_boxes` answers them, or those of the picked characters
};

/// Chooses, from a page's characters, the ranges (first and last character,
/// both included) whose boxes are wanted.
using BoxPicker =
    std::function<std::vector<std::pair<std::uint32_t, std::uint32_t>>(std::span<const char32_t> chars)>;

/// A line rectangle: left, bottom, right, top (note the order).
using Quad = std::array<float, 4>;

struct SearchHit {
  std::uint32_t page_index = 0;
  std::uint32_t char_start = 0;  // first matched character
  std::uint32_t char_end = 0;    // last matched character (inclusive)
  std::string context_before;
  std::string context_match;
  std::string context_after;
  std::vector<Quad> quads;  // one per text line
};

/// A rectangle on one page: left, bottom, right, top.
struct PageArea {
  std::uint32_t page = 0;
  Quad rect{};
};

/// Pages `first` to `first + count - 1` (those that exist) of a document.
struct PageRange {
  std::uint32_t first = 0;
  std::uint32_t count = std::numeric_limits<std::uint32_t>::max();
};

/// Pages a request of a long read through a document (a text export, the
/// redaction scan) asks for at a time: few enough that a page render waits
/// behind one stretch, not the whole read, and that what the engine keeps of
/// them stays small; enough that the engine can spread them over its helpers.
inline constexpr std::uint32_t kPagesPerStretch = 200;

/// The stretch of a long read through `count` pages that begins at page
/// `first`: kPagesPerStretch pages, or all that are left when fewer than two
/// stretches' worth are, so that no short last stretch is read by fewer
/// helpers (or by the engine alone) after the others.
inline PageRange stretch_from(std::uint32_t first, std::uint32_t count) {
  const std::uint32_t left = first < count ? count - first : 0;
  return {first, left < 2 * kPagesPerStretch ? left : kPagesPerStretch};
}

/// What PDFium answers for the hyphen that ends a line inside a word it
/// joined across the line break ("confi", U+0002, "dential"): the page shows a
/// hyphen there, the text has none.
inline constexpr char32_t kLineEndHyphen = 0x0002;

struct StyledChar {
  char32_t ch = 0;
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  float origin_x = 0;
  float origin_y = 0;
  float size = 0;
  float angle = 0;         // degrees
  std::uint16_t font = 0;  // index into PageContent::fonts
  bool bold = false;
  bool italic = false;
  bool generated = false;  // inserted by PDFium (an inferred space or line break)
  bool invisible = false;  // painted by nothing: the text layer under a scanned page
};

/// An image's data: the stored JPEG stream, or decoded pixels (4 bytes a pixel,
/// red, green, blue, alpha, rows from the top).
struct PageImageData {
  enum class Kind : std::uint8_t { Jpeg, Rgba };
  Kind kind = Kind::Rgba;
  Bytes bytes;
};

struct PageImage {
  PageImageData data;
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  std::uint32_t width = 0;  // pixels
  std::uint32_t height = 0;
};

/// One horizontal or vertical line segment of the page's paths.
struct PageRule {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

struct PageContent {
  float width = 0;
  float height = 0;
  std::vector<StyledChar> chars;
  std::vector<std::string> fonts;  // each name once, in order of first use
  std::vector<PageImage> images;
  std::vector<PageRule> rules;
};

enum class FormFieldKind : std::uint8_t {
  Text,
  Checkbox,
  RadioButton,
  ComboBox,
  ListBox,
  PushButton,
  Signature,
  Unknown
};

/// The variant name as written in error texts ("ComboBox").
std::string_view kind_name(FormFieldKind kind);

struct FormFieldOption {
  std::optional<std::string> label;
  bool is_selected = false;
};

/// One widget of one interactive form field.
struct FormField {
  std::string name;  // fully qualified
  std::uint32_t page_index = 0;
  FormFieldKind kind = FormFieldKind::Unknown;
  std::array<float, 4> rect{};  // smaller x, smaller y, larger x, larger y
  std::optional<std::string> value;
  std::optional<bool> is_checked;  // check boxes and radio buttons only
  bool is_read_only = false;
  std::vector<FormFieldOption> options;  // combo and list boxes only
};

}  // namespace velmora_engine

VELMORA_JSON_RECORD(velmora_engine::PageSize, "PageSize",
                    velmora_json::field("width", &velmora_engine::PageSize::width),
                    velmora_json::field("height", &velmora_engine::PageSize::height))
