// Layout and drawing of text and choice widgets.
#include <gtest/gtest.h>

#include <velmora_forms/appearance.hpp>
#include <velmora_metrics/widths.hpp>

#include "forms_fixture.hpp"

namespace velmora_forms::appearance {
namespace {

using testing::encoded;
using testing::FormSpec;
using testing::graph_of;

const velmora_metrics::GlyphWidths& helvetica() {
  static const auto widths = *velmora_metrics::standard_font_widths("Helvetica");
  return widths;
}

WidgetPlan plan(std::string text, double w, double h) {
  WidgetPlan p;
  p.text = std::move(text);
  p.width = w;
  p.height = h;
  return p;
}

std::string drawn(const WidgetPlan& p) {
  pdfobj::Graph empty;
  auto drawing = p.draw(empty, FormDefaults{});
  return drawing ? encoded(drawing->operations) : "<none>";
}

std::vector<std::string> line_texts(const Layout& layout) {
  std::vector<std::string> texts;
  for (const Line& line : layout.lines) texts.push_back(line.bytes);
  return texts;
}

// Height 27 gives the round automatic size 20: (27 − 4) / 1.15; the baseline
// centres Helvetica's glyphs, 0.931 above it to 0.225 below: (27 − 0.706 × 20) / 2.
TEST(WidgetDraw, SingleLineContentByQuadding) {
  struct Case {
    std::int64_t quadding;
    std::string x;
  };
  // "ab" is 1112 units of Helvetica: 22.24 points at size 20.
  for (const Case& c : {Case{0, "2"}, Case{1, "88.88"}, Case{2, "175.76"}, Case{5, "2"}}) {
    WidgetPlan p = plan("ab", 200, 27);
    p.quadding = c.quadding;
    EXPECT_EQ(drawn(p), "/Tx BMC\nq\n0 0 200 27 re\nW\nn\nBT\n/Helv 20 Tf\n0 g\n1 0 0 1 " + c.x +
                            " 6.44 Tm\n(ab) Tj\nET\nQ\nEMC")
        << "Q " << c.quadding;
  }
}

TEST(WidgetDraw, EmptyValueDrawsTheFrameAndAnEmptyBlockButStillNamesTheFont) {
  pdfobj::Graph empty;
  auto drawing = plan("", 100, 20).draw(empty, FormDefaults{});
  ASSERT_TRUE(drawing);
  EXPECT_EQ(encoded(drawing->operations), "/Tx BMC\nEMC");
  EXPECT_EQ(drawing->font_name, "Helv");
  EXPECT_EQ(drawing->font, FieldFont(StandardFace{"Helvetica"}));
}

TEST(WidgetDraw, FrameByBorderStyle) {
  struct Case {
    std::string style;
    double width;
    std::string expected;
  };
  const Case cases[] = {
      {"S", 1, "0 G\n1 w\n0.5 0.5 99 19 re\nS\n/Tx BMC\nEMC"},
      {"D", 1, "0 G\n1 w\n[3] 0 d\n0.5 0.5 99 19 re\nS\n/Tx BMC\nEMC"},
      {"U", 2, "0 G\n2 w\n0 1 m\n100 1 l\nS\n/Tx BMC\nEMC"},
      {"Beveled", 1, "0 G\n1 w\n0.5 0.5 99 19 re\nS\n/Tx BMC\nEMC"},
  };
  for (const Case& c : cases) {
    WidgetPlan p = plan("", 100, 20);
    p.border = Border{pdfobj::Operation("G", {pdfobj::Object(0.0F)}), c.style, {pdfobj::Object(3)}, c.width};
    EXPECT_EQ(encoded(p.frame()), c.expected) << c.style;
  }
  WidgetPlan p = plan("", 100, 20);
  p.background = pdfobj::Operation("rg", {pdfobj::Object(1.0F), pdfobj::Object(1.0F), pdfobj::Object(0.0F)});
  EXPECT_EQ(encoded(p.frame()), "1 1 0 rg\n0 0 100 20 re\nf\n/Tx BMC\nEMC");
}

TEST(WidgetDraw, BorderInsetsTheClipAndTheText) {
  WidgetPlan p = plan("ab", 200, 31);  // inner height 27 inside a border of 2
  p.border = Border{pdfobj::Operation("G", {pdfobj::Object(0.0F)}), "S", {pdfobj::Object(3)}, 2};
  EXPECT_EQ(drawn(p),
            "0 G\n2 w\n1 1 198 29 re\nS\n/Tx BMC\nq\n2 2 196 27 re\nW\nn\nBT\n/Helv 20 Tf\n0 g\n"
            "1 0 0 1 4 8.44 Tm\n(ab) Tj\nET\nQ\nEMC");
}

TEST(WidgetLayout, SingleLineTurnsLineBreaksIntoSpacesAndFitsTheWidth) {
  auto layout = plan("a\r\nb", 200, 27).lay_out(helvetica());
  ASSERT_TRUE(layout);
  EXPECT_EQ(line_texts(*layout), std::vector<std::string>{"a  b"});

  // 10 × "W" is 9440 units: the size shrinks to fit the inner width of 96.
  layout = plan(std::string(10, 'W'), 100, 27).lay_out(helvetica());
  ASSERT_TRUE(layout);
  EXPECT_NEAR(layout->size, 96.0 * 1000 / 9440, 1e-9);
  // Never below 4.
  layout = plan(std::string(200, 'W'), 100, 27).lay_out(helvetica());
  EXPECT_EQ(layout->size, 4);
  // A size given in the DA is kept.
  WidgetPlan fixed = plan("ab", 200, 27);
  fixed.da.font_size = 9;
  EXPECT_EQ(fixed.lay_out(helvetica())->size, 9);
}

// A value with accented capitals and descenders ("ÄMüller Jyq") keeps every
// glyph inside the box, from its top to its bottom, at the automatic size and
// at a size the DA gives, for short and tall fields and fonts.
TEST(WidgetLayout, GlyphsFromAscenderToDescenderFitTheBox) {
  struct Case {
    double height;
    double da_size;  // 0: automatic
    VerticalMetrics metrics;
  };
  const VerticalMetrics courier{805, -250}, tall{1100, -400};
  const Case cases[] = {{12, 0, {}},      {16, 0, {}},   {27, 0, {}},   {60, 0, {}},   {16, 8, {}},
                        {16, 0, courier}, {16, 0, tall}, {40, 0, tall}, {16, 10, tall}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.height) + " " + ::testing::PrintToString(c.da_size) + " " +
                 ::testing::PrintToString(c.metrics.ascent));
    WidgetPlan p = plan("\u00c4M\u00fcller Jyq", 300, c.height);
    p.da.font_size = c.da_size;
    auto layout = p.lay_out(helvetica(), c.metrics);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->lines.size(), 1u);
    const double y = layout->lines[0].y;
    EXPECT_LE(y + c.metrics.ascent / 1000 * layout->size, c.height + 1e-9);
    EXPECT_GE(y + c.metrics.descent / 1000 * layout->size, -1e-9);
    // Centred: as much room above the tallest glyph as below the lowest.
    EXPECT_NEAR(c.height - (y + c.metrics.ascent / 1000 * layout->size),
                y + c.metrics.descent / 1000 * layout->size, 1e-9);
  }
}

