#pragma once
// Tables among the lines of one page: runs of consecutive lines whose
// segments stand in common columns, with rows, cells, column alignment and a
// header row when the first row is bold above plain rows.

#include <velmora_convert/text.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora_convert::layout {

/// Alignment of paragraphs, headings, pictures and table columns.
enum class Align : std::uint8_t { Left = 0, Center = 1, Right = 2, Justify = 3 };

struct Extent {
  float x0 = 0;
  float x1 = 0;
};

struct Column {
  float x0 = 0;
  float x1 = 0;
  Align align = Align::Left;
};

struct Cell {
  std::vector<Inline> inlines;  // empty for an empty cell
};

struct FoundTable {
  std::vector<std::size_t> lines;       // ascending, consecutive indices into the page's lines
  std::vector<Column> columns;          // left to right
  std::vector<std::vector<Cell>> rows;  // one cell per column
  unsigned header = 0;                  // 1 when the first row is a header row
};

/// The unions of overlapping or touching extents, left to right.
std::vector<Extent> column_extents(std::span<const Extent> extents);
/// The page's tables, top to bottom, never overlapping.
std::vector<FoundTable> find_tables(std::span<const Line> lines, const Rules& rules);

}  // namespace velmora_convert::layout
