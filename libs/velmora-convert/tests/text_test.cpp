/*
 * The tests follow a page's characters through the steps of the layout analysis: segments() joins
 * them into runs, split_at_rules() cuts the runs at vertical rules, and lines_of() gathers runs of
 * one baseline into lines. The last two tests cover what a line reports about itself and how
 * styled pieces are merged. Distances are mostly stated as fractions of the character size, with
 * positions chosen just inside or outside a limit. No page is shared between tests.
 */
#include <gtest/gtest.h>

#include "sketch.hpp"

namespace layout_test {
namespace {

// The texts keep the order of the segments, so a comparison checks the order as well as the cuts.
std::vector<std::string> seg_texts(const std::vector<Seg>& segs) {
  std::vector<std::string> out;
  for (const Seg& s : segs) out.push_back(s.text());
  return out;
}

// Worked from "ab" at size 10, which ends at 110: a next character at 111 joins, at 113 it joins
// with a space added, at 123 it starts a new segment, and at 104 it overlaps by 6 points and does
// so too. Text of the same size may sit 3 points higher but not 4; a mark of size 6 may be raised
// by 3.6 but not by 7.
TEST(Segments, GapsSpacesAndBaselines) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    Sketch page;
    V upright;
  };
  // Size 10: characters are 5 points wide.
  const std::vector<Case> cases = {
      {"one space char", Sketch().text(100, 100, 10, U"ab cd"), V{"ab cd"}},
      {"gap of 0.3 size", Sketch().text(100, 100, 10, U"ab").text(113, 100, 10, U"cd"), V{"ab cd"}},
      {"gap of 0.1 size", Sketch().text(100, 100, 10, U"ab").text(111, 100, 10, U"cd"), V{"abcd"}},
      {"gap of 1.3 size", Sketch().text(100, 100, 10, U"ab").text(123, 100, 10, U"cd"), V{"ab", "cd"}},
      {"overlap over half a size", Sketch().text(100, 100, 10, U"ab").text(104, 100, 10, U"cd"),
       V{"ab", "cd"}},
      {"superscript", Sketch().text(100, 100, 10, U"ab").text(110, 96, 10, U"2"), V{"ab", "2"}},
      {"baseline within 0.35 size", Sketch().text(100, 100, 10, U"ab").text(110, 97, 10, U"2"), V{"ab2"}},
      // A footnote mark: smaller and raised, it stays with its word and the text after it.
      {"small raised mark",
       Sketch().text(100, 100, 10, U"ab").text(110, 96.4f, 6, U"2").text(116, 100, 10, U"cd"), V{"ab2 cd"}},
      {"acmart's mark: 0.81 of the size, raised 0.36 of it",
       Sketch().text(100, 100, 8.97f, U"ab").text(109, 96.75f, 7.27f, U"1"), V{"ab1"}},
      {"note starting with its mark", Sketch().text(100, 97, 6, U"1").text(103, 100, 8, U"Note"), V{"1Note"}},
      {"mark before a figure", Sketch().text(100, 97, 6, U"1").text(106, 100, 10, U"273"), V{"1 273"}},
      {"smaller words on the baseline", Sketch().text(100, 100, 14, U"AB").text(118, 100, 10, U"cd"),
       V{"AB cd"}},
      {"mark raised too far", Sketch().text(100, 100, 10, U"ab").text(110, 93, 6, U"2"), V{"ab", "2"}},
      {"line-end hyphen", Sketch().text(100, 100, 10, U"exam\x02"), V{"exam-"}},
      {"tab and control characters",
       Sketch().text(100, 100, 10,
                     U"ab\t\x01"
                     U"cd"),
       V{"ab cd"}},
      {"line feed closes", Sketch().text(100, 100, 10, U"ab").line_feed().text(110, 100, 10, U"cd"),
       V{"ab", "cd"}},
      {"8 degrees is upright", Sketch().text(100, 100, 10, U"ab", {.angle = 8}), V{"ab"}},
  };
  for (const Case& c : cases) {
    // Sketch converts to PageContent by itself, so the page goes in directly; the name tells which
    // case failed.
    EXPECT_EQ(seg_texts(segments(c.page).upright), c.upright) << c.name;
  }
}

