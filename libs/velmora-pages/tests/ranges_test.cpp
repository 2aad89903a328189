// Split plans from range texts, part sizes and cut points.

#include <gtest/gtest.h>

#include <velmora_pages/ranges.hpp>

namespace {

using velmora_pages::Plan;

// Checks the three ways to make a split plan, which is a list of parts, each a list of zero-based
// page indices. Range texts run through a table of cases, one parameterised test for both results
// and error messages, while fixed part sizes and cut points are called directly with literal
// plans.
struct RangeCase {
  const char* spec;
  std::uint32_t pages;
  Plan plan;          // expected when `error` is empty
  const char* error;  // expected message otherwise
};

class RangeText : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeText, ParsesOrExplains) {
  const RangeCase& c = GetParam();
  auto plan = velmora_pages::parse_page_ranges(c.spec, c.pages);
  if (std::string_view(c.error).empty()) {
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(*plan, c.plan);
  } else {
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message(), c.error);
  }
}

// Texts count pages from 1 and plans from 0, so "1-3, 5" gives {0, 1, 2} and {4}. A descending
// range keeps its order, and an open one runs to the last page. Errors quote only the offending
// item, trimmed but with its own dash. 4294967296 is one more than 32 bits hold, so it counts as
// no number instead of wrapping to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeText,
    ::testing::Values(RangeCase{"1-3, 5", 10, {{0, 1, 2}, {4}}, ""},                           //
                      RangeCase{"5-3", 10, {{4, 3, 2}}, ""},                                   //
                      RangeCase{"8-", 10, {{7, 8, 9}}, ""},                                    //
                      RangeCase{"3\u20135", 10, {{2, 3, 4}}, ""},                              //
                      RangeCase{"2\u20144", 10, {{1, 2, 3}}, ""},                              //
                      RangeCase{"+3", 10, {{2}}, ""},                                          //
                      RangeCase{" 1 - 3 ; 2", 10, {{0, 1, 2}, {1}}, ""},                       //
                      RangeCase{"\u00a04\u3000,", 10, {{3}}, ""},                              //
                      RangeCase{"3-1; 5", 5, {{2, 1, 0}, {4}}, ""},                            //
                      RangeCase{"0", 10, {}, "\"0\": this document has pages 1 to 10"},        //
                      RangeCase{"11", 10, {}, "\"11\": this document has pages 1 to 10"},      //
                      RangeCase{"2-11", 10, {}, "\"2-11\": this document has pages 1 to 10"},  //
                      RangeCase{"-3", 10, {}, "\"-3\": not a page number"},                    //
                      RangeCase{"1-3-5", 10, {}, "\"1-3-5\": not a page number"},              //
                      RangeCase{"4294967296", 10, {}, "\"4294967296\": not a page number"},    //
                      RangeCase{"2 \u2013 x", 10, {}, "\"2 \u2013 x\": not a page number"},    //
                      RangeCase{"1, 2a", 10, {}, "\"2a\": not a page number"},                 //
                      RangeCase{" , ; ", 10, {}, "no page ranges given"},                      //
                      RangeCase{"", 10, {}, "no page ranges given"}));

TEST(SplitPlans, EveryN) {
  // The last part takes what remains: 10 pages by 4 give parts of 4, 4 and 2.
  EXPECT_EQ(velmora_pages::split_every(10, 4).value(), (Plan{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9}}));
  EXPECT_EQ(velmora_pages::split_every(7, 3).value(), (Plan{{0, 1, 2}, {3, 4, 5}, {6}}));
  EXPECT_EQ(velmora_pages::split_every(0, 3).value(), Plan{});
  EXPECT_EQ(velmora_pages::split_every(10, 0).error().message(), "a part needs at least one page");
  // The largest 32-bit size guards against wrapping: 3 + 4294967295 is 2 in 32 bits, so a part end
  // computed that way would fall short of the document.
  EXPECT_EQ(velmora_pages::split_every(3, 4294967295u).value(), (Plan{{0, 1, 2}}));
}

TEST(SplitPlans, BeforePages) {
  // Cuts may come unsorted and repeated. Here they act as 0, 2 and 5, and the cut at 0 adds no
  // empty part in front.
  const std::uint32_t repeated[] = {5, 0, 5, 2};
  EXPECT_EQ(velmora_pages::split_before(10, repeated).value(), (Plan{{0, 1}, {2, 3, 4}, {5, 6, 7, 8, 9}}));
  const std::uint32_t backwards[] = {4, 2};
  EXPECT_EQ(velmora_pages::split_before(7, backwards).value(), (Plan{{0, 1}, {2, 3}, {4, 5, 6}}));
  const std::uint32_t zero[] = {0};
  EXPECT_EQ(velmora_pages::split_before(3, zero).value(), (Plan{{0, 1, 2}}));
  EXPECT_EQ(velmora_pages::split_before(3, {}).value(), (Plan{{0, 1, 2}}));
  // Index 10 is one past the last page of ten, and it fails the whole call although the cut at 2
  // is valid.
  const std::uint32_t past[] = {2, 10};
  EXPECT_EQ(velmora_pages::split_before(10, past).error().message(),
            "page index 10 out of range (document has 10 pages)");
}

}  // namespace