// A font of the form's DR places the text by its descriptor's heights.
TEST(WidgetDraw, FormFontPlacesTheBaselineByItsOwnHeights) {
  FormSpec spec;
  spec.objects = {
      "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding /FirstChar 97 "
      "/LastChar 98 /Widths [500 600] /FontDescriptor 7 0 R >>",
      "<< /Type /FontDescriptor /Ascent 1100 /Descent -400 >>", "<< >>"};
  spec.form = "/DR << /Font << /F1 6 0 R >> >>";
  pdfobj::Graph g = graph_of(spec);
  WidgetPlan p = plan("ab", 200, 40);
  p.da.font_name = "F1";
  p.da.font_size = 20;
  auto drawing = p.draw(g, FormDefaults::read(g));
  ASSERT_TRUE(drawing);
  // (40 − (1.1 − 0.4) × 20) / 2 = 13
  EXPECT_NE(encoded(drawing->operations).find("1 0 0 1 2 13 Tm"), std::string::npos)
      << encoded(drawing->operations);
}

TEST(WidgetLayout, CombCentresEachByteInItsCell) {
  WidgetPlan p = plan("12", 80, 27);
  p.comb = true;
  p.max_len = 4;
  EXPECT_EQ(drawn(p),
            "/Tx BMC\nq\n0 0 80 27 re\nW\nn\nBT\n/Helv 20 Tf\n0 g\n1 0 0 1 4.44 6.44 Tm\n(1) Tj\n"
            "1 0 0 1 24.44 6.44 Tm\n(2) Tj\nET\nQ\nEMC");

  // More bytes than cells: one plain line fitted to the width.
  WidgetPlan longer = plan("abcdefg", 100, 27);
  longer.comb = true;
  longer.max_len = 5;
  auto layout = longer.lay_out(helvetica());
  ASSERT_TRUE(layout);
  EXPECT_EQ(line_texts(*layout), std::vector<std::string>{"abcdefg"});
  EXPECT_EQ(layout->lines[0].x, 2);
}

