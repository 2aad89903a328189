/*
 * The tests check which lines of a page become tables and how those tables split into rows,
 * columns, headers and alignments. Each one draws its own pages with Sketch, where row() sets
 * several cells on one baseline, and tables_of runs a page through read_page and find_tables.
 * Results are compared as line indices, counted from 0 in page order, and as a grid of cell texts.
 * Several tests set two nearly equal pages side by side, so that one difference, such as a rule,
 * decides the outcome. The last test calls column_extents directly.
 */
#include <gtest/gtest.h>

#include "sketch.hpp"

namespace layout_test {
namespace {

// x is the left edge of the first character. The right edge follows from the text, since row()
// uses size 10 and Sketch makes each character 5 points wide: "Value" at 200 ends at 225. The
// columns expected below rest on these edges.
struct Cellx {
  float x;
  std::u32string text;
  bool bold = false;
};

// One line of cells on baseline y, size 10.
void row(Sketch& page, float y, const std::vector<Cellx>& cells) {
  for (const Cellx& c : cells) page.text(c.x, y, 10, c.text, {.bold = c.bold});
}

// The lines and the rules come from one read_page call, because find_tables compares their
// positions.
std::vector<FoundTable> tables_of(const Sketch& page) {
  const auto input = read_page(page.page());
  return find_tables(input.lines.lines, input.rules);
}

// The text of each cell, row by row.
std::vector<std::vector<std::string>> grid(const FoundTable& t) {
  // plain() would show a break inside a cell as "|", so an expected text such as "one two" also
  // states that wrapped lines are joined by a space.
  std::vector<std::vector<std::string>> out;
  for (const auto& r : t.rows) {
    out.emplace_back();
    for (const Cell& c : r) out.back().push_back(plain(c.inlines));
  }
  return out;
}

using Grid = std::vector<std::vector<std::string>>;
using Indices = std::vector<std::size_t>;

TEST(FindTables, NeedsTwoLinesInCommonColumns) {
  Sketch singles;
  singles.text(72, 100, 10, U"just one line").text(72, 112, 10, U"and another");
  EXPECT_TRUE(tables_of(singles).empty());

  // One line with two cells is not enough: the line under it is a single segment, so nothing
  // confirms the columns.
  Sketch one_multi;
  row(one_multi, 100, {{72, U"Name"}, {200, U"Value"}});
  one_multi.text(72, 112, 10, U"plain text follows");
  EXPECT_TRUE(tables_of(one_multi).empty());

  Sketch two;
  row(two, 100, {{72, U"Name"}, {200, U"Value"}});
  row(two, 112, {{72, U"alpha"}, {200, U"1"}});
  const auto found = tables_of(two);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].lines, (Indices{0, 1}));
  EXPECT_EQ(found[0].columns.size(), 2u);
  EXPECT_EQ(grid(found[0]), (Grid{{"Name", "Value"}, {"alpha", "1"}}));
}

TEST(FindTables, LongSegmentsInTwoColumnsAreProse) {
  // 45 characters, so 225 points wide: from 36 it ends at 261 and from 320 at 545, like two
  // columns of running text with a gutter between.
  const std::u32string long_text = U"a sentence of running text longer than thirty";
  Sketch prose;
  row(prose, 100, {{36, long_text}, {320, long_text}});
  row(prose, 112, {{36, long_text}, {320, long_text}});
  EXPECT_TRUE(tables_of(prose).empty());

  const std::u32string medium = U"thirty-one characters of text.";  // 30 characters: not above 30
  // The same long text with a short third cell. The segments end at 235 and 485, 25 points before
  // the next one, and with three columns the lines count as a table in spite of their length.
  Sketch three;
  row(three, 100, {{10, long_text}, {260, long_text}, {510, U"x"}});
  row(three, 112, {{10, long_text}, {260, long_text}, {510, U"y"}});
  EXPECT_EQ(tables_of(three).size(), 1u);
}