TEST(Segments, RotatedTextGathersUpToALineFeed) {
  const Style turned{.angle = 90};
  Sketch page;
  // The two turned texts lie 600 points apart and still make one segment without a space, since no
  // line feed stands between them. The line feed after "note" is what keeps "Next" separate.
  page.text(50, 700, 10, U"Side", turned).text(50, 100, 10, U"note", turned).line_feed();
  page.text(60, 300, 12, U"Next", {.angle = 270});
  page.text(100, 100, 10, U"plain");
  const Segments segs = segments(page);
  EXPECT_EQ(seg_texts(segs.upright), std::vector<std::string>{"plain"});
  ASSERT_EQ(seg_texts(segs.rotated), (std::vector<std::string>{"Sidenote", "Next"}));
  // For rotated text the baseline is set one full size, here 12, below the top of the segment.
  EXPECT_FLOAT_EQ(segs.rotated[1].baseline, segs.rotated[1].top + 12);
}

TEST(Segments, SizeZeroTakesTheBoxHeight) {
  velmora_engine::PageContent page;
  page.width = 612, page.height = 792;
  // The size is not set, so it has to come from the box: 709.2 - 700 = 9.2 points.
  velmora_engine::StyledChar c{
      .ch = U'A', .left = 10, .top = 709.2f, .right = 15, .bottom = 700, .origin_x = 10, .origin_y = 702};
  page.chars.push_back(c);
  c.top = c.bottom;  // no height at all: at least one point
  // One point after the first character's right edge, close enough to stay in the same segment.
  c.left = 16, c.right = 17;
  page.chars.push_back(c);
  const Segments segs = segments(page);
  ASSERT_EQ(segs.upright.size(), 1u);
  // The character's size is rounded, 9.2 to 9.0, while the segment keeps the unrounded 9.2.
  EXPECT_FLOAT_EQ(segs.upright[0].chars[0].size, 9.0f);
  EXPECT_FLOAT_EQ(segs.upright[0].chars[1].size, 1.0f);
  EXPECT_NEAR(segs.upright[0].size, 9.2f, 1e-4);
}

TEST(RulesOf, OnlyTallerThanWideIsVertical) {
  Sketch page;
  // The middle rule is as tall as it is wide and counts as horizontal. It lies higher on the page
  // than the first one but comes after it in the result, so the rules are not sorted by position.
  page.rule(10, 100, 200, 100).rule(10, 10, 20, 20).rule(50, 30, 50, 90);
  const Rules rules = Rules::of(page);
  ASSERT_EQ(rules.horizontal.size(), 2u);
  ASSERT_EQ(rules.vertical.size(), 1u);
  // Back in layout space: Sketch stored this rule at 792 - 100 = 692.
  EXPECT_FLOAT_EQ(rules.horizontal[0].pos, 100);
  EXPECT_FLOAT_EQ(rules.horizontal[0].from, 10);
  EXPECT_FLOAT_EQ(rules.horizontal[0].to, 200);
  EXPECT_FLOAT_EQ(rules.vertical[0].pos, 50);
  EXPECT_FLOAT_EQ(rules.vertical[0].from, 30);
  EXPECT_FLOAT_EQ(rules.vertical[0].to, 90);
  EXPECT_TRUE(Rules::of(Sketch()).vertical.empty());
}