TEST(WidgetLayout, MultilineWrapping) {
  struct Case {
    std::string text;
    double width;
    std::vector<std::string> lines;
  };
  // At the fixed size 10 a line holds 96 points: "a" is 5.56, "W" 9.44.
  const Case cases[] = {
      {"", 100, {""}},
      {"  abc", 100, {"abc"}},
      {"a  b", 100, {"a  b"}},
      {"one\r\ntwo\rthree\n", 100, {"one", "two", "three", ""}},
      {std::string(12, 'W'), 100, {std::string(10, 'W'), "WW"}},
      {"aaaa " + std::string(12, 'W'), 100, {"aaaa", std::string(10, 'W'), "WW"}},
      {"W", 5, {"W"}},  // a byte wider than the line stands alone
      {"WW", 5, {"W", "W"}},
  };
  for (const Case& c : cases) {
    WidgetPlan p = plan(c.text, c.width, 100);
    p.multiline = true;
    p.da.font_size = 10;
    auto layout = p.lay_out(helvetica());
    ASSERT_TRUE(layout) << c.text;
    EXPECT_EQ(line_texts(*layout), c.lines) << c.text;
  }
}

TEST(WidgetLayout, MultilineAutomaticSizeSearch) {
  // Two short lines fit at 12 in a tall box: baselines 1.15 × 12 apart from
  // h − 2 − 0.931 × 12, where the tallest glyphs of the first line reach the inset.
  WidgetPlan p = plan("a\nb", 100, 100);
  p.multiline = true;
  auto layout = p.lay_out(helvetica());
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->size, 12);
  EXPECT_NEAR(layout->lines[0].y, 100 - 2 - 0.931 * 12, 1e-9);
  EXPECT_NEAR(layout->lines[1].y, 100 - 2 - 0.931 * 12 - 1.15 * 12, 1e-9);

  // Four lines need 4 × 1.15 × s ≤ 30 − 2: the first size that fits is 6.
  p = plan("a\nb\nc\nd", 100, 30);
  p.multiline = true;
  EXPECT_EQ(p.lay_out(helvetica())->size, 6);

  // Text that fits at no size is drawn at 4, its overflow clipped.
  p = plan(std::string(40, '\n'), 100, 30);
  p.multiline = true;
  layout = p.lay_out(helvetica());
  EXPECT_EQ(layout->size, 4);
  EXPECT_EQ(layout->lines.size(), 41u);
  EXPECT_NE(drawn(p).find("0 0 100 30 re\nW\nn"), std::string::npos);
}

TEST(WidgetDraw, TextWithoutWinAnsiCodeHasNoDrawing) {
  for (std::string text : {"Ω",
                           "a\x01"
                           "b",
                           "caf\xC3\xA9 \xE2\x82\xAC"}) {
    WidgetPlan p = plan(text, 100, 20);
    pdfobj::Graph empty;
    EXPECT_EQ(p.draw(empty, FormDefaults{}).has_value(), text.starts_with("caf")) << text;
  }
  WidgetPlan multi = plan("fine\nΩ", 100, 60);
  multi.multiline = true;
  EXPECT_EQ(drawn(multi), "<none>");
}

ListRows rows_of(int n, std::vector<std::size_t> selected, std::size_t top) {
  ListRows rows;
  for (int i = 0; i < n; ++i) rows.labels.push_back("Row " + std::to_string(i));
  rows.selected = std::move(selected);
  rows.top_index = top;
  return rows;
}

TEST(WidgetDraw, ListBoxWithoutOptions) {
  WidgetPlan p = plan("", 100, 45);
  p.rows = ListRows{};
  EXPECT_EQ(drawn(p), "/Tx BMC\nq\n0 0 100 45 re\nW\nn\nQ\nEMC");
}

TEST(WidgetDraw, ListBoxScrollsTheFirstSelectedRowIntoView) {
  struct Case {
    std::vector<std::size_t> selected;
    std::size_t top;
    std::vector<std::string> shown;
  };
  // Rows of 13.8 points: three fit in 45.
  const Case cases[] = {
      {{7}, 0, {"Row 5", "Row 6", "Row 7"}},
      {{}, 4, {"Row 4", "Row 5", "Row 6"}},
      {{1, 8}, 4, {"Row 1", "Row 2", "Row 3"}},
      {{}, 99, {"Row 9"}},
  };
  for (const Case& c : cases) {
    WidgetPlan p = plan("", 100, 45);
    p.rows = rows_of(10, c.selected, c.top);
    std::string content = drawn(p);
    std::vector<std::string> shown;
    for (std::size_t at = content.find("(Row "); at != std::string::npos; at = content.find("(Row ", at + 1))
      shown.push_back(content.substr(at + 1, 5));
    EXPECT_EQ(shown, c.shown) << content;
  }
}

