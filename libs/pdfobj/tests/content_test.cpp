// Content stream decoding and encoding.
#include <gtest/gtest.h>

#include <pdfobj/content.hpp>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::literals;
using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::ErrorKind;
using pdfobj::Kind;
using pdfobj::name;
using pdfobj::Object;
using pdfobj::Operation;
using pdfobj::String;
using pdfobj::StringForm;

// The check is non-fatal: a failed decode records its message and gives an empty list, so callers
// assert the size before they index the result.
std::vector<Operation> decode(std::string_view text) {
  auto ops = pdfobj::decode_content(text);
  EXPECT_TRUE(ops.has_value()) << (ops ? "" : ops.error().message());
  return ops ? *ops : std::vector<Operation>{};
}

// A failed encode also gives an empty string, which is what an empty list encodes to, so only the
// recorded failure tells the two apart.
std::string encode(const std::vector<Operation>& ops) {
  auto bytes = pdfobj::encode_content(ops);
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().message());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

Object str(std::string_view s, StringForm form = StringForm::Literal) {
  return Object(String(std::string(s), form));
}

TEST(ContentDecode, ReadsEveryOperandKind) {
  const auto ops = decode(
      "q % a comment ( [ <<\n"
      "/F1 12 Tf 1 0 0 1 72.5 -.5 Tm\r\n"
      "(Hello \\(x\\)) Tj [(A) -250 (B)] TJ <48656c6c6F> Tj\n"
      "true false null /Name#20x +3 4. 99999999999999999999 d0\n"
      "/OC <</K [1 2 <</Deep (x)>>] /N /V>> BDC EMC\n"
      "(a) ' 1 2 (b) \"\n"
      "Q");
  // The brackets in the comment after the first q must open nothing, or the operators behind them
  // would be swallowed. The assert also guards the indexing below.
  ASSERT_EQ(ops.size(), 12u);
  EXPECT_EQ(ops[0], Operation("q"));
  EXPECT_EQ(ops[1], Operation("Tf", {name("F1"), Object(12)}));
  EXPECT_EQ(ops[2],
            Operation("Tm", {Object(1), Object(0), Object(0), Object(1), Object(72.5f), Object(-0.5f)}));
  EXPECT_EQ(ops[3], Operation("Tj", {str("Hello (x)")}));
  EXPECT_EQ(ops[4], Operation("TJ", {Object(Array{str("A"), Object(-250), str("B")})}));
  EXPECT_EQ(ops[5], Operation("Tj", {str("Hello", StringForm::Hex)}));
  // The decoder doesn't check operands against the operator, so d0 can carry one operand of each
  // scalar kind here.
  ASSERT_EQ(ops[6].operands.size(), 7u);
  EXPECT_EQ(ops[6].operands[0], Object(true));
  EXPECT_EQ(ops[6].operands[1], Object(false));
  EXPECT_TRUE(ops[6].operands[2].is_null());
  EXPECT_EQ(ops[6].operands[3], name("Name x"));
  EXPECT_EQ(ops[6].operands[4], Object(3));
  EXPECT_EQ(ops[6].operands[5], Object(4.0f));
  EXPECT_EQ(ops[6].operands[6].kind(), Kind::Real);  // beyond 64-bit integers
  EXPECT_EQ(ops[7].op, "BDC");
  // props refers into ops and is valid only while ops is left unchanged.
  const Dictionary& props = ops[7].operands[1].as_dict();
  EXPECT_EQ(props.get("K")->as_array()[2].as_dict().get("Deep")->as_string().bytes, "x");
  EXPECT_EQ(ops[9], Operation("'", {str("a")}));
  EXPECT_EQ(ops[10], Operation("\"", {Object(1), Object(2), str("b")}));
}

