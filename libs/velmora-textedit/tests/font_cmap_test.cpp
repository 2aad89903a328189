// ToUnicode CMaps read into a font's code-to-text map.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velmora_textedit/font.hpp>

#include "font_fixture.hpp"

namespace font_test {
namespace {

using velmora_textedit::font::font_info;
using Map = std::vector<std::pair<std::uint16_t, std::string>>;

Map to_unicode_of(std::string_view sections, bool flate = false) {
  const auto doc = document({stream(cmap(sections), flate)});
  const auto info = font_info(doc, dict("<< /Subtype /Type0 /BaseFont /F /ToUnicode 4 0 R >>"));
  Map map;
  info.to_unicode.for_each(
      [&](std::uint16_t code, std::string text) { map.emplace_back(code, std::move(text)); });
  return map;
}

TEST(ToUnicode, ReadsBfcharAndBfrangeInBothForms) {
  struct Case {
    const char* sections;
    Map expected;
  };
  const Case cases[] = {
      {"2 beginbfchar <0041> <00660066> <41> <0042> endbfchar", {{0x41, "B"}}},
      {"1 beginbfchar <0003> <20> endbfchar", {{3, " "}}},
      {"1 beginbfrange <0020> <0022> <0041> endbfrange", {{0x20, "A"}, {0x21, "B"}, {0x22, "C"}}},
      {"1 beginbfrange <00FE> <0101> <00FE> endbfrange",
       {{0xFE, "\xC3\xBE"}, {0xFF, "\xC3\xBF"}, {0x100, "\xC4\x80"}, {0x101, "\xC4\x81"}}},
      {"1 beginbfrange <0001> <0003> [<0061> <> <0063>] endbfrange", {{1, "a"}, {3, "c"}}},
      {"1 beginbfrange <0001> <0002> [<0061> <0062> <0063>] endbfrange", {{1, "a"}, {2, "b"}}},
      {"1 beginbfrange <0001> <0003> <D83DDE00> endbfrange",
       {{1, "\xF0\x9F\x98\x80"}, {2, "\xF0\x9F\x98\x81"}, {3, "\xF0\x9F\x98\x82"}}},
      {"1 beginbfrange <0001> <0003> <D83DDFFF> endbfrange", {{1, "\xF0\x9F\x9F\xBF"}}},
      // A number between the strings is skipped, so the triple still reads.
      {"1 beginbfrange <0001> 5 <0003> <0041> endbfrange", {{1, "A"}, {2, "B"}, {3, "C"}}},
      {"1 beginbfrange <0003> <0001> <0041> endbfrange", {}},
      // Malformed strings are ignored: white space inside, odd lengths, long sources.
      {"3 beginbfchar <0041> <00 41> <0042> <004> <000000043> <0043> endbfchar", {}},
      {"1 beginbfchar < 0044 > <0064> endbfchar", {{0x44, "d"}}},
      {"1 beginbfchar <0045> <DC00> endbfchar", {}},
      // Later mappings replace earlier ones, and every bfrange comes after every bfchar.
      {"1 beginbfrange <0001> <0002> <0061> endbfrange 2 beginbfchar <0001> <0058> <0005> <0059> endbfchar",
       {{1, "a"}, {2, "b"}, {5, "Y"}}},
      {"1 beginbfchar <0001> <0058> endbfchar 1 beginbfchar <0001> <0059> endbfchar", {{1, "Y"}}},
      {"2 beginbfrange <0000> <0005> <0030> <0002> <0003> <0041> endbfrange",
       {{0, "0"}, {1, "1"}, {2, "A"}, {3, "B"}, {4, "4"}, {5, "5"}}},
      // A code a later range skips keeps its earlier mapping.
      {"1 beginbfchar <0002> <0058> endbfchar 1 beginbfrange <0001> <0003> [<0061> <> <0063>] endbfrange",
       {{1, "a"}, {2, "X"}, {3, "c"}}},
      {"2 beginbfchar <0002> <0058> <0003> <0059> endbfchar 1 beginbfrange <0001> <0003> <D83DDFFF> "
       "endbfrange",
       {{1, "\xF0\x9F\x9F\xBF"}, {2, "X"}, {3, "Y"}}},
      // A section without its end keyword ends the search.
      {"1 beginbfchar <0001> <0041> endbfchar 1 beginbfchar <0002> <0042>", {{1, "A"}}},
      {"1 beginbfchar <0001> <0041> <0002", {}},
      // A string or an array left open ends the section's tokens, keeping those before it.
      {"1 beginbfchar <0001> <0041> <0002 endbfchar", {{1, "A"}}},
      {"1 beginbfrange <0001> <0001> <0041> <0002> <0003> [<0061> endbfrange", {{1, "A"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(to_unicode_of(c.sections), c.expected) << c.sections;
}

TEST(ToUnicode, CompressedStreamAndManyOverlappingRanges) {
  EXPECT_EQ(to_unicode_of("1 beginbfchar <0007> <0041> endbfchar", true), (Map{{7, "A"}}));

  // Thousands of full-width ranges: the last one wins everywhere it maps.
  std::string sections = "3000 beginbfrange\n";
  for (int i = 0; i < 3000; ++i) sections += "<0000> <FFFF> <0020>\n";
  sections += "endbfrange\n1 beginbfrange <0000> <0001> <0061> endbfrange";
  const Map map = to_unicode_of(sections);
  ASSERT_FALSE(map.empty());
  EXPECT_EQ(map[0], (std::pair<std::uint16_t, std::string>{0, "a"}));
  EXPECT_EQ(map[1], (std::pair<std::uint16_t, std::string>{1, "b"}));
  EXPECT_EQ(map[2], (std::pair<std::uint16_t, std::string>{2, "\""}));
}

// A range over all codes is kept as the range (less the codes whose unit
// would be a lone surrogate), not as 65,536 texts, and still reads and
// writes every code it names.
TEST(ToUnicode, OneRangeOverAllCodes) {
  const auto doc = document({stream(cmap("1 beginbfrange <0000> <FFFF> <0000> endbfrange"))});
  const auto info = font_info(doc, dict("<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode 4 0 R >>"));
  const auto& stretches = info.to_unicode.stretches();
  ASSERT_EQ(stretches.size(), 2U);
  EXPECT_EQ(stretches[0].first, 0);
  EXPECT_EQ(stretches[0].last, 0xD7FF);
  EXPECT_EQ(stretches[1].first, 0xE000);
  EXPECT_EQ(stretches[1].last, 0xFFFF);
  EXPECT_EQ(info.decode(std::string("\x00\x41\x20\xAC\xD8\x00\xFF\xFF", 8)),
            "A\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBF");
  EXPECT_EQ(info.encode("A\xE2\x82\xAC"), std::string("\x00\x41\x20\xAC", 4));
  EXPECT_EQ(info.encode("\xF0\x9F\x98\x80"), std::unexpected(std::vector<char32_t>{0x1F600}));
}

TEST(ToUnicode, OnlyAReferencedStreamIsRead) {
  const auto doc = document({stream(cmap("1 beginbfchar <0001> <0041> endbfchar")), Obj{"42"}});
  EXPECT_FALSE(font_info(doc, dict("<< /Subtype /Type1 /ToUnicode 4 0 R >>")).to_unicode.empty());
  EXPECT_TRUE(font_info(doc, dict("<< /Subtype /Type1 /ToUnicode 5 0 R >>")).to_unicode.empty());
  EXPECT_TRUE(font_info(doc, dict("<< /Subtype /Type1 /ToUnicode 9 0 R >>")).to_unicode.empty());
  EXPECT_TRUE(font_info(doc, dict("<< /Subtype /Type1 /ToUnicode /Identity-H >>")).to_unicode.empty());
}

}  // namespace
}  // namespace font_test
