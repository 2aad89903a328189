/*
 * Runs parse_tile_path over a table of paths, each paired with the handle, page index and width it
 * should give, or with nothing if it is refused. Extra leading slashes, further segments, a query,
 * leading zeros and a single plus sign are accepted. Empty segments, minus signs and other
 * characters are not.
 */
#include <gtest/gtest.h>

#include "velmora_desktop_lib/tile.hpp"

namespace velmora_desktop_lib {
namespace {

TEST(TilePath, ReadsThreeDecimalSegmentsStrictly) {
  struct Case {
    std::string_view path;
    std::optional<TilePath> expected;
  };
  // The large values are the limits of 64 and 32 bits, and one more in either field is refused
  // instead of wrapping.
  const Case cases[] = {
      {"/3/0/800", TilePath{3, 0, 800}},
      {"//3/0/800", TilePath{3, 0, 800}},
      {"/3/0/800/extra", TilePath{3, 0, 800}},
      {"/3/0/+800", TilePath{3, 0, 800}},
      {"/3/0/800?x=1", TilePath{3, 0, 800}},
      {"/007/0/0", TilePath{7, 0, 0}},
      {"/18446744073709551615/4294967295/1", TilePath{18446744073709551615ull, 4294967295u, 1}},
      {"/3/0/-800", std::nullopt},
      {"/3/0", std::nullopt},
      {"/3//800", std::nullopt},
      {"/3/0/+", std::nullopt},
      {"/3/0/8 0", std::nullopt},
      {"/3/0/8.5", std::nullopt},
      {"/3/0/%38", std::nullopt},
      {"/3/0/++8", std::nullopt},
      {"/18446744073709551616/0/800", std::nullopt},
      {"/3/4294967296/800", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parse_tile_path(c.path);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.path;
    if (got) {
      EXPECT_EQ(got->handle, c.expected->handle) << c.path;
      EXPECT_EQ(got->page_index, c.expected->page_index) << c.path;
      EXPECT_EQ(got->width, c.expected->width) << c.path;
    }
  }
}

}  // namespace
}  // namespace velmora_desktop_lib
