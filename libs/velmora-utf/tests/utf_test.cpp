#include <gtest/gtest.h>

#include "velmora_utf/utf.hpp"

namespace velmora_utf {
namespace {

TEST(Utf, IllFormedInputBecomesReplacementCharacters) {
  struct Case {
    std::string_view in;
    std::u32string out;
  };
  const Case cases[] = {
      {"Caf\xC3\xA9", U"Caf\u00E9"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xE2\x82X", U"\uFFFDX"},          // truncated sequence, then an ASCII byte
      {"\xC0\xAF", U"\uFFFD"},            // overlong
      {"\xED\xA0\x80", U"\uFFFD"},        // encoded surrogate
      {"\xFF", U"\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_utf8(c.in), c.out) << c.in;
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Utf, Utf16RoundTripKeepsSupplementaryCharacters) {
  auto units = utf8_to_utf16z("A\xF0\x9F\x98\x80");
  ASSERT_EQ(units.size(), 4u);  // A, surrogate pair, NUL
  EXPECT_EQ(utf16_to_utf8(units), "A\xF0\x9F\x98\x80");
  const unsigned short lone[] = {0xD800, 'x', 0};
  EXPECT_EQ(utf16_to_utf8(lone), "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace velmora_utf