TEST(WidgetDraw, ListBoxSelectedRowContent) {
  WidgetPlan p = plan("", 100, 30);
  p.rows = rows_of(2, {1}, 0);
  // Row 0 at yb = 30 − 13.8, row 1 below it on the selection fill, white text.
  EXPECT_EQ(drawn(p),
            "/Tx BMC\nq\n0 0 100 30 re\nW\nn\n"
            "BT\n/Helv 12 Tf\n0 g\n1 0 0 1 2 20.034 Tm\n(Row 0) Tj\nET\n"
            "0 0.2 0.44313726 rg\n0 2.4 100 13.8 re\nf\n"
            "BT\n/Helv 12 Tf\n1 g\n1 0 0 1 2 6.234 Tm\n(Row 1) Tj\nET\nQ\nEMC");
}

TEST(WidgetDraw, ListBoxRowWithALineFeedLeavesTheWholeListUndrawn) {
  WidgetPlan p = plan("", 100, 45);
  p.rows = rows_of(3, {}, 0);
  p.rows->labels[2] = "two\nlines";
  EXPECT_EQ(drawn(p), "<none>");
}

// Fonts of the form's DR under the DA's resource name.
struct FontCase {
  std::string name;
  std::string font_body;  // object 6
  std::string extra;      // objects from 7
  bool existing;          // the DR object is used unchanged
  std::string standard;   // else this face
};

TEST(WidgetDraw, FontChoice) {
  const FontCase cases[] = {
      {"missing", "null", "", false, "Helvetica"},
      {"subset",
       "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /Encoding /WinAnsiEncoding "
       "/FirstChar 97 /LastChar 98 /Widths [500 600] >>",
       "", false, "Helvetica"},
      {"truetype",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding /FirstChar 97 "
       "/LastChar 98 /Widths [500 600] >>",
       "", true, ""},
      {"embedded", "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FontDescriptor 7 0 R >>",
       "<< /Type /FontDescriptor /FontFile 8 0 R >>", false, "Helvetica"},
      {"standard", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>", "", false, "Times-Bold"},
      {"other", "<< /Type /Font /Subtype /Type1 /BaseFont /Garamond >>", "", false, "Helvetica"},
      {"not a dictionary", "42", "", false, "Helvetica"},
  };
  for (const FontCase& c : cases) {
    FormSpec spec;
    spec.objects = {c.font_body};
    if (!c.extra.empty()) spec.objects.push_back(c.extra);
    spec.objects.push_back("<< >>");
    spec.form = "/DR << /Font << /F1 6 0 R >> >>";
    pdfobj::Graph g = graph_of(spec);
    WidgetPlan p = plan("ab", 200, 27);
    p.da.font_name = "F1";
    auto drawing = p.draw(g, FormDefaults::read(g));
    ASSERT_TRUE(drawing) << c.name;
    EXPECT_EQ(drawing->font_name, "F1") << c.name;
    if (c.existing) {
      EXPECT_EQ(drawing->font, FieldFont(ExistingFont{pdfobj::Object(pdfobj::ObjectId{6, 0})})) << c.name;
      // Measured with its own widths: 1100 units at size 20 is 22 points, centred.
      p.quadding = 1;
      EXPECT_NE(encoded(p.draw(g, FormDefaults::read(g))->operations).find("1 0 0 1 89 6.44 Tm"),
                std::string::npos);
    } else {
      EXPECT_EQ(drawing->font, FieldFont(StandardFace{c.standard})) << c.name;
    }
  }
}

TEST(WidgetDraw, DrFontWhoseWidthsStopShortGivesNoDrawing) {
  FormSpec spec;
  spec.objects = {
      "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding /FirstChar 97 "
      "/LastChar 97 /Widths [500] >>"};
  spec.form = "/DR << /Font << /F1 6 0 R >> >>";
  pdfobj::Graph g = graph_of(spec);
  WidgetPlan p = plan("ab", 200, 27);
  p.da.font_name = "F1";
  EXPECT_FALSE(p.draw(g, FormDefaults::read(g)));
  p.text = "aa";
  EXPECT_TRUE(p.draw(g, FormDefaults::read(g)));
}

}  // namespace
}  // namespace velmora_forms::appearance
