// Object syntax: parsing single objects and writing them back, text strings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>

namespace {

using namespace pdfobj;

// On a syntax error the failure is recorded and a null object returned, so the caller's comparison
// can still run without touching an empty result.
Object parse(std::string_view text) {
  auto o = parse_object(text);
  EXPECT_TRUE(o) << text << ": " << (o ? "" : o.error().message());
  return o ? *o : Object();
}

TEST(Syntax, ReadsEachKindOfObject) {
  EXPECT_TRUE(parse("null").is_null());
  EXPECT_EQ(parse("true"), Object(true));
  EXPECT_EQ(parse("-17"), Object(-17));
  EXPECT_EQ(parse("+17"), Object(17));
  EXPECT_EQ(parse("4."), Object(4.0f));
  EXPECT_EQ(parse("-.002"), Object(-0.002f));
  EXPECT_EQ(parse("99999999999999999999"), Object(1e20f));  // too large for 64 bits: a real
  EXPECT_EQ(parse("/A#20B#23"), name("A B#"));
  EXPECT_EQ(parse("/"), name(""));
  EXPECT_EQ(parse("12 0 R"), Object(ObjectId{12, 0}));
  EXPECT_EQ(parse("[1 2 R 3]"), Object(Array{ObjectId{1, 2}, 3}));
  // Two integers may be the start of a reference, so the parser can't settle them until it sees
  // what follows. Here 1 stays a number and 2 0 R becomes the reference.
  EXPECT_EQ(parse("[1 2 0 R 3]"), Object(Array{1, ObjectId{2, 0}, 3}));
  EXPECT_EQ(parse("[1 2 3]"), Object(Array{1, 2, 3}));
  // Spaces between hex digits are skipped and a missing last digit counts as 0, so the lone 7
  // gives the byte 0x70.
  EXPECT_EQ(parse("<4E6f 7>"), hex_string("No\x70"));
  Object d = parse("<< /B 1 /A [/X (y)] /B 2 >>");
  ASSERT_TRUE(d.is_dict());
  EXPECT_EQ(d.as_dict().size(), 2u);
  EXPECT_EQ(d.as_dict().get_int("B"), 2);  // a repeated key keeps its place and takes the last value
  EXPECT_EQ(d.as_dict().entries()[0].first, "B");
}

TEST(Syntax, ReadsLiteralStringEscapesAndLineEnds) {
  // An octal escape takes at most three digits, so \0011 is the byte 1 followed by the character
  // 1. That expected value is split into two C++ literals, or the compiler would read one longer
  // hex escape. A backslash before a line end removes both, while a bare CR or a CR LF pair reads
  // as one LF.
  struct Case {
    std::string_view source;
    std::string_view bytes;
  } cases[] = {
      {"(a\\nb\\r\\t\\b\\f)", "a\nb\r\t\b\f"},
      {"(\\(\\)\\\\)", "()\\"},
      {"(nested (balanced) parens)", "nested (balanced) parens"},
      {"(\\101\\7\\0011)", std::string_view("A\x07\x01"
                                            "1",
                                            4)},
      {"(line\\\ncontinued)", "linecontinued"},
      {"(cr\rlf\r\nlf\n)", "cr\nlf\nlf\n"},
      {"(\\q unknown escape)", "q unknown escape"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.source), literal(c.bytes)) << c.source;
}

TEST(Syntax, WritesRealsInTheShortestFormWithoutExponent) {
  // Whole numbers keep the trailing point so that they read back as reals and not as integers.
  // Negative zero is written without its sign, and 1.00000012f, the next float above 1, needs just
  // the digits that tell it from its neighbours.
  struct Case {
    float value;
    std::string_view text;
  } cases[] = {
      {0.5f, "0.5"},
      {12.0f, "12."},
      {-3.25f, "-3.25"},
      {0.1f, "0.1"},
      {1e-7f, "0.0000001"},
      {612.0f, "612."},
      {0.0f, "0."},
      {-0.0f, "0."},
      {1.00000012f, "1.0000001"},
      {16777216.0f, "16777216."},
  };
  for (const auto& c : cases) {
    auto t = to_pdf_text(Object(c.value));
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, c.text);
    EXPECT_EQ(parse(*t), Object(c.value)) << c.text;
  }
  // The largest float takes 39 digits before the point, so this also exercises the writer's room
  // for long output.
  auto big = to_pdf_text(Object(std::numeric_limits<float>::max()));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->find('e'), std::string::npos);
  EXPECT_EQ(parse(*big), Object(std::numeric_limits<float>::max()));
}

