/*
 * Checks what the engine reports of a page's characters and their boxes, and the geometry worked
 * out from those boxes. The page tests build a small PDF, open it and ask through its handle; the
 * geometry tests pass hand-written boxes straight to the functions and need no PDF. The two meet
 * in the box's index, which names a character's place in the page's text. Ranges are pairs of such
 * indices with both ends included, in either order. Coordinates are in points with y growing
 * upwards, so a higher line has the larger top.
 */
#include <velmora_engine/text_geometry.hpp>

#include <gtest/gtest.h>
#include <velmora_testing/testing.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine_fixture.hpp"

namespace velmora_engine {
namespace {

using testing::engine;
using testing::error_text;
using testing::OpenPdf;

TEST(PageText, CharactersAndTheirBoxes) {
  OpenPdf doc(velmora_testing::make_simple_pdf(
      {{.content = "BT /F1 24 Tf 72 700 Td (Hello World) Tj 0 -50 Td (Next) Tj ET"}, {.content = ""}}));
  auto chars = engine().page_chars(doc.handle(), 0);
  ASSERT_TRUE(chars) << error_text(chars);
  EXPECT_EQ(std::u32string(chars->begin(), chars->end()), U"Hello World\r\nNext");

  auto boxes = engine().page_char_boxes(doc.handle(), 0);
  ASSERT_TRUE(boxes) << error_text(boxes);
  // Every character has a box here (PDFium gives its inferred line break one too).
  ASSERT_EQ(boxes->size(), chars->size());
  // Holds only while no character lacks a box; the checks below rely on it when they use a
  // character's index as a position in the list.
  for (std::size_t i = 0; i < boxes->size(); ++i) EXPECT_EQ((*boxes)[i].index, i);
  const CharBox& h = (*boxes)[0];
  EXPECT_NEAR(h.left, 72.0f, 0.01f);
  // The advance is 0.722 of the font size: 24 * 0.722 = 17.328, so the right edge lies near 89.33.
  EXPECT_NEAR(h.right, 72.0f + 24 * 0.722f, 0.05f);  // Helvetica "H" advance
  EXPECT_LT(h.bottom, 700.0f);
  EXPECT_GT(h.top, 700.0f + 24 * 0.7f);
  // "Hello World" fills indices 0 to 10. Each box starts where the one before ends and all share
  // the top of "H", small letters too, so a box spans the advance and a common height, not the
  // glyph's ink.
  for (std::size_t i = 1; i < 11; ++i) {
    EXPECT_NEAR((*boxes)[i].left, (*boxes)[i - 1].right, 0.01f) << i;
    EXPECT_EQ((*boxes)[i].top, h.top);
  }
  // The "N" of "Next": eleven characters come first, then the break takes two, \r at 11 and \n at
  // 12.
  const CharBox& n = (*boxes)[13];
  EXPECT_NEAR(n.left, 72.0f, 0.01f);
  EXPECT_LT(n.top, h.bottom);

  // The range is given backwards: 6 is "W" and 16 the final "t". The break's own boxes must not
  // add a third rectangle.
  auto quads = char_range_to_line_quads(*boxes, 16, 6);  // "World", the break, "Next"
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_GT(quads[0][3], quads[1][3]);  // the upper line first

  auto empty_chars = engine().page_chars(doc.handle(), 1);
  auto empty_boxes = engine().page_char_boxes(doc.handle(), 1);
  // A page with no text succeeds with empty lists; it is not an error.
  ASSERT_TRUE(empty_chars && empty_boxes);
  EXPECT_TRUE(empty_chars->empty());
  EXPECT_TRUE(empty_boxes->empty());
}

// Compares every field exactly, with no tolerance, as both sides should come from the same
// reading; lists of different length are unequal.
bool same_boxes(const std::vector<CharBox>& a, const std::vector<CharBox>& b) {
  return std::ranges::equal(a, b, [](const CharBox& x, const CharBox& y) {
    return x.index == y.index && x.left == y.left && x.top == y.top && x.right == y.right &&
           x.bottom == y.bottom;
  });
}

TEST(PageText, CharactersWithBoxesAgreeWithEachAskedAlone) {
  // Two lines of text, an empty page and a page with invisible text.
  OpenPdf doc(velmora_testing::make_simple_pdf(
      {{.content = "BT /F1 24 Tf 72 700 Td (Hello World) Tj 0 -50 Td (Next) Tj ET"},
       {.content = ""},
       {.content = "BT /F1 12 Tf 72 700 Td (A) Tj 3 Tr (B) Tj ET"}}));
  for (std::uint32_t page = 0; page < 3; ++page) {
    // With an empty picker the boxes of the whole page come back.
    auto both = engine().page_chars_and_boxes(doc.handle(), page, {});
    auto chars = engine().page_chars(doc.handle(), page);
    auto boxes = engine().page_char_boxes(doc.handle(), page);
    ASSERT_TRUE(both && chars && boxes) << error_text(both);
    EXPECT_EQ(both->chars, *chars) << page;
    EXPECT_TRUE(same_boxes(both->boxes, *boxes)) << page;
  }

  // A picker sees the page's characters and gets the boxes of its ranges
  // alone (unordered, overlapping, reversed, reaching past the end), each once
  // and in character order.
  std::vector<char32_t> seen;
  auto picked = engine().page_chars_and_boxes(doc.handle(), 0, [&](std::span<const char32_t> chars) {
    // Copied because a span owns nothing and the characters are compared after the call.
    seen.assign(chars.begin(), chars.end());
    return std::vector<std::pair<std::uint32_t, std::uint32_t>>{
        {13, 16}, {2, 0}, {1, 3}, {15, 4'000'000'000u}};
  });
  auto all = engine().page_char_boxes(doc.handle(), 0);
  ASSERT_TRUE(picked && all) << error_text(picked);
  EXPECT_EQ(seen, picked->chars);
  std::vector<CharBox> expected;
  for (const CharBox& box : *all) {
    // The four ranges join into 0 to 3 and 13 to 16, the last cut at the page's end: eight boxes,
    // though 1, 2, 15 and 16 are asked for twice.
    if (box.index <= 3 || box.index >= 13) expected.push_back(box);
  }
  EXPECT_EQ(expected.size(), 8u);
  EXPECT_TRUE(same_boxes(picked->boxes, expected));

  bool picked_past = false;
  // Pages count from 0, so 3 is the first index past this document's end. The picker must not run
  // when there is no page to pick from.
  auto past = engine().page_chars_and_boxes(doc.handle(), 3, [&](std::span<const char32_t>) {
    picked_past = true;
    return std::vector<std::pair<std::uint32_t, std::uint32_t>>{};
  });
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), EngineError::page_out_of_range(3, 3));
  EXPECT_FALSE(picked_past);
}

TEST(PageText, CodesThatAreNoScalarValuesBecomeReplacementCharacters) {
  // The font's ToUnicode map sends "A" to a lone surrogate.
  velmora_testing::PdfBuilder b;
  // The numbers are reserved before the bodies are written because the page names its parent and
  // the parent names the page.
  const int catalog = b.reserve(), pages = b.reserve();
  const int cmap = b.add_stream("",
                                "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                "1 beginbfchar <41> <D800> endbfchar\n"
                                "endcmap CMapName currentdict /CMap defineresource pop end end");
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " +
                         std::to_string(cmap) + " 0 R >>");
  const int content = b.add_stream("", "BT /F1 12 Tf 72 700 Td (BCDEFA) Tj ET");
  const int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) +
                         " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) +
                         " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
  b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.set_root(catalog);
  OpenPdf doc(b.build());
  auto chars = engine().page_chars(doc.handle(), 0);
  ASSERT_TRUE(chars) << error_text(chars);
  // The bad code is replaced one for one, not dropped, so the indices of the other characters
  // still hold.
  ASSERT_EQ(chars->size(), 6u);
  EXPECT_EQ((*chars)[0], U'B');
  EXPECT_EQ((*chars)[5], U'\uFFFD');
}

