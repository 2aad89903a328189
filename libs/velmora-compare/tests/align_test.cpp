// Alignment of run lists, grouping into changes and same-line pairing, on
// hand-made runs so that every box is known.

#include <gtest/gtest.h>

#include <velmora_compare/compare.hpp>

namespace velmora_compare {
namespace {

// A run of `text` on the line whose baseline is at `y`, from x0 to x1.
ComparedRun run(std::string text, double y = 700, double x0 = 72, double x1 = 120) {
  // The box is ten points high with y as its lower edge, which is the height the half-overlap
  // cases below reckon with.
  return {std::move(text), {x0, y, x1, y + 10}};
}

std::vector<TextChange> diff(const std::vector<ComparedRun>& a, const std::vector<ComparedRun>& b,
                             std::uint64_t max_cells = kMaxTableCells) {
  // These are the three steps of compare_page_runs in the same order, so a case sees the changes
  // that a page report would hold.
  return pair_replacements_made_elsewhere(group_changes(align_runs(a, b, max_cells), a, b));
}

std::vector<std::string> texts(const std::vector<ComparedRun>& runs) {
  std::vector<std::string> out;
  for (const auto& r : runs) out.push_back(r.text);
  return out;
}

using Texts = std::vector<std::string>;

TEST(AlignRuns, ChangesBetweenAgreeingRuns) {
  struct Case {
    const char* name;
    std::vector<ComparedRun> a, b;
    std::vector<std::pair<Texts, Texts>> changes;  // removed, added
  };
  // Runs on lines of their own, so that nothing pairs across changes.
  auto x = run("x", 700), y = run("y", 680), z = run("z", 660), w = run("w", 680);
  // In the replaced middle, y and w meet in one change because no agreement lies between them; the
  // pairing has nothing left to join there. The last case shows that texts are compared byte for
  // byte, without folding case or trimming spaces.
  const std::vector<Case> cases = {
      {"identical", {x, y, z}, {x, y, z}, {}},
      {"both empty", {}, {}, {}},
      {"removed middle", {x, y, z}, {x, z}, {{{"y"}, {}}}},
      {"added middle", {x, z}, {x, y, z}, {{{}, {"y"}}}},
      {"replaced middle", {x, y, z}, {x, w, z}, {{{"y"}, {"w"}}}},
      {"all new", {}, {x, y}, {{{}, {"x", "y"}}}},
      {"all gone", {x, y}, {}, {{{"x", "y"}, {}}}},
      {"case and spaces count", {run("Fox")}, {run("fox ")}, {{{"Fox"}, {"fox "}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto changes = diff(c.a, c.b);
    // The loop below indexes both lists by one counter, so a difference in length has to end the
    // test here.
    ASSERT_EQ(changes.size(), c.changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
      EXPECT_EQ(texts(changes[i].removed), c.changes[i].first);
      EXPECT_EQ(texts(changes[i].added), c.changes[i].second);
    }
  }
}

TEST(AlignRuns, TieDeletesBeforeInserting) {
  // Keeping p or keeping q gives one agreement either way, so only the tie rule decides between
  // them.
  const std::vector<ComparedRun> a = {run("p"), run("q")}, b = {run("q"), run("p")};
  const std::vector<Step> expected = {
      {Step::Kind::Delete, 0}, {Step::Kind::Equal, 0}, {Step::Kind::Insert, 1}};
  EXPECT_EQ(align_runs(a, b), expected);
}

TEST(AlignRuns, SwappedRunsPairOnlyOnOneLine) {
  {
    SCOPED_TRACE("one line");
    // The alignment deletes p at 72..90 and inserts p at 100..120, with q agreeing between them.
    // Both boxes lie on one line, 10 points apart, so the two changes become one whose removed and
    // added texts are equal.
    auto changes = diff({run("p", 700, 72, 90), run("q", 700, 100, 120)},
                        {run("q", 700, 72, 90), run("p", 700, 100, 120)});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(texts(changes[0].removed), Texts{"p"});
    EXPECT_EQ(texts(changes[0].added), Texts{"p"});
  }
  {
    SCOPED_TRACE("two lines");
    // Here the deleted p lies at 700 to 710 and the inserted one at 600 to 610. They have no
    // height in common, so both changes stay.
    auto changes = diff({run("p", 700), run("q", 600)}, {run("q", 700), run("p", 600)});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(texts(changes[0].removed), Texts{"p"});
    EXPECT_TRUE(changes[0].added.empty());
    EXPECT_EQ(texts(changes[1].added), Texts{"p"});
  }
}

TEST(PairReplacements, NearestSameLineInsertionWins) {
  // The deletion covers x 100 to 150 and y 700 to 710; the gaps and overlaps in the cases are
  // measured from this box.
  auto deletion = [] { return TextChange{{run("gone", 700, 100, 150)}, {}}; };
  auto insertion = [](std::string text, double y, double x0, double x1) {
    return TextChange{{}, {run(std::move(text), y, x0, x1)}};
  };
  struct Case {
    const char* name;
    std::vector<TextChange> candidates;
    std::string partner;  // "" when the deletion stays alone
  };
  // The gaps in turn: 155 - 150 = 5 against 2; 153 - 150 = 3 against 100 - 97 = 3, so order
  // decides; 1 against an overlap that counts as 0. The half case pairs across 150 points, since
  // the distance only ranks candidates and has no limit. The last two fail on height: 4.5 of 10
  // points shared, and a box of height 0.
  const std::vector<Case> cases = {
      {"gap 5 and gap 2", {insertion("far", 700, 155, 170), insertion("near", 700, 152, 170)}, "near"},
      {"equal gaps: earlier", {insertion("first", 700, 153, 170), insertion("second", 700, 40, 97)}, "first"},
      {"overlap is gap 0", {insertion("right", 700, 151, 170), insertion("over", 700, 140, 160)}, "over"},
      {"half overlap is one line", {insertion("half", 705, 300, 320)}, "half"},
      {"less than half is not", {insertion("low", 705.5, 160, 170)}, ""},
      {"flat box never pairs", {TextChange{{}, {{"flat", {160, 700, 170, 700}}}}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TextChange> list = {deletion()};
    list.insert(list.end(), c.candidates.begin(), c.candidates.end());
    // The list is passed by value, so its size can still be compared with the result below.
    auto paired = pair_replacements_made_elsewhere(list);
    // The deletion is the first entry and pairing does not drop deletions, so it is still at
    // position 0.
    ASSERT_EQ(texts(paired[0].removed), Texts{"gone"});
    if (c.partner.empty()) {
      EXPECT_TRUE(paired[0].added.empty());
      EXPECT_EQ(paired.size(), list.size());
    } else {
      EXPECT_EQ(texts(paired[0].added), Texts{c.partner});
      // One insertion is absorbed; the other candidates must still be there as changes of their
      // own.
      EXPECT_EQ(paired.size(), list.size() - 1);
    }
  }
}

TEST(PairReplacements, AnEarlierDeletionTakesTheInsertionFirst) {
  // The first deletion is 100 - 20 = 80 points from the insertion, while the second covers the
  // very same box. The first still gets it, because each deletion in turn takes the best insertion
  // left and no overall best match is sought.
  std::vector<TextChange> list = {
      {{run("a", 700, 10, 20)}, {}}, {{run("b", 700, 100, 110)}, {}}, {{}, {run("B", 700, 100, 110)}}};
  auto paired = pair_replacements_made_elsewhere(list);
  ASSERT_EQ(paired.size(), 2u);
  EXPECT_EQ(texts(paired[0].added), Texts{"B"});
  EXPECT_TRUE(paired[1].added.empty());
}

// Pages whose runs are too many for the exact table within the budget.
TEST(AlignRuns, TooLargeATableFallsBackWithinTheBudget) {
  // Each run has a text of its own within one list, so a run can agree with just one partner, and
  // the length of the leading and trailing matches can be read off the changed positions.
  auto numbered = [](const char* prefix, std::size_t n) {
    std::vector<ComparedRun> runs;
    for (std::size_t i = 0; i < n; ++i) runs.push_back(run(prefix + std::to_string(i), 700.0 - double(i)));
    return runs;
  };
  {
    SCOPED_TRACE("middle fits once the agreeing ends are matched");
    auto a = numbered("r", 50), b = a;
    // The leading match takes 25 runs and leaves 25 on each side, or 26 x 26 = 676 cells. That is
    // still above 100, so the trailing match takes 24 more and the table for the middle needs 2 x
    // 2 = 4.
    b[25].text = "changed";
    // 51 x 51 cells are over the budget; the middle (1 x 1) is not.
    auto changes = diff(a, b, 100);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(texts(changes[0].removed), Texts{"r25"});
    EXPECT_EQ(texts(changes[0].added), Texts{"changed"});
  }
  {
    SCOPED_TRACE("middle still too large: reported as one change");
    auto a = numbered("r", 10), b = a;
    b[3].text = "x";
    b[6].text = "y";
    // Three leading and three trailing runs agree, which leaves r3 to r6 on both sides: 5 x 5 = 25
    // cells against a budget of 4.
    auto steps = align_runs(a, b, 4);
    auto changes = group_changes(steps, a, b);
    ASSERT_EQ(changes.size(), 1u);
    // r4 and r5 agree in both lists and are still reported on both sides, the price of not
    // aligning the middle.
    EXPECT_EQ(texts(changes[0].removed), (Texts{"r3", "r4", "r5", "r6"}));
    EXPECT_EQ(texts(changes[0].added), (Texts{"x", "r4", "r5", "y"}));
    // Three agreements come from each end; the middle adds none.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), Step{Step::Kind::Equal, 0}), 6);
  }
  {
    // Exactly, these two would need a table of 40,001 x 40,001 cells (6.4 GB).
    SCOPED_TRACE("default budget");
    // The two lists share no text, so neither end matches and the whole lists form the middle.
    auto a = numbered("a", 40000), b = numbered("b", 40000);
    auto steps = align_runs(a, b);
    // 40,000 deletions are followed by 40,000 insertions, so the last step holds the last index of
    // the second list.
    ASSERT_EQ(steps.size(), 80000u);
    EXPECT_EQ(steps.front(), (Step{Step::Kind::Delete, 0}));
    EXPECT_EQ(steps.back(), (Step{Step::Kind::Insert, 39999}));
  }
}

TEST(AlignRuns, WithinTheBudgetTheLeadingMatchDoesNotChangeTheAlignment) {
  // y y x against y x: the walk keeps the first y and deletes the second.
  const std::vector<ComparedRun> a = {run("y"), run("y"), run("x")}, b = {run("y"), run("x")};
  // The first y is the leading match. In what is left, y x against x, the deleted y has index 0,
  // and the offset of 1 turns that into its place in the full list.
  const std::vector<Step> expected = {
      {Step::Kind::Equal, 0}, {Step::Kind::Delete, 1}, {Step::Kind::Equal, 0}};
  EXPECT_EQ(align_runs(a, b), expected);
}

}  // namespace
}  // namespace velmora_compare