TEST(FindTables, RunsEndAtWideGapsAndResumeAfterATable) {
  Sketch page;
  row(page, 100, {{72, U"a"}, {200, U"b"}});
  row(page, 112, {{72, U"c"}, {200, U"d"}});
  row(page, 150, {{72, U"e"}, {200, U"f"}});  // gap 26 > 2.5 × 10
  row(page, 162, {{72, U"g"}, {200, U"h"}});
  page.text(72, 190, 10, U"A paragraph between the tables");
  row(page, 220, {{72, U"i"}, {300, U"j"}});
  row(page, 232, {{72, U"k"}, {300, U"l"}});
  const auto found = tables_of(page);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].lines, (Indices{0, 1}));
  EXPECT_EQ(found[1].lines, (Indices{2, 3}));
  EXPECT_EQ(found[2].lines, (Indices{5, 6}));
}

TEST(FindTables, WrappedCellLineJoinsItsRow) {
  Sketch page;
  row(page, 100, {{72, U"Name", true}, {200, U"Value", true}});
  row(page, 112, {{72, U"alpha"}, {200, U"one"}});
  page.text(200, 120, 10, U"two");  // pitch 8: under the row pitch of 0.75 × 12
  row(page, 132, {{72, U"beta"}, {200, U"three"}});
  page.text(72, 160, 10, U"After the table.");
  const auto found = tables_of(page);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].lines, (Indices{0, 1, 2, 3}));
  EXPECT_EQ(grid(found[0]), (Grid{{"Name", "Value"}, {"alpha", "one two"}, {"beta", "three"}}));
  // The first row is bold and the rows below it are plain, which makes it the header.
  EXPECT_EQ(found[0].header, 1u);

  // Figures run together over two columns are no merged header: no table.
  Sketch run_together;
  // These 15 figures and spaces run from 110 to 185 and so reach into both groups of the South
  // row, 116 to 146 and 170 to 200. The South row alone shows the two groups apart.
  row(run_together, 100, {{72, U"North"}, {110, U"120 135 150 170"}});
  row(run_together, 112, {{72, U"South"}, {116, U"98 101"}, {170, U"99 120"}});
  row(run_together, 124, {{72, U"East"}, {110, U"143 160 171 180"}});
  EXPECT_TRUE(tables_of(run_together).empty());
}

TEST(FindTables, TrailingSingleLineStaysOnlyWhenBoxed) {
  // Both pages end in a single segment that starts with the first column and stops before the
  // second one at 200 (at 172 here, at 162 in the boxed page), so the vertical rules make the
  // difference.
  Sketch open;
  row(open, 100, {{72, U"a"}, {200, U"b"}});
  row(open, 112, {{72, U"c"}, {200, U"d"}});
  open.text(72, 124, 10, U"note under the table");
  ASSERT_EQ(tables_of(open).size(), 1u);
  EXPECT_EQ(tables_of(open)[0].lines, (Indices{0, 1}));

  Sketch boxed;
  row(boxed, 100, {{72, U"a"}, {200, U"b"}});
  row(boxed, 112, {{72, U"c"}, {200, U"d"}});
  boxed.text(72, 124, 10, U"caption in the box");
  // The rules reach from 90 to 130 and so enclose the last line, whose characters span 116 to 126.
  boxed.rule(70, 90, 70, 130).rule(330, 90, 330, 130);
  const auto found = tables_of(boxed);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].lines, (Indices{0, 1, 2}));
}