TEST(PageText, ErrorsNameTheHandleAndThePageCount) {
  OpenPdf doc(velmora_testing::make_numbered_pdf(3));
  auto past = engine().page_chars(doc.handle(), 3);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), EngineError::page_out_of_range(3, 3));
  EXPECT_EQ(past.error().message(), "page index 3 out of range (document has 3 pages)");
  auto unknown = engine().page_char_boxes(123456789, 0);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown document handle 123456789");
}

TEST(NearestCharIndex, PicksTheNearestCentreAndTheFirstOfEquals) {
  EXPECT_EQ(nearest_char_index({}, 1, 1), std::nullopt);
  // The indices differ from the positions in the list, which shows that the answer is the box's
  // index and not its position.
  const std::vector<CharBox> boxes = {
      {.index = 3, .left = 0, .top = 10, .right = 10, .bottom = 0},   // centre (5, 5)
      {.index = 4, .left = 10, .top = 10, .right = 20, .bottom = 0},  // centre (15, 5)
      {.index = 9, .left = 0, .top = 30, .right = 10, .bottom = 20},  // centre (5, 25)
  };
  // Squared distances are 1 + 1 = 2 to index 4 and 81 + 1 = 82 to index 3.
  EXPECT_EQ(nearest_char_index(boxes, 14, 6), 4u);
  EXPECT_EQ(nearest_char_index(boxes, 10, 5), 3u);  // equally near 3 and 4
  EXPECT_EQ(nearest_char_index(boxes, 5, 100), 9u);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<CharBox> with_nan = {{.index = 1, .left = nan, .top = 1, .right = 1, .bottom = 0},
                                         boxes[2]};
  // A NaN edge makes the distance NaN, and every ordering comparison with NaN is false. Taken as
  // the first best, such a box could never be beaten, so it has to be passed over.
  EXPECT_EQ(nearest_char_index(with_nan, 0, 0), 9u);
}

