/*
 * Checks how lines of text are judged to be list items, headings or aligned paragraphs. Most cases
 * draw their text on a Sketch and pass the lines read back from it to the function under test, so
 * they depend on how Sketch measures text. Several cases come in pairs that differ in one detail,
 * to pin down where a rule stops.
 */
#include <gtest/gtest.h>

#include "sketch.hpp"

namespace layout_test {
namespace {

TEST(ListMarker, BulletsAndEnumerations) {
  // The near misses carry the weight: "(3)" may stand alone but "-" may not, a bullet joined to
  // its word is refused, and so are a capital letter and a number of six digits.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"1. Scope", true},  {"12) Terms", true},     {"(a) item", true},  {"b. item", true},
      {"iv. item", true},  {"(3)", true},           {"  - dash", true},  {"\u2022\titem", true},
      {"A. item", false},  {"1 item", false},       {"ab. item", false}, {"\u2022item", false},
      {"1.2 item", false}, {"123456. item", false}, {"", false},         {"-", false},
  };
  for (const auto& [text, marker] : cases) EXPECT_EQ(is_list_marker(text), marker) << text;
}

Line line_at(float x, float y, float size, std::u32string_view text, bool bold = false) {
  Sketch page;
  page.text(x, y, size, text, {.bold = bold});
  return page.lines().at(0);
}

TEST(HeadingKind, SizeOrShortBoldLine) {
  const Metrics metrics{12, 10, 72, 472};
  const auto kind = [&](std::vector<Line> lines, std::size_t n = 0) {
    return heading_kind(lines, n, metrics);
  };
  const HeadingKind bold{HeadingKind::Kind::Bold, 0};

  EXPECT_EQ(kind({line_at(72, 100, 11.5f, U"Introduction")}), (HeadingKind{HeadingKind::Kind::Size, 11.5f}));
  // At size 14 this is larger than the heading accepted above, so it is the split into two distant
  // pieces that turns it down.
  Sketch split;
  split.text(72, 100, 14, U"1").text(150, 100, 14, U"Introduction");
  EXPECT_FALSE(kind(split.lines()));

  const Line plain = line_at(72, 112, 10, U"Body text follows here");
  // Against the same plain line below, a short bold line passes with a colon, but not with a full
  // stop or comma at its end, nor as digits alone, nor without bold.
  EXPECT_EQ(kind({line_at(72, 100, 10, U"Scope:", true), plain}), bold);
  EXPECT_FALSE(kind({line_at(72, 100, 10, U"Scope.", true), plain}));
  EXPECT_FALSE(kind({line_at(72, 100, 10, U"Scope,", true), plain}));
  EXPECT_FALSE(kind({line_at(72, 100, 10, U"2024", true), plain}));
  EXPECT_FALSE(kind({line_at(72, 100, 10, U"Scope", false), plain}));

  // Bold lines at body pitch are body text; the last one before plain text is a heading.
  const std::vector<Line> run = {line_at(72, 100, 10, U"First bold", true),
                                 line_at(72, 112, 10, U"Second bold", true),
                                 line_at(72, 124, 10, U"Third bold", true), line_at(72, 136, 10, U"plain")};
  EXPECT_FALSE(heading_kind(run, 0, metrics));
  EXPECT_FALSE(heading_kind(run, 1, metrics));
  EXPECT_EQ(heading_kind(run, 2, metrics), bold);
}

TEST(HeadingLevel, BySizeListOrAfterIt) {
  // 17.6 is matched to the 18 in second place. A bold heading has no size to look up and comes one
  // level after the list, here 4. Below, 15 is smaller than all five sizes and takes the last
  // level, 5.
  const std::vector<float> three = {24, 18, 14};
  EXPECT_EQ(heading_level({HeadingKind::Kind::Size, 17.6f}, three), 2u);
  EXPECT_EQ(heading_level({HeadingKind::Kind::Bold, 0}, three), 4u);
  const std::vector<float> five = {30, 24, 20, 18, 16};
  EXPECT_EQ(heading_level({HeadingKind::Kind::Size, 15}, five), 5u);
}

TEST(ParagraphAlign, CentreRightJustifyLeft) {
  const auto align = [](std::vector<Line> lines) { return paragraph_align(lines, 72, 472, 10); };
  // The expected positions count 5 units a character at size 10: the 7 characters of "A title"
  // span 254.5 to 289.5, and the 80 of the full line span 72 to 472.
  EXPECT_EQ(align({line_at(254.5f, 100, 10, U"A title")}), Align::Center);  // middle 272
  EXPECT_EQ(align({line_at(397, 100, 10, U"Signed here")}), Align::Left);   // ends 20 short of the edge
  EXPECT_EQ(align({line_at(417, 100, 10, U"Signed here")}), Align::Right);  // ends at 472
  const std::u32string full(80, U'x');
  EXPECT_EQ(align({line_at(72, 100, 10, full), line_at(72, 112, 10, full), line_at(72, 124, 10, U"end")}),
            Align::Justify);
  // One full line before the short last one is not enough for Justify; the case above has two.
  EXPECT_EQ(align({line_at(72, 100, 10, full), line_at(72, 124, 10, U"end")}), Align::Left);
}

}  // namespace
}  // namespace layout_test
