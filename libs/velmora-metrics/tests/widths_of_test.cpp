// Widths read from font dictionaries: simple fonts, the standard-face
// fallback, composite fonts, and measuring shown strings with them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velmora_metrics/widths.hpp>

#include "graph_fixture.hpp"

namespace metrics_test {
namespace {

using velmora_metrics::Code;
using velmora_metrics::GlyphWidths;
using velmora_metrics::widths_of;
using Widths = std::vector<std::pair<int, double>>;

// References inside the font text are resolved against g, so "1 0 R" means the first body passed
// to graph().
std::optional<GlyphWidths> widths_in(const pdfobj::Graph& g, std::string_view font) {
  return widths_of(g, dict(font));
}

// Puts the codes in ascending order so that comparisons do not depend on the iteration order of
// the widths container. Codes become int here to match the expected lists.
Widths sorted(const GlyphWidths& w) {
  Widths out(w.widths.begin(), w.widths.end());
  std::sort(out.begin(), out.end());
  return out;
}

// Both ends are included: run(32, 126, 500) makes 95 pairs.
Widths run(int first, int last, double width) {
  Widths out;
  for (int code = first; code <= last; ++code) out.emplace_back(code, width);
  return out;
}

// Merges and sorts but does not remove duplicates, so the operands must not share a code. That is
// why an overridden code 50 is written as run(0, 49) plus 50 plus run(51, 100).
Widths operator+(Widths a, const Widths& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  return a;
}

// The trailing space does no harm, as the text is placed inside a PDF array.
std::string numbers(int count, int value) {
  std::string out;
  for (int i = 0; i < count; ++i) out += std::to_string(value) + " ";
  return out;
}

TEST(SimpleWidths, ReadFirstCharAndWidths) {
  struct Case {
    std::string font;
    Widths expected;
  };
  // The odd FirstChar values fix the conversion rules: -5 reads as 0, 31.9 is cut to 31, and
  // counting on past 65535 wraps round, so the second width of the 65535 case lands on code 0.
  const Case cases[] = {
      // The built-in table is not consulted even for codes outside the array.
      {"<< /Subtype /TrueType /BaseFont /Helvetica /FirstChar 32 /Widths [100 200 300] >>",
       {{32, 100}, {33, 200}, {34, 300}}},
      {"<< /Subtype /TrueType /FirstChar 32 /Widths [" + numbers(95, 500) + "] >>", run(32, 126, 500)},
      {"<< /Subtype /Type1 /FirstChar -5 /Widths [7] >>", {{0, 7}}},
      {"<< /Subtype /Type1 /FirstChar 31.9 /Widths [7 1.5] >>", {{31, 7}, {32, 1.5}}},
      {"<< /Subtype /MMType1 /FirstChar 65535 /Widths [1 2] >>", {{0, 2}, {65535, 1}}},
      // Non-numbers and dangling references are widths of 0, not gaps.
      {"<< /Subtype /Type1 /FirstChar 65 /Widths 1 0 R >>", {{65, 250}, {66, 600}, {67, 0}, {68, 0}}},
      {"<< /Subtype /Type1 /FirstChar 2 0 R /Widths [9] >>", {{600, 9}}},
  };
  // Object 1 is a Widths array mixing a number, a reference to object 2, a reference to the absent
  // object 9 and a name, which gives 250, 600, 0 and 0 from code 65. Object 2 also serves as a
  // FirstChar.
  const pdfobj::Graph g = graph({"[250 2 0 R 9 0 R /Bad]", "600"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    auto w = widths_in(g, c.font);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->two_byte);
    EXPECT_FALSE(w->default_width);
    EXPECT_EQ(sorted(*w), c.expected);
  }
}

// An empty array still counts as a Widths array, so the Helvetica table is not used in its place.
// A string with a code then has no width, while the empty string measures 0 because it has no code
// to look up.
TEST(SimpleWidths, EmptyWidthsArrayIsAResultWithoutWidths) {
  auto w = widths_in(graph(), "<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /Widths [] >>");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->widths.empty());
  EXPECT_FALSE(w->width("a"));
  EXPECT_EQ(w->width(""), 0.0);
}

// The counts tell the two layouts apart: 95 is codes 32 to 126, and 218 is the WinAnsi set. Codes
// 39 and 96 are the telling ones, because StandardEncoding puts curly quotes there (222 each in
// Helvetica) where WinAnsiEncoding has the straight quote (191) and the grave accent (333).
TEST(StandardFallback, LayoutFollowsTheEncoding) {
  struct Case {
    std::string font;
    std::size_t count;  // 0: no widths at all
    double quote;       // code 39
    double grave;       // code 96
  };
  // A missing Encoding acts like StandardEncoding, whereas one that is present but not supported
  // gives no widths at all instead of a guess. Helv is refused here although standard_font_widths
  // knows it.
  const Case cases[] = {
      {"<< /Subtype /Type1 /BaseFont /Helvetica >>", 95, 222, 222},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /StandardEncoding >>", 95, 222, 222},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", 218, 191, 333},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding 1 0 R >>", 218, 191, 333},
      {"<< /Subtype /TrueType /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>", 218, 180, 333},
      {"<< /Subtype /MMType1 /BaseFont /Courier-BoldOblique >>", 95, 600, 600},
      // Missing FirstChar, or Widths that is not an array, falls back too.
      {"<< /Subtype /Type1 /BaseFont /Helvetica-Bold /Widths [1 2] >>", 95, 278, 278},
      {"<< /Subtype /Type1 /BaseFont /Helvetica-Bold /FirstChar 32 /Widths 5 >>", 95, 278, 278},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /B] >> >>", 0, 0, 0},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding >>", 0, 0, 0},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding 5 >>", 0, 0, 0},
      {"<< /Subtype /Type1 /BaseFont /ABCDEF+Helvetica >>", 0, 0, 0},
      {"<< /Subtype /Type1 /BaseFont /Arial >>", 0, 0, 0},
      {"<< /Subtype /Type1 /BaseFont /Helv >>", 0, 0, 0},
      {"<< /Subtype /Type1 /BaseFont /Symbol >>", 0, 0, 0},
      {"<< /Subtype /Type1 >>", 0, 0, 0},
  };
  // Lets one case name its Encoding through a reference, which must give the same result as the
  // direct name.
  const pdfobj::Graph g = graph({"/WinAnsiEncoding"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    auto w = widths_in(g, c.font);
    // The expected absence is settled first; the checks further down dereference w and need a
    // result.
    if (c.count == 0) {
      EXPECT_FALSE(w);
      continue;
    }
    ASSERT_TRUE(w);
    EXPECT_EQ(w->widths.size(), c.count);
    EXPECT_EQ(w->widths.at(39), c.quote);
    EXPECT_EQ(w->widths.at(96), c.grave);
    EXPECT_FALSE(w->default_width);
  }
  // Standard layout stops at 126: an accented letter has no width there.
  auto standard = widths_in(g, "<< /Subtype /Type1 /BaseFont /Helvetica >>");
  EXPECT_FALSE(standard->width("caf\xE9"));
  // The widths of c, a, f and the accented e add up to 1890. The same bytes have no width in the
  // standard layout, since 0xE9 lies above 126.
  EXPECT_EQ(
      widths_in(g, "<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")->width("caf\xE9"),
      500 + 556 + 278 + 556);
}