TEST(CharRangeToLineQuads, OneRectanglePerLineInCharacterOrder) {
  // Two lines: indices 0-2 at y 100-110, 3-4 at y 80-90; index 5 back on the first line.
  const std::vector<CharBox> boxes = {
      {0, 0, 110, 5, 100}, {1, 5, 111, 10, 100}, {2, 10, 110, 15, 99},
      {3, 0, 90, 5, 80},   {4, 5, 90, 10, 80},   {5, 15, 110, 20, 100},
  };
  const std::vector<Quad> both = char_range_to_line_quads(boxes, 1, 4);
  ASSERT_EQ(both.size(), 2u);
  // A box lists left, top, right, bottom, but a quad lists left, bottom, right, top. Left 5 and
  // top 111 come from index 1, bottom 99 and right 15 from index 2.
  EXPECT_EQ(both[0], (Quad{5, 99, 15, 111}));
  EXPECT_EQ(both[1], (Quad{0, 80, 10, 90}));
  EXPECT_EQ(char_range_to_line_quads(boxes, 4, 1), both);
  // Characters of one line interrupted by another line give two rectangles.
  EXPECT_EQ(char_range_to_line_quads(boxes, 0, 5).size(), 3u);
  // No box has an index from 7 to 9, so there is no rectangle at all, not an empty one.
  EXPECT_TRUE(char_range_to_line_quads(boxes, 7, 9).empty());
  EXPECT_EQ(char_range_to_line_quads(boxes, 2, 2), (std::vector<Quad>{{10, 99, 15, 110}}));

  // Lines set so close that their boxes overlap by a hair stay apart; a raised
  // small mark stays on its line.
  const std::vector<CharBox> close = {
      {0, 50, 711.3f, 60, 697.3f}, {1, 60, 708, 64, 702}, {2, 0, 697.4f, 10, 683.3f}};
  // The second line's top, 697.4, passes the first line's bottom, 697.3, by 0.1 of a height of
  // about 14, while the small mark at 702 to 708 lies wholly within the first line's height.
  // Joining boxes on any overlap would merge the two lines.
  EXPECT_EQ(char_range_to_line_quads(close, 0, 2),
            (std::vector<Quad>{{50, 697.3f, 64, 711.3f}, {0, 683.3f, 10, 697.4f}}));
}

}  // namespace
}  // namespace velmora_engine