TEST(ContentDecode, LiteralStringEscapes) {
  struct Case {
    std::string_view source;
    std::string_view bytes;
  };
  // Some rows turn on where an escape stops. In \0073 three digits give 7 (\a) and the 3 stays
  // text. \777 is 511, whose low eight bits are 0xFF. A backslash before a line end removes both,
  // while a bare CR or CRLF becomes LF. In <41 42\n4> white space is skipped and the odd last
  // digit is padded with zero, giving 0x40, '@'.
  const Case cases[] = {
      {"(a\\nb\\rc\\td\\be\\ff)", "a\nb\rc\td\be\ff"},
      {"(\\101\\60\\0073)", "A0\a3"},  // one to three octal digits
      {"(\\777)", "\xFF"},             // high-order overflow is ignored
      {"(line\\\ncontinued\\\r\nhere)", "linecontinuedhere"},
      {"(cr\rcrlf\r\nlf\n)", "cr\ncrlf\nlf\n"},
      {"(nested (balanced) parens)", "nested (balanced) parens"},
      {"(\\q\\\\)", "q\\"},
      {"<41 42\n4>", "AB@"},
      {"<>", ""},
  };
  for (const auto& c : cases) {
    // The operator is needed because operands with none after them are dropped, which would leave
    // nothing to look at.
    auto ops = decode(std::string(c.source) + " Tj");
    ASSERT_EQ(ops.size(), 1u) << c.source;
    EXPECT_EQ(ops[0].operands[0].as_string().bytes, c.bytes) << c.source;
  }
}

TEST(ContentEncode, OneOperationPerLine) {
  const std::vector<Operation> ops = {
      Operation("q"),
      Operation("cm", {Object(0.2f), Object(0), Object(0), Object(-1.5f), Object(12.0f), Object(-0.0f)}),
      Operation("Tf", {name("F 1#"), Object(9)}),
      Operation("TJ", {Object(Array{str("a(b)\\\r\n"), Object(-120), str("\x01\xAB", StringForm::Hex)})}),
      Operation("BDC", {name("P"), Object(Dictionary{})}),
      Operation("Q"),
  };
  // Newlines separate the operations, so none follows the last one. Negative zero loses its sign,
  // 12.0f loses its point, and the space and # in a name become #20 and #23.
  EXPECT_EQ(encode(ops),
            "q\n"
            "0.2 0 0 -1.5 12 0 cm\n"
            "/F#201#23 9 Tf\n"
            "[(a\\(b\\)\\\\\\r\\n) -120 <01AB>] TJ\n"
            "/P <<>> BDC\n"
            "Q");
  EXPECT_EQ(encode({}), "");
  // What we write reads back as the same operations.
  EXPECT_EQ(decode(encode(ops))[3], ops[3]);
  // The name comes back because # takes exactly two hex digits: in F#201#23 the 1 after #20 is an
  // ordinary character.
  EXPECT_EQ(decode(encode(ops))[2], ops[2]);
}

TEST(ContentEncode, RealsAreShortestSinglePrecisionWithoutExponent) {
  // The shortest text is the one with the fewest digits that still parses to the same float: 0.2f
  // is not exactly 0.2, yet "0.2" is enough to get it back.
  const std::pair<float, std::string_view> cases[] = {
      {0.2f, "0.2"},           {12.0f, "12"},          {-3.5f, "-3.5"}, {1e-7f, "0.0000001"},
      {123456.7f, "123456.7"}, {1e10f, "10000000000"}, {-0.0f, "0"},    {16777216.0f, "16777216"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(*pdfobj::format_real(value), text) << value;

  // Any float written reads back as itself, and never in exponent form.
  std::mt19937 rng(11);
  // Random bit patterns reach very small and very large exponents that hand-picked values would
  // miss, and the fixed seed makes a failure repeatable. The comparison uses strtof to stay in
  // single precision, and == treats 0 and -0 as equal, so the dropped sign passes.
  for (int i = 0; i < 20000; ++i) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (!std::isfinite(f)) continue;
    const std::string text = *pdfobj::format_real(f);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    ASSERT_EQ(std::strtof(text.c_str(), nullptr), f) << text;
  }
  // PDF has no notation for NaN or infinity, so format_real fails and encode_content must pass
  // that on as a Write error instead of emitting text.
  for (const float bad : {NAN, INFINITY, -INFINITY}) {
    EXPECT_FALSE(pdfobj::format_real(bad).has_value());
    auto out = pdfobj::encode_content(std::vector<Operation>{Operation("w", {Object(bad)})});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, ErrorKind::Write);
  }
}