// W mixes two forms: a start code with an array of widths, and a first code, last code and single
// width. So [0 10 250 20 [300]] gives 250 to codes 0 to 10 and 300 to code 20. Codes without an
// entry take DW.
TEST(CompositeWidths, ReadDescendantDwAndWInBothForms) {
  struct Case {
    std::string descendant;
    std::optional<double> default_width;  // none: no widths at all
    Widths expected;
  };
  // A missing DW means 1000, but a DW that is not a number reads as 0. A reversed range such as 10
  // to 5 adds nothing, a range end above 65535 is cut to it, a negative start becomes 0, and a
  // list that runs past 65535 wraps to code 0.
  const Case cases[] = {
      {"<< /W [1 [500 600]] >>", 1000, {{1, 500}, {2, 600}}},
      {"<< /W [1 [500 600] 10 20 300] >>", 1000, Widths{{1, 500}, {2, 600}} + run(10, 20, 300)},
      {"<< /DW 750 /W [0 10 250 20 [300]] >>", 750, run(0, 10, 250) + Widths{{20, 300}}},
      {"<< /DW 0 >>", 0, {}},
      {"<< /DW /Wide >>", 0, {}},
      {"<< /W [] >>", 1000, {}},
      {"<< /W 7 >>", 1000, {}},
      // A range without its width voids the font; a lone start code is ignored.
      {"<< /W [0 [500] 5 10] >>", std::nullopt, {}},
      {"<< /W [0 [500] 5] >>", 1000, {{0, 500}}},
      {"<< /W [10 5 300] >>", 1000, {}},
      {"<< /W [65530 70000 400] >>", 1000, run(65530, 65535, 400)},
      {"<< /W [65535 [1 2]] >>", 1000, {{0, 2}, {65535, 1}}},
      {"<< /W [-4 [9]] >>", 1000, {{0, 9}}},
      // A later entry replaces an earlier one, whichever form either has.
      {"<< /W [0 100 500 50 [700]] >>", 1000, run(0, 49, 500) + Widths{{50, 700}} + run(51, 100, 500)},
      {"<< /W [0 [700 701] 0 10 500 5 6 1] >>", 1000, run(0, 4, 500) + run(5, 6, 1) + run(7, 10, 500)},
      // Entries through references, a dangling one reading as 0.
      {"<< /W 2 0 R >>", 1000, {{3, 0}, {4, 450}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descendant);
    // Object 1 is the DescendantFonts array around the case's descendant. Objects 2 and 3 serve
    // the last case: its list starts at code 3, where the absent object 9 gives 0, and object 3
    // gives 450 to code 4.
    const pdfobj::Graph g = graph({"[" + c.descendant + "]", "[3 [9 0 R 3 0 R]]", "450"});
    auto w = widths_in(g, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 1 0 R >>");
    if (!c.default_width) {
      EXPECT_FALSE(w);
      continue;
    }
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->two_byte);
    EXPECT_EQ(w->default_width, c.default_width);
    EXPECT_EQ(sorted(*w), c.expected);
  }
}

// Each of the 3000 ranges covers all 65536 codes, so filling them in one by one would take about
// 196.6 million writes. The result must be the same as if that were done: the last range wins
// everywhere, and the entry after it changes code 7 alone.
TEST(CompositeWidths, ManyOverlappingFullRangesKeepTheLast) {
  std::string w = "[";
  for (int i = 1; i <= 3000; ++i) w += "0 65535 " + std::to_string(i) + " ";
  w += "7 [1]]";
  const pdfobj::Graph g = graph({"[<< /W " + w + " >>]"});
  auto widths = widths_in(g, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 1 0 R >>");
  ASSERT_TRUE(widths);
  ASSERT_EQ(widths->widths.size(), 65536u);
  EXPECT_EQ(widths->widths.at(0), 3000);
  EXPECT_EQ(widths->widths.at(7), 1);
  EXPECT_EQ(widths->widths.at(65535), 3000);
}

// Each font here falls short in one respect. Object 1 is a usable descendant array, so the fonts
// naming it fail on their Encoding alone, while objects 2 and 3 are arrays without a descendant
// dictionary. The last case has its Subtype as a string, which does not count as a name.
TEST(WidthsOf, FontsWithoutUsableWidthsGiveNone) {
  const pdfobj::Graph g = graph({"[<< /W [1 [500]] >>]", "[]", "[5]"});
  for (const char* font : {
           "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts 1 0 R >>",
           "<< /Subtype /Type0 /Encoding /UniGB-UCS2-H /DescendantFonts 1 0 R >>",
           "<< /Subtype /Type0 /DescendantFonts 1 0 R >>",
           "<< /Subtype /Type0 /Encoding /Identity-H >>",
           "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 2 0 R >>",
           "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 3 0 R >>",
           "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 9 0 R >>",
           "<< /Subtype /Type3 /FirstChar 32 /Widths [500] >>",  // see drawn_widths_of
           "<< /Subtype /CIDFontType2 /W [1 [500]] >>",
           "<< /FirstChar 32 /Widths [500] >>",
           "<< /Subtype (Type1) /FirstChar 32 /Widths [500] >>",
       }) {
    EXPECT_FALSE(widths_in(g, font)) << font;
  }
}

// The expected value is the width times the first matrix entry times 1000: 90 x 0.01 x 1000 is
// 900, and 0.75 x 1 x 1000 is 750.
TEST(WidthsOf, Type3WidthsGoThroughTheFontMatrix) {
  struct Case {
    const char* font;
    double width_of_a;  // thousandths of text space
  };
  const Case cases[] = {
      {"<< /Subtype /Type3 /FirstChar 97 /Widths [500] >>", 500},  // the default matrix, 0.001
      {"<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 97 /Widths [90] >>", 900},
      {"<< /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /FirstChar 97 /Widths [0.75] >>", 750},
  };
  for (const Case& c : cases) {
    auto w = velmora_metrics::drawn_widths_of(graph(), dict(c.font));
    ASSERT_TRUE(w) << c.font;
    EXPECT_NEAR(*w->width("a"), c.width_of_a, 1e-3) << c.font;
  }
}

TEST(WidthsOf, DescentAndAscentComeFromTheDescriptorTheBoxOrTheFace) {
  // Object 1 has both the line values and a box, so 694 instead of 969 shows that the values take
  // precedence. Object 2 has only the box, object 3 a positive Descent, and object 4 wraps a
  // descendant whose descriptor must be found for a composite font.
  const pdfobj::Graph g = graph({"<< /Ascent 694 /Descent -194 /FontBBox [-40 -250 1009 969] >>",
                                 "<< /FontBBox [-40 -250 1009 969] >>", "<< /Ascent 800 /Descent 200 >>",
                                 "[<< /FontDescriptor 1 0 R >>]"});
  struct Case {
    const char* font;
    std::optional<double> descent, ascent;
  };
  // For the Type 3 box the matrix scales -30 and 80 by 0.01 and then by 1000, giving -300 and 800.
  // A box of four zeros counts as no box, so neither value is set.
  const Case cases[] = {
      {"<< /Subtype /Type1 /FirstChar 97 /Widths [500] /FontDescriptor 1 0 R >>", -194, 694},
      {"<< /Subtype /Type1 /FirstChar 97 /Widths [500] /FontDescriptor 2 0 R >>", -250, 969},
      // A descent written as a depth still lies below the baseline.
      {"<< /Subtype /TrueType /FirstChar 97 /Widths [500] /FontDescriptor 3 0 R >>", -200, 800},
      {"<< /Subtype /Type1 /BaseFont /Helvetica >>", -207, 718},
      {"<< /Subtype /Type1 /FirstChar 97 /Widths [500] >>", std::nullopt, std::nullopt},
      {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 4 0 R >>", -194, 694},
      // A Type 3 glyph box is in glyph space, here ten times the size down.
      {"<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 -30 100 80] /FirstChar 97 "
       "/Widths [90] >>",
       -300, 800},
      {"<< /Subtype /Type3 /FontBBox [0 0 0 0] /FirstChar 97 /Widths [90] >>", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto w = velmora_metrics::drawn_widths_of(g, dict(c.font));
    ASSERT_TRUE(w) << c.font;
    // Reals are stored in single precision.
    ASSERT_EQ(w->descent.has_value(), c.descent.has_value()) << c.font;
    // Presence must agree before the values are compared. After this, a value the case expects is
    // also present in w, so the dereferences below hold.
    ASSERT_EQ(w->ascent.has_value(), c.ascent.has_value()) << c.font;
    if (c.descent) {
      EXPECT_NEAR(*w->descent, *c.descent, 1e-3) << c.font;
    }
    if (c.ascent) {
      EXPECT_NEAR(*w->ascent, *c.ascent, 1e-3) << c.font;
    }
  }
}

// A TrueType program reduced to what line metrics need: the table directory,
// 'head' (units per em) and 'hhea' (ascender, descender).
std::string sfnt_program(std::uint16_t units, std::int16_t ascender, std::int16_t descender) {
  // The bytes are built in file order, directory first, and the two tables are added at the end.
  std::string b;
  // TrueType numbers are big-endian, so the high byte goes first; u32 builds on this by writing
  // its high half first.
  auto u16 = [&](std::uint32_t v) {
    b += static_cast<char>(v >> 8 & 0xff);
    b += static_cast<char>(v & 0xff);
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xffff);
  };
  // The directory starts with version 1.0 and the table count. The three search fields after it
  // are left at 0.
  u32(0x00010000);
  u16(2);
  u16(0), u16(0), u16(0);
  // Offsets count from the start of the program: a 12-byte header and two 16-byte records put head
  // at 44, and its 54 bytes put hhea at 98.
  const std::uint32_t head = 12 + 2 * 16, hhea = head + 54;
  // Each record is a tag, a checksum left at 0, an offset and a length. The comma operators keep
  // the writes in that order.
  b += "head", u32(0), u32(head), u32(54);
  b += "hhea", u32(0), u32(hhea), u32(36);
  std::string head_table(54, '\0');
  // Units per em sit at bytes 18 and 19 of head; 2048 is stored as 08 00.
  head_table[18] = static_cast<char>(units >> 8), head_table[19] = static_cast<char>(units & 0xff);
  std::string hhea_table(36, '\0');
  // Ascender and descender sit at bytes 4 to 7 of hhea. The cast to unsigned keeps the two's
  // complement bits of a negative value: -483 becomes 0xFE1D, stored as FE 1D.
  hhea_table[4] = static_cast<char>(static_cast<std::uint16_t>(ascender) >> 8);
  hhea_table[5] = static_cast<char>(static_cast<std::uint16_t>(ascender) & 0xff);
  hhea_table[6] = static_cast<char>(static_cast<std::uint16_t>(descender) >> 8);
  hhea_table[7] = static_cast<char>(static_cast<std::uint16_t>(descender) & 0xff);
  // The order must match the offsets written into the directory, with head before hhea.
  return b + head_table + hhea_table;
}

// Office suites write Ascent 0 and Descent 0: the font program's own line
// metrics give the glyphs' height, as the engine takes them; without a
// readable program the bounding box, which holds every glyph at once, is held
// to a typical face's extent so that a line does not reach into its neighbours.
TEST(WidthsOf, DescriptorWithoutAscentTakesTheProgramsLineMetrics) {
  // graph() numbers bodies by position, so the null bodies hold places 2 and 5 and the descriptors
  // come out as 1, 3 and 4. The streams are then inserted under the held numbers: a readable
  // program for descriptor 1 and plain text for descriptor 4.
  pdfobj::Graph g =
      graph({"<< /Ascent 0 /Descent 0 /FontBBox [-1020 -462 1792 1232] /FontFile2 2 0 R >>", "null",
             "<< /Ascent 0 /Descent 0 /FontBBox [-1020 -462 1792 1232] >>",
             "<< /Ascent 0 /Descent 0 /FontBBox [-1020 -462 1792 1232] /FontFile2 5 0 R >>", "null"});
  g.insert({2, 0}, pdfobj::Object(pdfobj::Stream{{}, pdfobj::SharedBytes(sfnt_program(2048, 1901, -483))}));
  g.insert({5, 0}, pdfobj::Object(pdfobj::Stream{{}, pdfobj::SharedBytes(std::string_view("not a font"))}));
  struct Case {
    int descriptor;
    double descent, ascent;
  };
  // Descriptor 1 scales the program's values to thousandths, about -235.84 and 928.22. The other
  // two have no readable program, so the box's -462 and 1232 are held to -250 and 1000.
  const Case cases[] = {{1, -483 * 1000.0 / 2048, 1901 * 1000.0 / 2048}, {3, -250, 1000}, {4, -250, 1000}};
  for (const Case& c : cases) {
    const std::string font = "<< /Subtype /TrueType /FirstChar 97 /Widths [500] /FontDescriptor " +
                             std::to_string(c.descriptor) + " 0 R >>";
    auto w = velmora_metrics::drawn_widths_of(g, dict(font));
    ASSERT_TRUE(w && w->descent && w->ascent) << font;
    EXPECT_NEAR(*w->descent, c.descent, 1e-3) << font;
    EXPECT_NEAR(*w->ascent, c.ascent, 1e-3) << font;
  }
}

TEST(GlyphWidths, CutsShownStringsIntoCodes) {
  // The fields are the default width, the widths by code and the two-byte flag. A Code holds its
  // start and end offsets in the string, its width and a flag that is set here for the one-byte
  // space.
  GlyphWidths one{std::nullopt, {{'a', 556}, {' ', 278}, {'b', 556}}, false};
  EXPECT_EQ(one.codes("a b"), (std::vector<Code>{{0, 1, 556, false}, {1, 2, 278, true}, {2, 3, 556, false}}));
  EXPECT_EQ(one.width("a b"), 1390);
  EXPECT_EQ(one.codes(""), std::vector<Code>{});
  EXPECT_FALSE(one.codes("abc"));  // 'c' has no width and there is no default

  // With two-byte codes the three bytes of "a b" cannot be cut evenly, so there is no result, even
  // though a default width exists.
  GlyphWidths two{1000, {{0x0020, 250}, {0x6162, 300}}, true};
  EXPECT_FALSE(two.codes("a b"));
  // The length is given because the text begins with a NUL byte, which would end a plain C string
  // at once. Bytes 61 62 form the code 0x6162, high byte first. The two-byte code 0x0020 does not
  // set the space flag; PDF applies word spacing to the single-byte code 32 only.
  EXPECT_EQ(two.codes(std::string("\x00\x20\x61\x62", 4)),
            (std::vector<Code>{{0, 2, 250, false}, {2, 4, 300, false}}));
  // Code 0x0020 has 250 and code 0x0001 takes the default of 1000.
  EXPECT_EQ(two.width(std::string("\x00\x20\x00\x01", 4)), 1250);
  EXPECT_EQ(two.width(""), 0);
}

TEST(FontWidths, KeysEveryFontWithWidthsByName) {
  // Of the five entries only F1 and F2 yield widths: T3 is a Type 3 font, Gone points to an absent
  // object and N is a number. F2 is written first, yet F1 must come first in the result, so the
  // keys are in name order.
  const pdfobj::Graph g = graph({
      "<< /F2 2 0 R /F1 << /Subtype /Type1 /BaseFont /Courier >> /T3 << /Subtype /Type3 >> /Gone 9 0 R /N 5 "
      ">>",
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /DW 500 >>] >>",
  });
  auto fonts = velmora_metrics::font_widths(g, dict("<< /Font 1 0 R >>"));
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts.begin()->first, "F1");
  EXPECT_EQ(fonts.at("F1").widths.at('x'), 600);
  EXPECT_EQ(fonts.at("F2").default_width, 500);

  EXPECT_TRUE(velmora_metrics::font_widths(g, dict("<< >>")).empty());
  // Here Font points at a font dictionary itself, whose values are two names and an array, so none
  // of them is taken for a font. The fonts in object 1 stay out because XObject is not searched.
  EXPECT_TRUE(velmora_metrics::font_widths(g, dict("<< /Font 2 0 R /XObject 1 0 R >>")).empty());
}

}  // namespace
}  // namespace metrics_test
