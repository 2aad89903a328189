// Page font descriptions: encodings, decoding and encoding text, widths,
// style, and the fonts of a page.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velmora_textedit/font.hpp>

#include "font_fixture.hpp"

namespace font_test {
namespace {

using velmora_textedit::font::font_info;
using velmora_textedit::font::FontInfo;
using velmora_textedit::font::page_fonts;
using velmora_textedit::font::SimpleEncoding;
using Chars = std::vector<char32_t>;

const std::string kReplacement = "\xEF\xBF\xBD";

FontInfo info_of(std::string_view font, const std::vector<Obj>& objects = {}) {
  return font_info(document(objects), dict(font));
}

TEST(SimpleEncoding, ChosenFromTheEncodingEntry) {
  using Kind = SimpleEncoding::Kind;
  struct Case {
    const char* font;
    SimpleEncoding expected;
  };
  const Case cases[] = {
      {"<< /Subtype /Type1 >>", {Kind::AsciiOnly, {}}},
      {"<< /Subtype /Type1 /Encoding /MacRomanEncoding >>", {Kind::AsciiOnly, {}}},
      {"<< /Subtype /Type1 /Encoding /StandardEncoding >>", {Kind::AsciiOnly, {}}},
      {"<< /Subtype /Type1 /Encoding 5 >>", {Kind::AsciiOnly, {}}},
      {"<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>", {Kind::WinAnsi, {}}},
      {"<< /Subtype /Type1 /Encoding 4 0 R >>", {Kind::WinAnsi, {}}},
      {"<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /Alpha /Beta 200 /x] "
       ">> >>",
       {Kind::WinAnsi, {65, 66, 200}}},
      {"<< /Subtype /Type1 /Encoding << /Differences [65 /Alpha /Beta 200 /x] >> >>", {Kind::AsciiOnly, {}}},
      {"<< /Subtype /Type1 /Encoding << /BaseEncoding /MacRomanEncoding /Differences [65 /A] >> >>",
       {Kind::AsciiOnly, {}}},
      // Codes out of range still advance; repeats are kept; other elements are ignored.
      {"<< /Subtype /Type1 /Encoding << /BaseEncoding 4 0 R /Differences 5 0 R >> >>",
       {Kind::WinAnsi, {0, 0, 254, 255, 255, 7}}},
      {"<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences 42 >> >>",
       {Kind::WinAnsi, {}}},
  };
  const std::vector<Obj> objects = {
      {"/WinAnsiEncoding"}, {"[/a -1 /b /c 254 /d /e 255 /f (s) 7.5 /x 7 6 0 R]"}, {"/g"}};
  for (const Case& c : cases) EXPECT_EQ(info_of(c.font, objects).encoding, c.expected) << c.font;
}

TEST(FontInfo, SimpleFontsDecodeAndEncodeThroughTheirEncoding) {
  const FontInfo ascii = info_of("<< /Subtype /Type1 /Encoding /MacRomanEncoding >>");
  EXPECT_EQ(ascii.decode("caf\xE9"), "caf" + kReplacement);
  EXPECT_EQ(ascii.encode("a\tb"), std::string("a\tb"));
  EXPECT_EQ(ascii.encode("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"), std::unexpected(Chars{0xE9, 0x20AC}));
  EXPECT_EQ(ascii.encode(""), std::string());

  const FontInfo differences = info_of(
      "<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /Alpha /Beta 200 /x] "
      ">> >>");
  EXPECT_EQ(differences.decode("ABC\x80\x81"), kReplacement + kReplacement + "C\xE2\x82\xAC" + kReplacement);
  EXPECT_EQ(differences.encode("A"), std::unexpected(Chars{'A'}));
  EXPECT_EQ(differences.encode("C\xC3\xA9\xE2\x82\xAC"), std::string("C\xE9\x80"));
  EXPECT_EQ(differences.encode("\xC3\x88"), std::unexpected(Chars{0xC8}));  // code 200 re-assigned
  EXPECT_EQ(differences.encode("a\tb"), std::unexpected(Chars{'\t'}));
}

TEST(FontInfo, ToUnicodeTakesOverFromTheEncoding) {
  const std::vector<Obj> objects = {
      stream(cmap("4 beginbfchar <41> <00660066> <42> <0042> <43> <0042> <0100> <0061> endbfchar"))};
  const FontInfo simple =
      info_of("<< /Subtype /Type1 /Encoding /WinAnsiEncoding /ToUnicode 4 0 R >>", objects);
  EXPECT_EQ(simple.decode("ABD\xE9"), "ffB" + kReplacement + kReplacement);
  // "ff" has no single-character entry; B keeps its lowest code; a's code does not fit a byte.
  EXPECT_EQ(simple.to_unicode.code_of(U'B'), 0x42);
  EXPECT_EQ(simple.to_unicode.code_of(U'a'), 0x100);
  EXPECT_EQ(simple.to_unicode.code_of(U'f'), std::nullopt);
  EXPECT_EQ(simple.encode("BB"), std::string("BB"));
  EXPECT_EQ(simple.encode("fBaf"), std::unexpected(Chars{'f', 'a'}));

  const FontInfo composite = info_of("<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode 4 0 R >>", objects);
  EXPECT_EQ(composite.encode("aB"), std::string("\x01\x00\x00\x42", 4));
  EXPECT_EQ(composite.decode(std::string("\x01\x00\x00\x41\x45", 5)), "aff" + kReplacement);
  EXPECT_EQ(composite.decode(std::string("\x00\x42\x42", 3)), "BB");  // a last odd byte is a code of its own
}

TEST(FontInfo, CodesWithoutAGlyphInTheFontProgramCannotShow) {
  // A subset whose ToUnicode maps the whole ASCII range (as TeX writes them)
  // while its CharSet lists only H and i; and Type 3 fonts drawing only H and i.
  const std::vector<Obj> objects = {
      {"<< /Type /FontDescriptor /FontName /ABCDEF+Times-Roman /CharSet (/H/i) >>"},
      stream(cmap("1 beginbfrange <20> <7E> <0020> endbfrange")),
      {"<< /Type /FontDescriptor /FontName /ABCDEF+Times-Roman >>"},
      stream("0 0 m"),
      {"<< /Type /FontDescriptor /FontName /Pi /Flags 4 >>"}};
  const std::string widths = " /FirstChar 32 /LastChar 32 /Widths [250]";
  // Widths 32 to 105 that give only the space, H and i a width, as producers
  // write them for a font they do not embed.
  std::string zeros = " /FirstChar 32 /LastChar 105 /Widths [278";
  for (int code = 33; code <= 105; ++code) zeros += code == 'H' ? " 722" : code == 'i' ? " 278" : " 0";
  zeros += "]";
  struct Case {
    std::string font;
    std::expected<std::string, Chars> hi_e;  // "Hi E"
  };
  const Case cases[] = {
      {"<< /Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /FontDescriptor 4 0 R /ToUnicode 5 0 R" + widths +
           " >>",
       std::unexpected(Chars{'E'})},
      // Without a width the space glyph it lacks could not even advance.
      {"<< /Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /FontDescriptor 4 0 R /ToUnicode 5 0 R >>",
       std::unexpected(Chars{' ', 'E'})},
      // Differences name the glyph of a code.
      {"<< /Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /FontDescriptor 4 0 R /Encoding << /Differences [72 "
       "/x] "
       ">>" +
           widths + " >>",
       std::unexpected(Chars{'H', 'E'})},
      {"<< /Subtype /Type3 /CharProcs << /H 7 0 R /i 7 0 R >> /Encoding << /Differences [72 /H 105 /i] >> >>",
       std::unexpected(Chars{' ', 'E'})},
      // A Type 3 code that Differences does not name has no glyph.
      {"<< /Subtype /Type3 /CharProcs << /H 7 0 R /i 7 0 R >> /Encoding << /Differences [72 /i] >> >>",
       std::unexpected(Chars{'i', ' ', 'E'})},
      // Whole fonts and subsets that list no glyphs are taken to draw every code.
      {"<< /Subtype /Type1 /BaseFont /Times-Roman /FontDescriptor 4 0 R /ToUnicode 5 0 R >>", "Hi E"},
      {"<< /Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /FontDescriptor 6 0 R /ToUnicode 5 0 R >>", "Hi E"},
      {"<< /Subtype /TrueType /BaseFont /ABCDEF+Arial /FontDescriptor 4 0 R /ToUnicode 5 0 R >>", "Hi E"},
      // A subset without ToUnicode or glyph list: its codes are the producer's own.
      {"<< /Subtype /TrueType /BaseFont /ABCDEF+Arial /FirstChar 0 /LastChar 3 /Widths [0 500 500 250] >>",
       std::unexpected(Chars{'H', 'i', ' ', 'E'})},
      {"<< /Subtype /TrueType /BaseFont /ABCDEF+Arial /Encoding /WinAnsiEncoding >>",
       std::unexpected(Chars{'H', 'i', ' ', 'E'})},
      {"<< /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding >>", "Hi E"},
      // A zero width would set the next letter over this one.
      {"<< /Subtype /TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding" + zeros + " >>",
       std::unexpected(Chars{'E'})},
      // Symbol fonts draw their own symbols under these codes, unless ToUnicode says otherwise.
      {"<< /Subtype /Type1 /BaseFont /Symbol >>", std::unexpected(Chars{'H', 'i', ' ', 'E'})},
      {"<< /Subtype /TrueType /BaseFont /Pi /FontDescriptor 8 0 R >>",
       std::unexpected(Chars{'H', 'i', ' ', 'E'})},
      {"<< /Subtype /TrueType /BaseFont /Pi /FontDescriptor 8 0 R /Encoding /WinAnsiEncoding >>", "Hi E"},
      {"<< /Subtype /Type1 /BaseFont /Symbol /ToUnicode 5 0 R >>", "Hi E"},
  };
  for (const Case& c : cases) EXPECT_EQ(info_of(c.font, objects).encode("Hi E"), c.hi_e) << c.font;
}

TEST(FontInfo, Type0WithoutToUnicodeCanShowNothing) {
  const FontInfo info = info_of("<< /Subtype /Type0 /Encoding /Identity-H >>");
  EXPECT_TRUE(info.two_byte);
  EXPECT_FALSE(info.widths);
  EXPECT_EQ(info.decode("abc"), kReplacement + kReplacement);
  EXPECT_EQ(info.encode("ab"), std::unexpected(Chars{'a', 'b'}));
  EXPECT_EQ(info.encode(""), std::string());
}

TEST(FontInfo, RawWidthOfSimpleFonts) {
  const FontInfo helvetica = info_of("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  EXPECT_DOUBLE_EQ(*helvetica.raw_width("Hi \x80"), (722 + 222 + 278 + 556) / 1000.0);
  EXPECT_FALSE(helvetica.raw_width("\x7F"));
  EXPECT_EQ(helvetica.default_width, 0);

  const auto doc = document({{"[250 0 500]"}});
  const auto font = dict("<< /Subtype /TrueType /FirstChar 32 /Widths 4 0 R >>");
  const FontInfo widths = font_info(doc, font);
  EXPECT_DOUBLE_EQ(*widths.raw_width(" !\""), 0.75);
  EXPECT_FALSE(widths.raw_width("#"));
  // The document model answers the metrics' reference lookups directly.
  EXPECT_EQ(widths.widths, velmora_metrics::widths_of(doc, font));

  EXPECT_FALSE(info_of("<< /Subtype /Type1 /FirstChar 32 /Widths [] >>").raw_width("a"));
  EXPECT_FALSE(info_of("<< /Subtype /Type3 /FirstChar 32 /Widths [500] >>").raw_width(" "));
  EXPECT_FALSE(info_of("<< /Subtype /Type1 /BaseFont /ABCDEF+Helvetica >>").raw_width("a"));
}

TEST(FontInfo, RawWidthOfType0Fonts) {
  const std::string shown("\x00\x01\x00\x02\x00\x03\x04", 7);  // codes 1, 2, 3 and the odd byte 4
  struct Case {
    std::string font;
    std::optional<double> width;
  };
  const Case cases[] = {
      {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W [1 [500 600]] >>] >>", 3.1},
      {"<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< /DW 100 /W [1 [500 600]] >>] >>", 1.3},
      {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [4 0 R] >>", 1.5},
      {"<< /Subtype /Type0 /Encoding /Identity-H >>", 4.0},
      {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /DW 0 >>] >>", std::nullopt},
      {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /DW 0 /W [4 [5]] >>] >>", 0.005},
      // Page-font rules at the edges of W: a range cut short keeps what was read,
      // a range longer than 65536 codes is skipped.
      {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W [1 [100] 2 3] >>] >>", 3.1},
      {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W [0 70000 1 2 [7]] >>] >>", 3.007},
      // Under any other CMap the shown codes are not CIDs, so W says nothing about them.
      {"<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [<< /W [1 [500 600]] >>] >>",
       std::nullopt},
      {"<< /Subtype /Type0 /Encoding 5 0 R /DescendantFonts [<< /W [1 [500 600]] >>] >>", std::nullopt},
      {"<< /Subtype /Type0 /DescendantFonts [<< /W [1 [500 600]] >>] >>", std::nullopt},
      {"<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H >>", std::nullopt},
  };
  const std::vector<Obj> objects = {{"<< /DW 375 >>"}, stream("/CIDInit /ProcSet findresource begin")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    const FontInfo info = info_of(c.font, objects);
    auto width = info.raw_width(shown);
    ASSERT_EQ(width.has_value(), c.width.has_value());
    if (width) {
      EXPECT_NEAR(*width, *c.width, 1e-9);
    }
  }

  const FontInfo mended = info_of(cases[8].font);
  EXPECT_TRUE(mended.cid_widths.empty());
  EXPECT_EQ(mended.default_width, 0);
}

TEST(FontInfo, StyleFromNameAndDescriptorFlags) {
  struct Case {
    std::string font;
    std::string base_font;
    bool bold, italic, serif, monospace;
  };
  const Case cases[] = {
      {"/BaseFont /ABCDEF+Arial-BoldMT", "Arial-BoldMT", true, false, false, false},
      {"/BaseFont /Arial+Bold", "Arial+Bold", true, false, false, false},
      {"/BaseFont /BOLDAB+Face", "Face", true, false, false, false},
      {"/BaseFont /TimesNewRomanPSMT", "TimesNewRomanPSMT", false, false, true, false},
      {"/BaseFont /Times-Roman /FontDescriptor << /Flags 1 >>", "Times-Roman", false, false, false, true},
      {"/BaseFont /F1 /FontDescriptor << /Flags 2 >>", "F1", false, false, true, false},
      {"/BaseFont /F1 /FontDescriptor 4 0 R", "F1", false, false, true, false},
      {"/BaseFont /F1", "F1", false, false, false, false},
      {"/BaseFont /F1 /FontDescriptor << /Flags 262208 >>", "F1", true, true, false, false},
      {"/BaseFont /Barcode39", "Barcode39", false, false, false, true},
      {"/BaseFont /Helvetica-Oblique", "Helvetica-Oblique", false, true, false, false},
      {"/BaseFont /Times-SansBook", "Times-SansBook", false, false, false, false},
      {"/BaseFont /CourierRoman", "CourierRoman", false, false, false, true},
      {"/BaseFont /NotoSerif-Italic", "NotoSerif-Italic", false, true, true, false},
      {"/BaseFont /NotoSansSerif", "NotoSansSerif", false, false, false, false},
      {"/BaseFont /Verdana /FontDescriptor << /Flags 2 >>", "Verdana", false, false, false, false},
      {"/FontDescriptor << /Flags 64 >>", "", false, true, false, false},
      {"/BaseFont (Times)", "", false, false, false, false},
  };
  const std::vector<Obj> objects = {{"<< /Flags 34 >>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    const FontInfo info = info_of("<< /Subtype /TrueType " + c.font + " >>", objects);
    EXPECT_EQ(info.base_font, c.base_font);
    EXPECT_EQ(info.bold, c.bold);
    EXPECT_EQ(info.italic, c.italic);
    EXPECT_EQ(info.serif, c.serif);
    EXPECT_EQ(info.monospace, c.monospace);
  }

  // A Type0 font's flags come from its descendant when it has one.
  const FontInfo composite = info_of(
      "<< /Subtype /Type0 /BaseFont /F1 /FontDescriptor << /Flags 1 >> "
      "/DescendantFonts [<< /FontDescriptor << /Flags 2 >> >>] >>");
  EXPECT_TRUE(composite.serif);
  EXPECT_FALSE(composite.monospace);
  EXPECT_TRUE(info_of("<< /Subtype /Type0 /BaseFont /F1 /FontDescriptor << /Flags 1 >> >>").monospace);
}

TEST(PageFonts, ListsOwnAndInheritedFontResources) {
  const std::string helvetica =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  // The page has no Resources of its own: its fonts are the page tree's.
  const auto inherited =
      document({{helvetica}, {"<< /F1 4 0 R /Bad 7 /Gone 9 0 R >>"}}, "", "/Resources << /Font 5 0 R >>");
  const auto fonts = page_fonts(inherited, 0);
  ASSERT_EQ(fonts.size(), 1u);
  const FontInfo& f1 = fonts.at("F1");
  EXPECT_EQ(f1.base_font, "Helvetica");
  EXPECT_EQ(f1.encode("Caf\xC3\xA9"), std::string("Caf\xE9"));
  EXPECT_DOUBLE_EQ(*f1.raw_width("Caf\xE9"), (722 + 556 + 278 + 556) / 1000.0);

  // Resources of its own (through a reference) win over the page tree's.
  const auto own =
      document({{helvetica}, {"<< /Font << /T1 << /Subtype /Type1 /BaseFont /Times-Bold >> >> >>"}},
               "/Resources 5 0 R", "/Resources << /Font << /F1 4 0 R >> >>");
  const auto own_fonts = page_fonts(own, 0);
  ASSERT_EQ(own_fonts.size(), 1u);
  EXPECT_TRUE(own_fonts.at("T1").bold);
  EXPECT_TRUE(own_fonts.at("T1").serif);

  EXPECT_TRUE(page_fonts(own, 1).empty());
  EXPECT_TRUE(page_fonts(document({}, "/Resources << /Font 7 >>"), 0).empty());
}

TEST(PageFonts, SimpleFixtureFontIsHelvetica) {
  auto doc = velmora_doc::Document::from_bytes(velmora_testing::make_simple_pdf({{612, 792, "", ""}}));
  ASSERT_TRUE(doc);
  const auto fonts = page_fonts(*doc, 0);
  ASSERT_TRUE(fonts.contains("F1"));
  EXPECT_EQ(fonts.at("F1").encoding.kind, SimpleEncoding::Kind::WinAnsi);
  EXPECT_TRUE(fonts.at("F1").widths);
}

}  // namespace
}  // namespace font_test