TEST(Syntax, RefusesToWriteNonFiniteReals) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    // The bad value sits inside an array, so the error has to travel up from a nested element.
    auto t = to_pdf_text(Object(Array{1, Object(bad)}));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().kind, ErrorKind::Write);
  }
}

TEST(Syntax, StringsAndNamesSurviveAWriteAndReadBack) {
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  // The name leaves out byte 0, which a PDF name can't contain; the strings carry all 256 values.
  for (const Object& o : {literal(every_byte), hex_string(every_byte), literal("a\rb"), literal(")(\\"),
                          name(every_byte.substr(1)), name("with space/and#hash")}) {
    auto t = to_pdf_text(o);
    ASSERT_TRUE(t);
    EXPECT_EQ(parse(*t), o) << *t;
  }
  // A raw CR in a literal string would read back as LF, so it has to be escaped. The control byte
  // gets three octal digits, so a digit after it could not be taken for part of the escape.
  auto cr = to_pdf_text(literal("a\rb\x01"));
  EXPECT_EQ(*cr, "(a\\rb\\001)");
}

TEST(Syntax, NestingBeyondTheLimitReadsAsNull) {
  // Unterminated nests end quickly as malformed, not by exhausting the stack.
  for (std::string open : {"[", "<< /K "}) {
    std::string bomb;
    for (int i = 0; i < 100000; ++i) bomb += open;
    auto o = parse_object(bomb);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().kind, ErrorKind::Parse);
  }
  std::string ok(200, '[');
  ok += std::string(200, ']');
  EXPECT_TRUE(parse_object(ok));
  // With a limit of 1 the outer array and the one inside it are read, and the third level becomes
  // null. Its contents must still be skipped up to the matching bracket, or the 1 and the 2 would
  // land in the wrong arrays and the outer size would not be 2.
  auto cut = parse_object("[[[ << /A (x) >> ] 1 ] 2 ]", 1);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->as_array().size(), 2u);
  EXPECT_TRUE(cut->as_array()[0].as_array()[0].is_null());
}

TEST(TextString, DecodesTheThreeEncodings) {
  EXPECT_EQ(decode_text_string("plain"), "plain");
  EXPECT_EQ(decode_text_string("\x80\x93\xA0\xE9"), "\u2022\uFB01\u20AC\u00E9");  // PDFDocEncoding
  // The explicit length of 10 is needed because the text contains zero bytes. FE FF marks
  // big-endian UTF-16, and the pair D83D DE00 combines to 0x10000 + 0xF400 + 0x200 = 0x1F600.
  EXPECT_EQ(decode_text_string(std::string("\xFE\xFF\x00G\x00\xE9\xD8\x3D\xDE\x00", 10)),
            "G\u00E9\U0001F600");
  EXPECT_EQ(decode_text_string("\xEF\xBB\xBFsch\xC3\xB6n"), "sch\u00F6n");
  // Broken input never yields broken UTF-8.
  EXPECT_EQ(decode_text_string(std::string("\xFE\xFF\xD8\x3D\x00"
                                           "A",
                                           6)),
            "\uFFFDA");
  // C3 announces a second byte, but "(" can't be one. Only the C3 is replaced and the parenthesis
  // is kept.
  EXPECT_EQ(decode_text_string("\xEF\xBB\xBF\xC3("), "\uFFFD(");
}

}  // namespace
