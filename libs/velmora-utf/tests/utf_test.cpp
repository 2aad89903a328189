#include <gtest/gtest.h>

#include "velmora_utf/utf.hpp"
#include "velmora_utf/xml.hpp"

namespace velmora_utf {
namespace {

// Each maximal subpart of an ill-formed sequence (the longest start of a
// well-formed sequence, else one byte) becomes one U+FFFD, as the Unicode
// Standard recommends (chapter 3, "U+FFFD Substitution of Maximal Subparts").
TEST(Utf, IllFormedInputBecomesOneReplacementPerMaximalSubpart) {
  constexpr char32_t R = kReplacement;
  struct Case {
    std::string_view in;
    std::u32string out;
  };
  const Case cases[] = {
      {"Caf\xC3\xA9", U"Caf\u00E9"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xEF\xBF\xBD", {R}},                                  // U+FFFD itself is well-formed
      {"\xDF\xBF\xE0\xA0\x80", U"\u07FF\u0800"},              // last of two bytes, first of three
      {"\xEF\xBF\xBF\xF0\x90\x80\x80", U"\uFFFF\U00010000"},  // last of three, first of four
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},                    // the last scalar value
      {"\xE2\x82X", {R, 'X'}},                                // E2 82 is a start of a sequence: one
      {"\xF0\x90\x80", {R}},                                  // a four-byte start cut short: one
      {"\xC0\xAF", {R, R}},                                   // C0 never starts a sequence: each byte
      {"\xE0\x80\xAF", {R, R, R}},                            // E0 80 cannot go on to anything well-formed
      {"\xED\xA0\x80", {R, R, R}},                            // an encoded surrogate: each byte
      {"\xF4\x90\x80\x80", {R, R, R, R}},                     // above U+10FFFF: each byte
      {"\x80\xBF", {R, R}},                                   // lone continuation bytes
      {"\xFF\xFE", {R, R}},
      // The examples of the Unicode Standard, byte for byte (0x41 is 'A', 0x61 'a').
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", {'a', R, R, R, 'b', R, 'c', R, R, 'd'}},
      {"\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41", {R, R, R, R, R, R, R, R, 'A'}},    // non-shortest forms
      {"\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41", {R, R, R, R, R, R, R, R, 'A'}},    // surrogates
      {"\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42", {R, R, R, R, R, 'A', R, R, 'B'}},  // other ill-formed bytes
      {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", {R, R, R, R, 'A'}},                // truncated sequences
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_utf8(c.in), c.out) << testing::PrintToString(c.in);
    // The lossy text holds the same characters: valid input unchanged, each U+FFFD in place.
    EXPECT_EQ(utf8_lossy(c.in), to_utf8(c.out)) << testing::PrintToString(c.in);
  }
}

TEST(Utf, Utf16RoundTripKeepsSupplementaryCharacters) {
  auto units = utf8_to_utf16z("A\xF0\x9F\x98\x80");
  ASSERT_EQ(units.size(), 4u);  // A, surrogate pair, NUL
  EXPECT_EQ(utf16_to_utf8(units), "A\xF0\x9F\x98\x80");
  const unsigned short lone[] = {0xD800, 'x', 0};
  EXPECT_EQ(utf16_to_utf8(lone), "\xEF\xBF\xBDx");
}

// Unicode White_Space at both ends goes, whatever its length in UTF-8; a
// zero-width space (not White_Space) and ill-formed bytes stay.
TEST(Utf, TrimTakesUnicodeWhiteSpaceOffBothEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" \t\na b\r\n", "a b"},
      {"\u00A0\u3000x\u2029\u0085", "x"},
      {" \u200Bx\u200B ", "\u200Bx\u200B"},
      {" \xC2", "\xC2"},
      {"\xA0 x", "\xA0 x"},
      {" \u2003\v\f ", ""},
      {"", ""},
  };
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(trim(text), trimmed) << testing::PrintToString(text);
    const std::u32string chars = decode_utf8(text);
    EXPECT_EQ(to_utf8(trim(std::u32string_view(chars))), utf8_lossy(trimmed)) << testing::PrintToString(text);
  }
}

// XML gets the five markup characters as entities and never a character it
// cannot carry: such a character is replaced by U+FFFD or dropped, ill-formed
// bytes are replaced.
TEST(Utf, XmlEscape) {
  const std::string_view text = "<a href=\"x\">'&'\x01\xEF\xBF\xBE\xC3</a>\t\u00e9";
  EXPECT_EQ(xml_escape(text),
            "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;\uFFFD\uFFFD\uFFFD&lt;/a&gt;\t\u00e9");
  EXPECT_EQ(xml_escape("a\x01", UnfitCharacter::Keep), "a\x01");
  EXPECT_EQ(xml_escape(text, UnfitCharacter::Drop),
            "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;\uFFFD&lt;/a&gt;\t\u00e9");
}

}  // namespace
}  // namespace velmora_utf
