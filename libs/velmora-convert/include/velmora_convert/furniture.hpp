#pragma once
// Running headers and footers: the text repeated in the top or bottom band of
// the pages, turned into lines of pieces with page-number and page-count
// fields; and the office family name of a PDF font.

#include <velmora_convert/tables.hpp>
#include <velmora_convert/text.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora_convert::layout {

/// One page's lines as the analysis holds them.
struct PageLines {
  float width = 0;
  float height = 0;
  std::vector<Line> lines;
};

/// Names one segment: page index, line index, segment index.
struct SegRef {
  std::size_t page = 0;
  std::size_t line = 0;
  std::size_t seg = 0;
  auto operator<=>(const SegRef&) const = default;
};

struct FurniturePart {
  enum class Kind : std::uint8_t { Literal, PageNumber, PageCount };
  Kind kind = Kind::Literal;
  std::string text;  // Literal only
  bool operator==(const FurniturePart&) const = default;
};

struct FurniturePiece {
  std::vector<FurniturePart> parts;
  float size = 0;
  bool bold = false;
  bool italic = false;
  Align align = Align::Left;
};

struct Furniture {
  std::vector<std::vector<FurniturePiece>> lines;  // top to bottom, pieces left to right
  std::optional<std::pair<float, float>> band;     // smallest top, largest bottom
};

/// The text with each run of ASCII digits as "#" and each run of white space
/// as one space, trimmed: "Page 12 of 40" -> "Page # of #".
std::string furniture_key(std::string_view text);
/// The running header (`header`) or footer made from the furniture segments
/// of the band, as shown on the page that holds most of them.
Furniture furniture_lines(std::span<const PageLines> pages, std::span<const SegRef> segs, bool header);
/// Flushes a run of digits: a page number or page count when the piece
/// varies from page to page, else literal text in `buffer`.
void furniture_parts(std::string& digits, std::string& buffer, std::vector<FurniturePart>& parts, bool varies,
                     std::size_t page_number, std::size_t page_count);
/// The office family of a PDF font name: "ABCDEF+TimesNewRomanPS-BoldMT" -> "Times New Roman".
std::string family_name(std::string_view name);

}  // namespace velmora_convert::layout
