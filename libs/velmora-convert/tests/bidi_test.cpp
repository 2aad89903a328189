// Right-to-left lines as the page shows them, given back in written order.

#include <velmora_convert/bidi.hpp>
#include <velmora_utf/utf.hpp>

#include <gtest/gtest.h>

namespace {

using velmora_convert::layout::SChar;

std::string written(std::u32string_view seen) {
  std::vector<SChar> chars;
  float x = 0;
  for (char32_t ch : seen) {
    // A "|" joins the next two characters into one glyph's box.
    if (ch == U'|') {
      x -= 5;
      continue;
    }
    chars.push_back(SChar{ch, 10, false, false, x, x + 5, 0});
    x += 5;
  }
  velmora_convert::bidi::to_written_order(chars);
  std::u32string out;
  for (const SChar& c : chars) out += c.ch;
  return velmora_utf::to_utf8(out);
}

TEST(WrittenOrder, ReadFromTheRightKeepingLatinRunsFiguresAndBrackets) {
  // Each case: the line as seen from left to right, then as written.
  const std::pair<std::u32string_view, std::string_view> cases[] = {
      {U"םולש", "שלום"},
      {U"ןאכ (4 הלבט) ואר", "ראו (טבלה 4) כאן"},
      {U"ףוס New York 2024 םולש", "שלום New York 2024 סוף"},
      {U"שדוחב 3.75 ודרי", "ירדו 3.75 בחודש"},
      {U"سرام رهشل", "لشهر مارس"},
      {U"راطمل|أ", "لأمطار"},  // lam-alef: one glyph, two characters in written order
  };
  for (const auto& [seen, want] : cases) EXPECT_EQ(written(seen), want);
}

TEST(WrittenOrder, BracketsOfRightToLeftTextOnlyAreTurnedBack) {
  using velmora_convert::bidi::unmirrored;
  EXPECT_EQ(velmora_utf::to_utf8(unmirrored(U"15 )ב( )4(")), "15 (ב) (4)");
  EXPECT_EQ(velmora_utf::to_utf8(unmirrored(U"see (4) and [b]")), "see (4) and [b]");
  // Brackets round Latin words inside Hebrew read as the Hebrew around them.
  EXPECT_EQ(velmora_utf::to_utf8(unmirrored(U"ראו )see page 4( כאן")), "ראו (see page 4) כאן");
}

TEST(WrittenOrder, DirectionOfALine) {
  using velmora_convert::bidi::right_to_left;
  EXPECT_TRUE(right_to_left(U"15 מעלות"));
  EXPECT_FALSE(right_to_left(U"15 degrees מעלות"));
  EXPECT_FALSE(right_to_left(U"1234"));
}

}  // namespace
