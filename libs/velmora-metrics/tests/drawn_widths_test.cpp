// Widths of fonts as a renderer draws them: standard faces without Widths or
// with partial ones, embedded CMaps, vertical writing, and fonts whose widths
// cannot be known.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velmora_metrics/widths.hpp>

#include "graph_fixture.hpp"

namespace metrics_test {
namespace {

using velmora_metrics::drawn_widths_of;

TEST(DrawnWidths, StandardFacesWithoutOrWithPartialWidths) {
  const pdfobj::Graph g = graph({"<< /MissingWidth 321 >>"});
  struct Case {
    const char* font;
    std::string shown;
    std::optional<double> width;  // none: the string has a code without width
  };
  const Case cases[] = {
      // No Widths: the face's metrics, through the encoding's glyph names.
      {"<< /Subtype /Type1 /BaseFont /Times-Italic /Encoding << /Differences [65 /fi /Lslash] >> >>", "AB",
       500 + 556},
      {"<< /Subtype /Type1 /BaseFont /Helvetica-Bold >>", "Hi!", 722 + 278 + 333},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding >>", "ab", 556 + 556},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding >> >>", "\xE9",
       556},
      {"<< /Subtype /Type1 /BaseFont /Helvetica >>", "\xAE", 500},  // StandardEncoding's fl
      {"<< /Subtype /TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding >>", "W", 944},
      {"<< /Subtype /TrueType /BaseFont /TimesNewRomanPS-ItalicMT >>", "f", 278},
      // The symbolic faces by the codes of their own encodings.
      {"<< /Subtype /Type1 /BaseFont /Symbol >>", "a ", 631 + 250},
      {"<< /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding /WinAnsiEncoding >>", "a", 789},
      {"<< /Subtype /Type1 /BaseFont /Symbol /Encoding << /Differences [97 /beta] >> >>", "a", std::nullopt},
      // Widths that begin after the space: the space from the face.
      {"<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 33 /Widths [333] >>", "! !", 333 + 278 + 333},
      // ... or from the descriptor's MissingWidth where it gives one.
      {"<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 33 /Widths [333] /FontDescriptor 1 0 R >>", "! ",
       333 + 321},
      // A face that is none of the standard ones: the gap stays unknown.
      {"<< /Subtype /TrueType /BaseFont /ABCDEF+Garamond /FirstChar 33 /Widths [333] >>", "! ", std::nullopt},
      {"<< /Subtype /Type1 /BaseFont /Garamond >>", "a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    auto w = drawn_widths_of(g, dict(c.font));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->width(c.shown), c.width);
    // Every code is cut, with or without a width.
    auto cut = w->cut(c.shown);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), c.shown.size());
  }
}

TEST(DrawnWidths, EmbeddedCMapCutsCodesAndFindsTheirCids) {
  pdfobj::Graph g = graph({"[<< /DW 1000 /W [1 [100 200] 300 [650]] >>]"});
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CMapName /Mixed def\n"
      "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
      "1 begincidrange <41> <42> 1 endcidrange\n"
      "1 begincidchar <8140> 300 endcidchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  g.insert({2, 0}, pdfobj::Object(pdfobj::Stream{dict("<< /Type /CMap >>"), pdfobj::SharedBytes(cmap)}));
  auto w = drawn_widths_of(g, dict("<< /Subtype /Type0 /Encoding 2 0 R /DescendantFonts 1 0 R >>"));
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->vertical);
  const std::string shown =
      "A\x81\x40"
      "B ";
  auto codes = w->codes(shown);
  ASSERT_TRUE(codes);
  ASSERT_EQ(codes->size(), 4u);
  EXPECT_EQ((*codes)[0].width, 100);
  EXPECT_EQ((*codes)[1].start, 1u);
  EXPECT_EQ((*codes)[1].end, 3u);
  EXPECT_EQ((*codes)[1].width, 650);
  EXPECT_EQ((*codes)[2].width, 200);
  // An unmapped code selects CID 0, whose width is the default.
  EXPECT_EQ((*codes)[3].width, 1000);
  EXPECT_TRUE((*codes)[3].word_space);
  // Bytes outside every code space do not cut.
  EXPECT_FALSE(w->cut("\x90"));
}

TEST(DrawnWidths, VerticalWritingTakesW2AndDw2) {
  const pdfobj::Graph g =
      graph({"[<< /W [1 [800]] /DW2 [900 -1100] /W2 [2 [-500 300 700] 5 6 -600 250 650] >>]"});
  struct Case {
    const char* encoding;
    bool vertical;
  };
  for (const Case& c : {Case{"/Identity-V", true}, Case{"/Identity-H", false}}) {
    SCOPED_TRACE(c.encoding);
    auto w = drawn_widths_of(
        g, dict(std::string("<< /Subtype /Type0 /Encoding ") + c.encoding + " /DescendantFonts 1 0 R >>"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->vertical, c.vertical);
    auto codes = w->codes(std::string("\x00\x01\x00\x02\x00\x06", 6));
    ASSERT_TRUE(codes);
    if (!c.vertical) continue;
    // CID 1 takes DW2 and half its width; 2 and 6 their own entries.
    EXPECT_EQ((*codes)[0].advance_y, -1100);
    EXPECT_EQ((*codes)[0].origin_x, 400);
    EXPECT_EQ((*codes)[0].origin_y, 900);
    EXPECT_EQ((*codes)[1].advance_y, -500);
    EXPECT_EQ((*codes)[1].origin_x, 300);
    EXPECT_EQ((*codes)[2].advance_y, -600);
    EXPECT_EQ((*codes)[2].origin_y, 650);
  }
}

}  // namespace
}  // namespace metrics_test