TEST(FindTables, RowsFollowRulesOrPitch) {
  // The five lines are 12 points apart and filled in both columns, so the pitch cannot pair them.
  // The rule at 116 lies below the second line, whose boxes end at 114, and the one at 140 below
  // the fourth, which ends at 138: together they part the lines into rows of two, two and one.
  const auto grid_page = [](bool both_rules) {
    Sketch page;
    row(page, 100, {{72, U"A1"}, {200, U"B1"}});
    row(page, 112, {{72, U"A1b"}, {200, U"B1b"}});
    row(page, 124, {{72, U"A2"}, {200, U"B2"}});
    row(page, 136, {{72, U"A2b"}, {200, U"B2b"}});
    row(page, 148, {{72, U"A3"}, {200, U"B3"}});
    page.rule(60, 116, 300, 116);
    if (both_rules) page.rule(60, 140, 300, 140);
    return page;
  };
  const auto ruled = tables_of(grid_page(true));
  ASSERT_EQ(ruled.size(), 1u);
  EXPECT_EQ(grid(ruled[0]), (Grid{{"A1 A1b", "B1 B1b"}, {"A2 A2b", "B2 B2b"}, {"A3", "B3"}}));
  // One rule is not a ruled table: every full line starts a row.
  const auto single = tables_of(grid_page(false));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].rows.size(), 5u);
}

TEST(FindTables, StraddlingSegmentEndsTheTable) {
  Sketch page;
  row(page, 100, {{72, U"a"}, {200, U"b"}});
  row(page, 112, {{72, U"c"}, {200, U"d"}});
  // 37 characters from 72 end at 257, across the second column at 200. The x at 400 gives the line
  // two segments, so the overlap ends the table and not a lack of cells.
  row(page, 124, {{72, U"a segment running across both columns"}, {400, U"x"}});
  const auto found = tables_of(page);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].lines, (Indices{0, 1}));
}

// Header cells merged over two columns each, centred above them (as a
// spreadsheet prints them): the figures below keep their own columns, each
// merged cell lands in the first column it covers, and the table stays one.
TEST(FindTables, HeaderCellsMergedOverColumns) {
  Sketch page;
  // Sales spans 205 to 230 and meets both the Units column (165 to 210) and the Amount column (226
  // to 288). Costs spans 365 to 390 and meets Fixed (320 to 368) and Other (390 to 450). Taken as
  // plain extents, the two would unite each pair into one column.
  row(page, 100, {{205, U"Sales", true}, {365, U"Costs", true}});
  row(page, 112,
      {{72, U"Region", true},
       {165, U"Units", true},
       {235, U"Amount", true},
       {320, U"Fixed", true},
       {390, U"Other", true}});
  row(page, 124,
      {{72, U"North"}, {185, U"1,234"}, {236, U"273,879.75"}, {322, U"15,000.00"}, {404, U"-1,500.25"}});
  // There is no Fixed figure in this row: the grid must keep an empty cell in its place, with
  // -75.50 still in the last column.
  row(page, 136, {{72, U"East"}, {180, U"45,210"}, {226, U"1,048,576.00"}, {420, U"-75.50"}});
  row(page, 148, {{72, U"West"}, {200, U"12"}, {258, U"999.99"}, {328, U"8,000.00"}, {430, U"0.00"}});
  const auto found = tables_of(page);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(grid(found[0]), (Grid{{"", "Sales", "", "Costs", ""},
                                  {"Region", "Units", "Amount", "Fixed", "Other"},
                                  {"North", "1,234", "273,879.75", "15,000.00", "-1,500.25"},
                                  {"East", "45,210", "1,048,576.00", "", "-75.50"},
                                  {"West", "12", "999.99", "8,000.00", "0.00"}}));
  // One header row is expected, although the labels of the second row are bold too.
  EXPECT_EQ(found[0].header, 1u);
}

// Header labels set so close that they make one segment ("Lines  Traces")
// are cut where the figures below them show two columns.
TEST(FindTables, HeaderLabelsSetCloseAreCutAtTheColumns) {
  Sketch page;
  // The middle segment runs from 160 to 225, with its two spaces from 185 to 195. The figures
  // below end at 185 and begin again at 200 or 205, so a cut between them falls behind "Lines" and
  // no label loses a letter.
  row(page, 100, {{72, U"Program", true}, {160, U"Lines  Traces", true}, {250, U"Reused", true}});
  row(page, 112, {{72, U"parser"}, {165, U"4210"}, {200, U"312"}, {250, U"94%"}});
  row(page, 124, {{72, U"json"}, {165, U"1630"}, {205, U"97"}, {250, U"88%"}});
  const auto found = tables_of(page);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(grid(found[0]), (Grid{{"Program", "Lines", "Traces", "Reused"},
                                  {"parser", "4210", "312", "94%"},
                                  {"json", "1630", "97", "88%"}}));
}