TEST(ContentEncode, RefusesWhatContentCannotHold) {
  // References and streams have no direct form inside content. The operator names would read back
  // as something else: "T j" as two tokens, "a/b" as an operator and a name, "" as nothing. BI
  // needs a dictionary and a data string, not a number.
  const std::vector<Operation> bad[] = {
      {Operation("Do", {Object(pdfobj::ObjectId{3, 0})})},
      {Operation("Do", {Object(pdfobj::Stream{})})},
      {Operation("T j")},
      {Operation("")},
      {Operation("a/b")},
      {Operation("BI", {Object(1)})},
      {Operation("12")},  // would read back as a number
      {Operation("true")},
  };
  for (const auto& ops : bad) {
    // Called directly because the encode helper would record the expected error as a test failure.
    auto out = pdfobj::encode_content(ops);
    EXPECT_FALSE(out.has_value()) << ops[0].op;
  }
}

TEST(ContentInlineImage, KeepsTheImageBytesAndReencodesThemExactly) {
  // Unfiltered data whose length follows from the dictionary may hold "EI".
  const std::string image = "BI\n/W 2 /H 2\r/CS /G /BPC 8 ID \x00 EI\n EI"s;
  const std::string content = "q\n" + image + "\nQ";
  const auto ops = decode(content);
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[1].op, "BI");
  EXPECT_EQ(ops[1].operands[0].as_dict().get("W")->as_int(), 2);
  // Width 2, height 2 and 8 bits of grey make four bytes: NUL, space, E and I. They start after
  // the single white-space byte behind ID, so the "EI" inside them is data.
  EXPECT_EQ(ops[1].operands[1].as_string().bytes, "\x00 EI"sv);
  // The kept source runs from BI through the closing EI, with its mixed line ends, which is what
  // lets the next check get identical bytes.
  EXPECT_EQ(ops[1].inline_image_source, image);
  EXPECT_EQ(encode(ops), content);

  // Filtered data: the first "EI" that stands alone as a token ends it.
  const std::string filtered =
      "BI /F [/AHx] /W 1 /H 1 ID 41 EIx\x80"
      "EI 42> EI 10 0 Td";
  // Three candidates are tried: the first "EI" is followed by x, the second is preceded by 0x80,
  // and only the third has white space on both sides.
  const auto f = decode(filtered);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].operands[1].as_string().bytes,
            "41 EIx\x80"
            "EI 42>");
  EXPECT_EQ(f[1], Operation("Td", {Object(10), Object(0)}));

  // An explicit length wins.
  const auto l = decode("BI /L 5 /F /DCT ID EI EI EI Q");
  ASSERT_EQ(l.size(), 2u);
  // The five bytes after "ID " are "EI EI", although the first "EI" would already stand alone as a
  // token.
  EXPECT_EQ(l[0].operands[1].as_string().bytes, "EI EI");

  // Changed operands are written from the operands, not the old bytes.
  auto changed = ops;
  // Width 1 and height 2 need two bytes, so the data is changed along with the dictionary. The
  // operation still holds the old inline_image_source, and the encoder has to notice that it no
  // longer matches the operands.
  changed[1].operands[0].as_dict().set("W", Object(1));
  changed[1].operands[1] = str("AB");
  const std::string rewritten = encode(changed);
  EXPECT_EQ(rewritten, "q\nBI /W 1 /H 2 /CS /G /BPC 8 ID AB\nEI\nQ");
  // This can hold only if comparing operations ignores inline_image_source, since changed keeps
  // the old source and the decoded copy has the new one.
  EXPECT_EQ(decode(rewritten), changed);
}

// Where an inline image ends must not depend on the content after it, or
// re-encoding that content would move the end (both found by fuzzing).
TEST(ContentInlineImage, EndDoesNotMoveWhenTheContentAfterItIsReencoded) {
  const std::string_view cases[] = {
      // The first "EI" is the end only when it stands alone.
      "BI/H / /CS /G /BPC 8 ID \0 EI \xcb\0 EI/H\0\0#\0/N#50BTa\0d0"sv,
      // A known length skips an early "EI"; the first one after the length ends the data.
      "BI /W 2 /H 4 /CS /G /BPC 8 ID \0P EI\r\nf\x01\r\r EI\n q"sv,
  };
  for (const auto source : cases) {
    const auto ops = decode(source);
    ASSERT_FALSE(ops.empty());
    // Encoding rewrites the spacing and names that follow the image, so a search for the end that
    // looked at them could give a different result the second time.
    EXPECT_EQ(decode(encode(ops)), ops) << source;
  }
  const auto known = decode("BI /W 2 /H 4 /CS /G /BPC 8 ID \0P EI\r\nf\x01\r\r EI\n q"sv);
  ASSERT_EQ(known.size(), 2u);
  // The dictionary implies 2 x 4 = 8 bytes, which end at f. The closing "EI" comes later, so the
  // three bytes in between stay in the data, eleven in all.
  EXPECT_EQ(known[0].operands[1].as_string().bytes, "\0P EI\r\nf\x01\r\r"sv);
}

