/*
 * Stamps page labels into small generated PDFs and checks what other PDF programs then find there.
 * Many tests go through stamp(), which loads the bytes, adds the labels, saves incrementally and
 * has the words and their boxes read back; label_box() then drops the fixture's own word so that
 * the label remains. The others call the numbering functions directly and look at a label string,
 * an error text, the page's content and resources, or pixels drawn by PDFium. Word boxes are in
 * points from the top left of the shown page, with y growing downwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <pdfobj/content.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_numbering/numbering.hpp>
#include <velmora_testing/pdfium_reader.hpp>
#include <velmora_testing/testing.hpp>

namespace {

using velmora_numbering::Anchor;
using velmora_numbering::LabelStyle;
using velmora_numbering::Numbering;
using velmora_testing::BoxedPage;
using velmora_testing::BoxedWord;
using velmora_testing::PageSpec;

// A failed step fills in the error alone and leaves the page list empty, so a test must assert on
// the error before it indexes into the pages.
struct Stamped {
  std::string error;  // empty on success
  std::string pdf;
  std::vector<BoxedPage> pages;
  std::string qpdf;
};

// Numbers the listed pages of `pdf`, saves the update and reads it back with poppler.
Stamped stamp(const std::string& pdf, std::vector<std::uint32_t> pages, const Numbering& numbering,
              const LabelStyle& style) {
  Stamped out;
  auto doc = velmora_doc::Document::from_bytes(pdf);
  if (!doc) return {doc.error().message()};
  auto stamped = velmora_numbering::add_numbering(*doc, pages, numbering, style);
  if (!stamped) return {stamped.error().message()};
  // The count covers list entries, not distinct pages: {2, 0, 2} must answer 3. EXPECT is used
  // because ASSERT needs a function that returns void.
  EXPECT_EQ(*stamped, pages.size());
  auto saved = doc->save_incremental();
  if (!saved) return {saved.error().message()};
  out.pdf = std::string(saved->view());
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "out.pdf", out.pdf);
  out.qpdf = velmora_testing::qpdf_check(dir / "out.pdf");
  out.pages = velmora_testing::pdftotext_words(dir / "out.pdf");
  return out;
}

// The words of a page joined by blanks, in poppler's order.
std::string text_of(const BoxedPage& page) {
  std::string out;
  for (const auto& w : page.words) out += (out.empty() ? "" : " ") + w.text;
  return out;
}

// The box around every word of the page that is not part of the fixture's own text.
BoxedWord label_box(const BoxedPage& page, const std::string& fixture_word = "Body") {
  // The box starts inside out, so the first word counted sets all four edges. With no label on the
  // page it stays that way and the text stays empty, so check the text before trusting the edges.
  BoxedWord box{"", 1e9, 1e9, -1e9, -1e9};
  for (const auto& w : page.words) {
    if (w.text == fixture_word) continue;
    // A label with a blank in it comes back as several words; "Page" and "1" are joined to "Page
    // 1" again here.
    box.text += (box.text.empty() ? "" : " ") + w.text;
    box.x_min = std::min(box.x_min, w.x_min);
    box.y_min = std::min(box.y_min, w.y_min);
    box.x_max = std::max(box.x_max, w.x_max);
    box.y_max = std::max(box.y_max, w.y_max);
  }
  return box;
}

// Each page is 612 by 792 points with the single word "Body" near its middle, which label_box()
// skips by default. The extra text goes to every page alike and can carry entries such as "/Rotate
// 90".
std::string pages_pdf(int n, std::string extra = {}) {
  std::vector<PageSpec> specs(n, PageSpec{612, 792, "BT /F1 12 Tf 280 400 Td (Body) Tj ET", extra});
  return velmora_testing::make_simple_pdf(specs);
}

LabelStyle style_at(Anchor anchor, float margin = 24) {
  LabelStyle s;
  s.size = 10;
  s.margin = margin;
  s.anchor = anchor;
  return s;
}

// The braces of a Numbering hold the prefix, the suffix, the first number and the least number of
// digits, in that order.
TEST(Numbering, LabelsPageOneToThreeAtTheChosenCorner) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext", "qpdf"}));
  Stamped out = stamp(pages_pdf(3), {0, 1, 2}, {"Page ", "", 1, 0}, style_at(Anchor::BottomRight));
  ASSERT_EQ(out.error, "");
  EXPECT_EQ(out.qpdf, "");
  ASSERT_EQ(out.pages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const BoxedWord label = label_box(out.pages[i]);
    EXPECT_EQ(label.text, "Page " + std::to_string(i + 1));
    // Bottom right: the baseline on the margin line, the end near the right margin.
    EXPECT_GT(label.x_min, 612 - 24 - 60);
    EXPECT_LT(label.x_max, 612 - 24 + 4);
    // The bottom margin line is at 792 - 24 = 768 from the top, so the lower edge of the box has
    // to fall between 764 and 772.
    EXPECT_GT(label.y_max, 792 - 24 - 4);
    EXPECT_LT(label.y_max, 792 - 24 + 4);
  }
}

// With a margin of 20 and a digit some 5 points wide, a left label has its centre near 23 points,
// or 0.037 of the width, which is within 0.03 of the expected 0.05.
TEST(Numbering, EachAnchorPutsTheLabelInItsPartOfThePage) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext"}));
  struct Case {
    Anchor anchor;
    double x_centre, y_centre;  // expected centre of the label, as a share of the shown page
  };
  const Case cases[] = {{Anchor::TopLeft, 0.05, 0.03},    {Anchor::TopCenter, 0.5, 0.03},
                        {Anchor::TopRight, 0.95, 0.03},   {Anchor::Center, 0.5, 0.5},
                        {Anchor::BottomLeft, 0.05, 0.97}, {Anchor::BottomCenter, 0.5, 0.97},
                        {Anchor::BottomRight, 0.95, 0.97}};
  for (const Case& c : cases) {
    Stamped out = stamp(pages_pdf(1), {0}, {"", "", 7, 0}, style_at(c.anchor, 20));
    ASSERT_EQ(out.error, "");
    ASSERT_EQ(out.pages.size(), 1u);
    const BoxedWord label = label_box(out.pages[0]);
    ASSERT_EQ(label.text, "7") << static_cast<int>(c.anchor);
    // The tolerances come to about 18 points across and 16 points down, enough for font metrics
    // but far too little to confuse two anchors.
    EXPECT_NEAR((label.x_min + label.x_max) / 2 / 612, c.x_centre, 0.03) << static_cast<int>(c.anchor);
    EXPECT_NEAR((label.y_min + label.y_max) / 2 / 792, c.y_centre, 0.02) << static_cast<int>(c.anchor);
  }
}

// Half opacity shows a black label half dark on white, drawn by PDFium.
TEST(Numbering, TheLabelIsDrawnAtItsOpacity) {
  auto doc =
      velmora_doc::Document::from_bytes(velmora_testing::make_simple_pdf({PageSpec{200, 200, "", ""}}));
  ASSERT_TRUE(doc);
  LabelStyle style = style_at(Anchor::Center);
  // A large bold digit has strokes several pixels thick, so some pixels are covered completely.
  // Thin strokes would give only blended edge pixels, lighter than the opacity alone makes them.
  style.size = 96;
  style.font = velmora_numbering::StampFont::HelveticaBold;
  style.opacity = 0.5f;
  std::vector<std::uint32_t> pages = {0};
  ASSERT_TRUE(velmora_numbering::add_numbering(*doc, pages, {"", "", 8, 0}, style));
  auto saved = doc->save_incremental();
  ASSERT_TRUE(saved);
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  ASSERT_TRUE(pdfium.ok()) << pdfium.problem();
  auto page = pdfium.render_grey(saved->view(), 0, 200);
  ASSERT_TRUE(page);
  // The page has no content of its own, so the darkest pixel belongs to the label. Black at 0.5
  // over white 255 gives about 128; an opaque label would come near 0 and a missing one would
  // leave 255.
  const std::uint8_t darkest = *std::min_element(page->pixels.begin(), page->pixels.end());
  EXPECT_NEAR(darkest, 128, 16);
}

TEST(Numbering, BatesLabelsArePaddedButNeverCut) {
  // The number printed is the second argument as it stands; the first number held in the Numbering
  // is not added to it. Here 42 is filled up to six digits, while 123 below keeps its three digits
  // although two were asked for.
  EXPECT_EQ(velmora_numbering::label_text({"ABC", "", 42, 6}, 42), "ABC000042");
  EXPECT_EQ(velmora_numbering::label_text({"", "", 1, 2}, 123), "123");
  EXPECT_EQ(velmora_numbering::label_text({"p", " of 9", 1, 20}, 5), "p00000000000000000005 of 9");
  EXPECT_EQ(velmora_numbering::label_text({"", "", 0, 0}, UINT64_MAX), "18446744073709551615");

  ASSERT_TRUE(velmora_testing::installed({"pdftotext"}));
  // The same format through a whole stamping run: the first page gets 42 and the next one 43, both
  // padded.
  Stamped out = stamp(pages_pdf(2), {0, 1}, {"ABC", "", 42, 6}, style_at(Anchor::BottomRight));
  ASSERT_EQ(out.error, "");
  EXPECT_EQ(label_box(out.pages[0]).text, "ABC000042");
  EXPECT_EQ(label_box(out.pages[1]).text, "ABC000043");
}

TEST(Numbering, PagesTakeNumbersInListOrderAndRepeatsStampTwice) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext"}));
  // Numbers follow the position in the list, not the page index: page 2 gets 1, page 0 gets 2,
  // page 2 gets 3 as well, and page 1 is left without a label.
  Stamped out = stamp(pages_pdf(3), {2, 0, 2}, {"", "", 1, 0}, style_at(Anchor::BottomCenter));
  ASSERT_EQ(out.error, "");
  EXPECT_EQ(label_box(out.pages[0]).text, "2");
  EXPECT_EQ(label_box(out.pages[1]).text, "");
  // Both labels of this page sit at the same anchor and overlap, so the way they are split into
  // words is not predictable. Looking for each digit on its own avoids depending on it.
  const std::string third = text_of(out.pages[2]);
  EXPECT_NE(third.find('1'), std::string::npos) << third;
  EXPECT_NE(third.find('3'), std::string::npos) << third;
}

TEST(Numbering, NumbersHoldAtTheLargestValue) {
  // The second page would need a number one above the largest 64-bit value. It has to repeat the
  // largest value instead of wrapping round to 0.
  Numbering n{"", "", UINT64_MAX, 0};
  auto doc = velmora_doc::Document::from_bytes(pages_pdf(2));
  ASSERT_TRUE(doc);
  std::vector<std::uint32_t> pages = {0, 1};
  ASSERT_TRUE(velmora_numbering::add_numbering(*doc, pages, n, style_at(Anchor::BottomCenter)));
  for (std::uint32_t p : pages) {
    auto content = doc->page_content_bytes(p);
    ASSERT_TRUE(content);
    // The parentheses are those of the PDF string in the content stream, so the match covers the
    // complete label and not a part of a longer one.
    EXPECT_NE(std::string(content->begin(), content->end()).find("(18446744073709551615)"),
              std::string::npos);
  }
}

TEST(Numbering, CharactersOutsideTheStandardFontsAreRefusedByName) {
  struct Case {
    std::string prefix;
    std::string shown;
  };
  // The message quotes just the refused characters, in their order and with repeats: "Seite " is
  // left out here, and in the next case A and B are dropped, the tab is shown as \t and the
  // ideograph appears twice.
  const Case cases[] = {{"Seite \xE4\xB8\xAD-", "\"\xE4\xB8\xAD\""},
                        {"A\tB\xE4\xB8\xAD\xE4\xB8\xAD", "\"\\t\xE4\xB8\xAD\xE4\xB8\xAD\""}};
  for (const Case& c : cases) {
    auto doc = velmora_doc::Document::from_bytes(pages_pdf(1));
    ASSERT_TRUE(doc);
    std::vector<std::uint32_t> pages = {0};
    auto r =
        velmora_numbering::add_numbering(*doc, pages, {c.prefix, "", 1, 0}, style_at(Anchor::BottomCenter));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "stamp text contains characters this font can't draw (" + c.shown +
                                       "). Stamps use the PDF standard fonts, which cover Latin-1 only.");
  }
}

TEST(Numbering, LatinAccentsEuroAndDashAreDrawn) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext"}));
  // The euro sign and the long dash are not in Latin-1 itself, though Windows-1252 has them. They
  // must be accepted all the same and read back as the same UTF-8.
  const std::string prefix = "Caf\xC3\xA9\xE2\x82\xAC\xE2\x80\x94";  // Café€—
  Stamped out = stamp(pages_pdf(1), {0}, {prefix, "", 1, 0}, style_at(Anchor::TopLeft));
  ASSERT_EQ(out.error, "");
  EXPECT_EQ(label_box(out.pages[0]).text, prefix + "1");
}

TEST(Numbering, EmptyListAndPagesPastTheEndFail) {
  auto doc = velmora_doc::Document::from_bytes(pages_pdf(2));
  ASSERT_TRUE(doc);
  // An empty list is an error, not a successful run that stamps nothing.
  auto none = velmora_numbering::add_numbering(*doc, {}, {"", "", 1, 0}, style_at(Anchor::BottomCenter));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no pages selected to stamp");
  // Indices count from 0, so a document of two pages ends at 1. One bad entry fails the call even
  // though page 0 in front of it is valid.
  std::vector<std::uint32_t> pages = {0, 2};
  auto past = velmora_numbering::add_numbering(*doc, pages, {"", "", 1, 0}, style_at(Anchor::BottomCenter));
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(), "page index 2 out of range (document has 2 pages)");
}

TEST(Numbering, StampingTwiceKeepsBothUnderTheirOwnGraphicsStates) {
  auto doc = velmora_doc::Document::from_bytes(pages_pdf(1));
  ASSERT_TRUE(doc);
  std::vector<std::uint32_t> pages = {0};
  ASSERT_TRUE(velmora_numbering::add_numbering(*doc, pages, {"A", "", 1, 0}, style_at(Anchor::TopLeft)));
  ASSERT_TRUE(velmora_numbering::add_numbering(*doc, pages, {"B", "", 1, 0}, style_at(Anchor::TopRight)));
  auto resources = doc->page_resources(0);
  ASSERT_TRUE(resources);
  const auto* gs = resources->get_dict("ExtGState");
  ASSERT_NE(gs, nullptr);
  // The second stamp has to take a new name. If it took over the first one, the earlier label
  // would be drawn with the settings of the later.
  EXPECT_TRUE(gs->contains("VLMNumGS"));
  EXPECT_TRUE(gs->contains("VLMNumGS1"));
  auto content = doc->page_content_bytes(0);
  ASSERT_TRUE(content);
  const std::string text(content->begin(), content->end());
  EXPECT_NE(text.find("(A1) Tj"), std::string::npos);
  EXPECT_NE(text.find("(B1) Tj"), std::string::npos);
  // Registering the second state is not enough; the content must also select it by its new name.
  EXPECT_NE(text.find("/VLMNumGS1 gs"), std::string::npos);
}

TEST(Numbering, ALabelTooWideForThePageShrinksToFitBetweenTheMargins) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext"}));
  const std::string pdf = velmora_testing::make_simple_pdf({PageSpec{200, 200, "", ""}});
  const std::string prefix = "A very long page label that cannot fit ";
  LabelStyle style = style_at(Anchor::BottomCenter, 10);
  // At 40 points the 40 characters of this label need far more than the 180 points between the
  // margins.
  style.size = 40;
  Stamped out = stamp(pdf, {0}, {prefix, "", 1, 0}, style);
  ASSERT_EQ(out.error, "");
  const BoxedWord label = label_box(out.pages[0]);
  EXPECT_EQ(label.text, "A very long page label that cannot fit 1");
  // Only the page edges are tested here, since real glyph widths differ somewhat from the
  // estimate.
  EXPECT_GT(label.x_min, 0);
  EXPECT_LT(label.x_max, 200);

  // The estimate of the drawn size is exactly the room between the margins.
  const float limit = 200 - 2 * 10;
  const std::string label_text = prefix + "1";
  // The estimate grows in proportion to the size, so one division finds the fitting size. A label
  // estimated at 720 points would go from size 40 to 40 * 180 / 720 = 10.
  const float fitted = 40 * limit / velmora_numbering::estimated_text_width(label_text, style.font, 40);
  EXPECT_NEAR(velmora_numbering::estimated_text_width(label_text, style.font, fitted), limit, 0.01);
}

TEST(Numbering, WidthEstimateFollowsTheCharacterWeights) {
  using velmora_numbering::StampFont;
  // Courier gives each character 0.6 of the size: 3 * 0.6 * 10 = 18.
  EXPECT_FLOAT_EQ(velmora_numbering::estimated_text_width("abc", StampFont::Courier, 10), 18);
  EXPECT_FLOAT_EQ(velmora_numbering::estimated_text_width("Mi1", StampFont::Helvetica, 10),
                  (0.85f + 0.28f + 0.556f) * 10);
  // The accented capital is two bytes but counts as one character with the weight of a capital.
  // Times then scales the sum by 0.92: 1.2 * 0.92 * 10 = 11.04.
  EXPECT_FLOAT_EQ(velmora_numbering::estimated_text_width("\xC3\x89x", StampFont::TimesRoman, 10),
                  (0.68f + 0.52f) * 0.92f * 10);  // Éx
}

// The label stays inside what the reader sees and reads upright there.
TEST(Numbering, CroppedAndRotatedPagesShowTheLabelInsideTheVisibleArea) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext", "qpdf"}));
  // The shown size is that of the page after cropping and turning, which is the frame the word
  // boxes are compared in.
  struct Case {
    std::string extra;
    double shown_width, shown_height;
  };
  // The crop box leaves 400 - 100 = 300 by 550 - 150 = 400 points. In the last case 500 by 700 is
  // turned on its side and shown as 700 by 500.
  const Case cases[] = {{"/CropBox [100 150 400 550]", 300, 400},
                        {"/Rotate 90", 792, 612},
                        {"/Rotate 180", 612, 792},
                        {"/Rotate 270 /CropBox [50 60 550 760]", 700, 500}};
  for (const Case& c : cases) {
    Stamped out = stamp(pages_pdf(1, c.extra), {0}, {"Bates-", "", 1, 4}, style_at(Anchor::BottomRight, 20));
    ASSERT_EQ(out.error, "") << c.extra;
    EXPECT_EQ(out.qpdf, "") << c.extra;
    ASSERT_EQ(out.pages.size(), 1u);
    const BoxedWord label = label_box(out.pages[0]);
    ASSERT_EQ(label.text, "Bates-0001") << c.extra;
    // Upright: one horizontal word, wider than high, in the bottom-right corner.
    EXPECT_GT(label.x_max - label.x_min, 2 * (label.y_max - label.y_min)) << c.extra;
    EXPECT_LT(label.x_max, c.shown_width - 20 + 4) << c.extra;
    EXPECT_GT(label.x_min, c.shown_width / 2) << c.extra;
    // For the first case the lower edge must be within 4 points of 400 - 20 = 380.
    EXPECT_NEAR(label.y_max, c.shown_height - 20, 4) << c.extra;
  }
}

}  // namespace