// Bullets or numbers set apart from their items make a list, not a table;
// a first column of short names beside values stays a table.
TEST(FindTables, MarkersApartFromTheirItemsAreAList) {
  // The items start at 100 for each marker, so the gap before them shrinks from 15 points after
  // the bullet to 10 after "1." and 5 after "(a)".
  for (const std::u32string marker : {U"\u2022", U"1.", U"(a)"}) {
    Sketch page;
    row(page, 100, {{80, marker}, {100, U"the left column is read first,"}});
    row(page, 112, {{80, marker}, {100, U"the right column follows,"}});
    row(page, 124, {{80, marker}, {100, U"notes come last."}});
    EXPECT_TRUE(tables_of(page).empty());
  }
  Sketch names;
  row(names, 100, {{80, U"Width"}, {160, U"the size across the page"}});
  row(names, 112, {{80, U"Height"}, {160, U"the size down the page"}});
  EXPECT_EQ(tables_of(names).size(), 1u);
}

TEST(FindTables, HeaderOnlyAbovePlainRows) {
  Sketch all_bold;
  // With both rows bold nothing sets the first one apart, so no header is counted.
  row(all_bold, 100, {{72, U"a", true}, {200, U"b", true}});
  row(all_bold, 112, {{72, U"c", true}, {200, U"d", true}});
  ASSERT_EQ(tables_of(all_bold).size(), 1u);
  EXPECT_EQ(tables_of(all_bold)[0].header, 0u);
}

TEST(FindTables, ColumnAlignment) {
  Sketch page;
  // Column 1 starts at 72; column 2 ends at 250; column 3 shares a centre; column 4 has one extent.
  row(page, 100, {{72, U"Item", true}, {200, U"Price", true}, {300, U"Mid", true}, {420, U"Note", true}});
  // In the second column 1.5 and 12.50 both end at 245, while the label Price ends at 225. In the
  // third all cells share the centre 307.5: 300 to 315, 295 to 320 and 305 to 310. The fourth has
  // a single cell under its label, which would fit any alignment, and Left is expected for it.
  row(page, 112, {{72, U"tea"}, {230, U"1.5"}, {295, U"ab cd"}, {420, U"x"}});
  row(page, 124, {{72, U"coffee"}, {220, U"12.50"}, {305, U"e"}});
  const auto found = tables_of(page);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].columns.size(), 4u);
  EXPECT_EQ(found[0].header, 1u);
  EXPECT_EQ(found[0].columns[0].align, Align::Left);
  EXPECT_EQ(found[0].columns[1].align, Align::Right);
  EXPECT_EQ(found[0].columns[2].align, Align::Center);
  EXPECT_EQ(found[0].columns[3].align, Align::Left);
}

TEST(ColumnExtents, UnitesOverlappingAndTouching) {
  // The input is out of order, yet the columns come back from left to right: 10 to 50 touches 50
  // to 60 and gives 10 to 60, 100 to 120 stays alone, and 200 to 250 overlaps 240 to 300 and gives
  // 200 to 300.
  const std::vector<Extent> extents = {{200, 250}, {10, 50}, {50, 60}, {240, 300}, {100, 120}};
  const auto columns = column_extents(extents);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_FLOAT_EQ(columns[0].x1, 60);
  EXPECT_FLOAT_EQ(columns[1].x0, 100);
  EXPECT_FLOAT_EQ(columns[2].x1, 300);
}

}  // namespace
}  // namespace layout_test
