// Text to WinAnsiEncoding and back.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velmora_metrics/winansi.hpp>

namespace metrics_test {
namespace {

using velmora_metrics::winansi_decode;
using velmora_metrics::winansi_encode;

// Handles one code point at a time: 0x20AC becomes E2 82 AC. Zero becomes a string of one NUL
// byte, which the refusal cases rely on.
std::string utf8(char32_t c) {
  std::string out;
  // Small local encoder so the test does not lean on the code under test.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Windows-1252 at 0x80..0x9F (0: unassigned), as the code page publishes it.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

TEST(WinAnsi, EncodesEveryCharacterOfTheEncodingAndDecodesItBack) {
  int encoded = 0;
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    char32_t c = static_cast<char32_t>(byte);
    // The encoder refuses 0x7F, although the decoder passes that byte through, so it cannot make
    // the round trip.
    if (byte == 0x7F) continue;
    if (byte >= 0x80 && byte <= 0x9F) {
      c = kCp1252High[byte - 0x80];
      if (c == 0) continue;
    }
    SCOPED_TRACE(byte);
    auto bytes = winansi_encode(utf8(c));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(winansi_decode(*bytes), utf8(c));
    ++encoded;
  }
  // 95 codes from 0x20 to 0x7E, 27 assigned ones out of the 32 from 0x80 to 0x9F, and 96 from 0xA0
  // up. The count catches a loop that skips more than it should.
  EXPECT_EQ(encoded, 95 + 27 + 96);
}

TEST(WinAnsi, RefusesCharactersWithoutCodeListingThemInOrder) {
  EXPECT_EQ(winansi_encode("\xE2\x82\xAC 5"), std::string("\x80\x20\x35"));
  EXPECT_EQ(winansi_encode(""), std::string());
  struct Case {
    std::string text;
    std::vector<char32_t> missing;
  };
  // The list keeps text order and repeats, so a letter used twice appears twice. 0x81 and 0x9F are
  // code points here, not bytes: byte 0x9F is assigned, to U+0178, yet U+009F has no code. An
  // invalid UTF-8 byte is reported as 0xFFFD.
  const Case cases[] = {
      {"a\tb", {U'\t'}},
      {"\xC5\x81od\xC5\x81", {0x141, 0x141}},
      {"x\r\ny", {U'\r', U'\n'}},
      {utf8(0x7F) + utf8(0x81) + utf8(0x9F) + utf8(0x00), {0x7F, 0x81, 0x9F, 0x00}},
      {utf8(0x2713) + "ok" + utf8(0x1F600), {0x2713, 0x1F600}},
      {"bad \xFF byte", {0xFFFD}},
  };
  for (const Case& c : cases) {
    auto result = winansi_encode(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.missing) << c.text;
  }
}

TEST(WinAnsi, DecodesUnassignedBytesAsReplacementAndControlsAsThemselves) {
  EXPECT_EQ(winansi_decode("\x81"), "\xEF\xBF\xBD");
  // Each unassigned byte gives its own replacement character; a run of them is not merged into
  // one.
  EXPECT_EQ(winansi_decode("\x8D\x8F\x90\x9D"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(winansi_decode("\x0A"), "\n");
  // The explicit length keeps the leading NUL, which would otherwise end the literal.
  EXPECT_EQ(winansi_decode(std::string("\x00\x7F", 2)), std::string("\x00\x7F", 2));
  EXPECT_EQ(winansi_decode("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
}

}  // namespace
}  // namespace metrics_test