// Recovery is local. A stray ] discards the operands before it, so "1 2 ] 3 4 re" keeps 3 and 4,
// while an operator inside an array is skipped and the array survives. An unclosed string, array
// or dictionary takes the rest of its source with it. An image with too little data falls back to
// the first standalone EI.
TEST(ContentDecode, DropsWhatCannotBeAnOperationAndKeepsTheRest) {
  // Each damaged source and the operations read from it, as encoded.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"q (unterminated Tj", "q"},
      {"q [1 2 3 re", "q"},
      {"q <414", "q"},
      {"1 2 ] 3 4 re", "3 4 re"},
      {"/A >> /B gs", "/B gs"},
      {"<< 1 2 >> BDC", "BDC"},
      {"/P << /A >> BDC", "/P BDC"},
      {"q 1 0 0 1 0 0", "q"},  // operands without an operator
      {"[(a) -20 Tc (b)] TJ", "[(a) -20 (b)] TJ"},
      {"<4G1> Tj", "<41> Tj"},
      {"{ 1 } x", "x"},
      {"1 BI /W 1 /H 1 /BPC 8 /CS /G ID x EI Q", "BI /W 1 /H 1 /BPC 8 /CS /G ID x EI\nQ"},
      {"q BI /W 1 /H 1 ID xyz", "q"},  // no EI
      {"q BI /W 1 /H 1", "q"},         // no ID
      {"BI /W 4 /H 4 /CS /G /BPC 8 ID abc EI Q", "BI /W 4 /H 4 /CS /G /BPC 8 ID abc EI\nQ"},
      {"BI 5 /W ID x EI Q", "Q"},
      {") q", "q"},
  };
  for (const auto& [source, expected] : cases) {
    auto ops = pdfobj::decode_content(source);
    ASSERT_TRUE(ops.has_value()) << source;
    auto bytes = pdfobj::encode_content(*ops);
    ASSERT_TRUE(bytes.has_value()) << source;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected) << source;
  }
}

TEST(ContentDecode, LimitsBoundHostileInput) {
  // Such nesting must end in an error rather than exhaust the stack, and the error takes
  // precedence over dropping the unclosed arrays.
  const std::string deep(100000, '[');
  auto nested = pdfobj::decode_content(deep);
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().kind, ErrorKind::Limit);
  std::string dicts;
  for (int i = 0; i < 65; ++i) dicts += "<</A ";
  EXPECT_EQ(pdfobj::decode_content(dicts).error().kind, ErrorKind::Limit);

  pdfobj::ContentLimits small;
  // The limit is inclusive: three operations pass and the fourth fails.
  small.max_operations = 3;
  EXPECT_TRUE(pdfobj::decode_content("q q Q", small).has_value());
  EXPECT_EQ(pdfobj::decode_content("q q Q Q", small).error().kind, ErrorKind::Limit);
  // Counting reads as decoding does: strings, inline images and stray
  // delimiters hide or end no more operations than they do there.
  const std::string mixed = "q (a ) Q b) Tj BI /W 1 /H 1 ID x EI ] n % c Q\n Q";
  // The string closes after "a ", so the Q behind it counts, while the Q after % is part of a
  // comment.
  EXPECT_EQ(pdfobj::count_content_operations(mixed), pdfobj::decode_content(mixed)->size());
  EXPECT_EQ(pdfobj::count_content_operations("q q Q Q", small).error().kind, ErrorKind::Limit);
  // Restores the defaults, so that the limit of three operations can't interfere with the object
  // checks.
  small = {};
  small.max_objects = 5;
  // The array counts as well as its elements: 3 + 1, plus the 4, makes five. One more number makes
  // six and fails; operators are not counted.
  EXPECT_TRUE(pdfobj::decode_content("[1 2 3] 4 x", small).has_value());
  EXPECT_EQ(pdfobj::decode_content("[1 2 3] 4 5 x", small).error().kind, ErrorKind::Limit);
}

}  // namespace