TEST(SplitAtRules, CutsWhereARulePassesBetweenCharacters) {
  Sketch page;
  page.text(100, 100, 10, U"ab cd ef").rule(112.5f, 80, 112.5f, 120);  // between "ab " and "cd"
  const Rules rules = Rules::of(page);
  const auto pieces = split_at_rules(segments(page).upright, rules.vertical);
  ASSERT_EQ(seg_texts(pieces), (std::vector<std::string>{"ab", "cd ef"}));
  // The rule runs through the space character, 110 to 115, which belongs to neither piece
  // afterwards: the first ends with "b" and the second starts with "c".
  EXPECT_FLOAT_EQ(pieces[0].x1, 110);
  EXPECT_FLOAT_EQ(pieces[1].x0, 115);
  // A rule that misses the segment's height cuts nothing.
  Sketch above;
  above.text(100, 100, 10, U"ab cd").rule(112.5f, 10, 112.5f, 50);
  EXPECT_EQ(seg_texts(split_at_rules(segments(above).upright, Rules::of(above).vertical)),
            std::vector<std::string>{"ab cd"});
}

TEST(LinesOf, RowsMergesAndDuplicates) {
  Sketch page;
  page.text(300, 100, 10, U"right").text(100, 100, 10, U"left");  // two columns of one row
  page.text(100, 130, 10, U"dup").text(100.5f, 130, 10, U"dup");  // printed twice
  // 3.9 points is past the 0.35 × size that keeps text in one segment but within the 0.4 × size
  // that keeps it in one line. "near" ends at 120, so the gap of 5 points is written as a space
  // and not as a tab.
  page.text(100, 160, 10, U"near").text(125, 163.9f, 10, U"by");  // 1.2 size apart, baseline 0.39 size off
  // The 8 points between the words would give a space; the rule at 126 cuts there and makes it a
  // tab.
  page.text(100, 190, 10, U"cell").text(128, 190, 10, U"next").rule(126, 180, 126, 195);
  const auto lines = page.lines();
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"left\tright", "dup", "near by", "cell\tnext"}));
  // Without the rule the two words are one segment.
  EXPECT_EQ(texts(lines_of(segments(page).upright, {}))[3], "cell next");
  EXPECT_FLOAT_EQ(lines[2].baseline, 160);
  // Baselines 0.4 × the smaller size apart, but at least 1 point.
  Sketch small;
  // a and b are 0.35 apart, more than 0.4 × 0.6 = 0.24, and still share a line. With the smaller
  // size taken as at least 1 the limit is 0.4, which c exceeds, being 0.9 from a and 0.55 from b.
  small.text(100, 100, 0.6f, U"a").text(150, 100.35f, 20, U"b").text(200, 100.9f, 0.6f, U"c");
  EXPECT_EQ(texts(lines_of(segments(small).upright, {})), (std::vector<std::string>{"a\tb", "c"}));
}

TEST(LineMeasures, SizeTextAndPieces) {
  Sketch page;
  page.text(100, 100, 10, U"ab").text(140, 100, 12, U"DEF", {.bold = true}).text(200, 100, 10, U"c");
  const auto lines = page.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FLOAT_EQ(lines[0].size(), 10);  // three characters of 10 and three of 12
  EXPECT_EQ(lines[0].text(), "ab\tDEF\tc");
  const auto pieces = lines[0].inlines();
  EXPECT_EQ(std::count_if(pieces.begin(), pieces.end(),
                          [](const Inline& p) { return p.kind == Inline::Kind::Tab; }),
            2);
  EXPECT_FALSE(lines[0].all_bold());
  // A line without any segment still reports a size, so callers need no check for empty lines.
  EXPECT_FLOAT_EQ(Line{}.size(), 12);
}

TEST(MergeInlines, JoinsOnlyNeighboursOfOneStyle) {
  const auto t = [](const char* text, float size, bool bold = false) {
    return Inline::text_piece(text, size, bold, false);
  };
  // Nine pieces become seven: "one" and " two" join, "big" differs in size and "b" in weight. x
  // and y have the same style but stay apart, because the line break stands between them.
  const auto merged =
      merge_inlines({t("one", 10), t(" two", 10), t("big", 12), t("b", 12, true), Inline::tab(),
                     t("x", 12, true), Inline::line_break(), t("y", 12, true)});
  ASSERT_EQ(merged.size(), 7u);
  EXPECT_EQ(merged[0].text, "one two");
  EXPECT_EQ(plain(merged), "one twobigb\tx|y");
}

}  // namespace
}  // namespace layout_test
