#pragma once
// The text blocks of one page: its lines outside tables grouped into headings
// and paragraphs. A list item is a paragraph that begins with its marker.

#include <velmora_convert/tables.hpp>
#include <velmora_convert/text.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velmora_convert::layout {

/// Facts of the whole document that the text-block pass measures against.
struct Metrics {
  std::optional<float> pitch;  // the usual baseline distance of body lines
  float body = 11;             // body text size
  float left = 72;             // text left edge
  float right = 472;           // text right edge
};

/// A heading by its larger type (carrying the line's size) or by boldness.
struct HeadingKind {
  enum class Kind : std::uint8_t { Size, Bold };
  Kind kind = Kind::Bold;
  float size = 0;  // Size only
  bool operator==(const HeadingKind&) const = default;
};

/// A line of body text reaching across the page: page index, left x, right x.
struct WideLine {
  std::size_t page = 0;
  float left = 0;
  float right = 0;
};

struct Heading {
  std::vector<Inline> inlines;
  Align align = Align::Left;  // never Justify
  std::uint8_t level = 1;     // 1 to 6
};

struct Paragraph {
  std::vector<Inline> inlines;
  float left_indent = 0;   // from the document's text left edge
  float first_indent = 0;  // extra indent of the first line
  float size = 0;          // dominant font size
  Align align = Align::Left;
};

/// Whether lines[n] is a heading, and of which kind.
std::optional<HeadingKind> heading_kind(std::span<const Line> lines, std::size_t n, const Metrics& metrics);
/// The level of a heading of kind `kind` given the heading sizes, largest first.
unsigned heading_level(const HeadingKind& kind, std::span<const float> heading_sizes);
/// Whether `text` begins with a bullet or an enumeration ("1.", "(a)", "iv.").
bool is_list_marker(std::string_view text);
/// How a group of lines sits between the left and right edges.
Align paragraph_align(std::span<const Line> lines, float left, float right, float size);

/// What the text-block pass of one page reads.
/// The two text columns of a page read column by column: the gutter between
/// them, the right edge of the left column and the left edge of the right one.
struct ColumnEdges {
  float gutter = 0;
  float left_column_right = 0;
  float right_column_left = 0;
};

struct TextBlockInput {
  std::size_t page = 0;
  std::span<const Line> lines;         // the page's non-table lines in page order
  std::span<const std::size_t> index;  // each line's index in the page's line list
  const Metrics& metrics;
  std::span<const float> heading_sizes;  // largest first, without the body size
  std::span<const WideLine> wide_lines;
  std::optional<ColumnEdges> columns = std::nullopt;  // on a page read in two columns
};

/// The page's heading and paragraph blocks, each keyed by the index of its first line.
std::vector<std::pair<float, std::variant<Heading, Paragraph>>> text_blocks(const TextBlockInput& input);

}  // namespace velmora_convert::layout
