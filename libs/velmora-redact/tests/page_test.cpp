// Page redaction checked on the saved file by independent readers.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include <velmora_images/images.hpp>
#include <velmora_redact/page.hpp>
#include <velmora_testing/testing.hpp>

#include "page_fixture.hpp"

namespace redact_test {
namespace {

using velmora_redact::Rect;
using velmora_testing::PdfBuilder;
using velmora_testing::TempDir;

const Word* find_word(const std::vector<Word>& words, std::string_view text) {
  auto it = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == text; });
  return it == words.end() ? nullptr : &*it;
}

std::string raw(std::size_t n, std::string_view pattern) {
  std::string out;
  while (out.size() < n) out += pattern;
  out.resize(n);
  return out;
}

TEST(RedactPage, TextUnderTheAreaLeavesTheFileAndTheRestOfTheLineStays) {
  const std::string pdf =
      velmora_testing::make_simple_pdf({{.content = "BT /F1 24 Tf 72 700 Td (John Smith) Tj ET"}});
  TempDir dir;
  const auto before = words(dir, pdf);
  const Word* smith_before = find_word(before, "Smith");
  ASSERT_TRUE(smith_before);
  Document doc = load(pdf);
  // Corners in any order: the area is the same.
  redact(doc, 0, {125, 730, 70, 690});
  const std::string out = save(doc);
  EXPECT_TRUE(readable(dir, out));
  const auto after = words(dir, out);
  EXPECT_FALSE(find_word(after, "John"));
  const Word* smith = find_word(after, "Smith");
  ASSERT_TRUE(smith);
  EXPECT_NEAR(smith->x_min, smith_before->x_min, 0.01);
  EXPECT_NEAR(smith->y_min, smith_before->y_min, 0.01);
  EXPECT_EQ(velmora_testing::pdftotext(dir / "words.pdf").find("John"), std::string::npos);
  EXPECT_EQ(decompressed(dir, out).find("John"), std::string::npos);
}

// A red path under the area, a blue one beside it, and a green 100 × 50 image
// over x 100..300, y 400..500 whose left half lies under the area.
std::string drawing_pdf() {
  OnePage page(
      "/XObject << /Im0 5 0 R >>",
      "1 0 0 rg 100 100 200 100 re f 0 0 1 rg 400 100 100 100 re f q 200 0 0 100 100 400 cm /Im0 Do Q");
  page.b.add_stream(
      "/Type /XObject /Subtype /Image /Width 100 /Height 50 /ColorSpace /DeviceRGB /BitsPerComponent 8",
      raw(100 * 50 * 3, std::string("\x00\xc0\x00", 3)), true);
  return page.b.build();
}

const Rect kLeftArea{90, 90, 200, 510};

TEST(RedactPage, DrawingsAndPixelsUnderTheAreaAreGoneFromTheRender) {
  Document doc = load(drawing_pdf());
  redact(doc, 0, kLeftArea);
  strip_fill_box(doc, 0);
  const std::string out = save(doc);
  TempDir dir;
  EXPECT_TRUE(readable(dir, out));
  const Render r = render(out, 0, 612);
  using C = std::array<int, 3>;
  EXPECT_EQ(r.at_point(150, 450, 792), (C{255, 255, 255}));  // cleared pixels
  EXPECT_EQ(r.at_point(250, 450, 792), (C{0, 192, 0}));      // the uncovered half of the image
  EXPECT_EQ(r.at_point(250, 150, 792), (C{255, 255, 255}));  // the red path went as a whole
  EXPECT_EQ(r.at_point(450, 150, 792), (C{0, 0, 255}));      // the blue one stays
}

// A later area that meets the box of an earlier redaction takes that box away
// with the rest of what lies under it; what of the box lies outside the area
// is painted again, so the page shows no hole where a black box stood. Areas
// redacted together, and one after another, alike.
TEST(RedactPage, AnAreaOverAnEarlierBoxKeepsWhatOfItLiesOutside) {
  const std::string pdf =
      velmora_testing::make_simple_pdf({{.content = "BT /F1 24 Tf 72 700 Td (John Smith) Tj ET"},
                                        {.content = "BT /F1 24 Tf 72 700 Td (Jane) Tj ET"}});
  const velmora_redact::page::PageRect areas[] = {
      {0, {70, 690, 130, 730}}, {1, {70, 690, 200, 730}}, {0, {120, 720, 300, 760}}};
  using C = std::array<int, 3>;
  const C black{0, 0, 0}, white{255, 255, 255};
  TempDir dir;
  {
    Document doc = load(pdf);
    auto removed = velmora_redact::page::redact_areas(doc, areas, {0, 0, 0});
    ASSERT_TRUE(removed) << removed.error().message();
    const std::string out = save(doc);
    EXPECT_TRUE(readable(dir, out));
    EXPECT_FALSE(find_word(words(dir, out), "John"));
    const Render r = render(out, 0, 612);
    EXPECT_EQ(r.at_point(80, 700, 792), black);   // under the first area alone
    EXPECT_EQ(r.at_point(250, 750, 792), black);  // under the second alone
    EXPECT_EQ(r.at_point(400, 700, 792), white);
    EXPECT_EQ(render(out, 1, 612).at_point(80, 700, 792), black);
  }
  // One redaction after another, the second in white: where the two meet the
  // later box shows, and the rest of the earlier one stays, twice over.
  Document doc = load(pdf);
  ASSERT_TRUE(velmora_redact::page::redact_page(doc, 0, areas[0].rect, {0, 0, 0}));
  ASSERT_TRUE(velmora_redact::page::redact_page(doc, 0, areas[2].rect, {1, 1, 1}));
  ASSERT_TRUE(velmora_redact::page::redact_page(doc, 0, {60, 710, 90, 712}, {1, 1, 1}));
  const std::string out = save(doc);
  EXPECT_TRUE(readable(dir, out));
  const Render r = render(out, 0, 612);
  EXPECT_EQ(r.at_point(100, 700, 792), black);
  EXPECT_EQ(r.at_point(80, 695, 792), black);
  EXPECT_EQ(r.at_point(95, 725, 792), black);   // the strip of the first left of the second
  EXPECT_EQ(r.at_point(125, 725, 792), white);  // under both
  EXPECT_EQ(r.at_point(80, 711, 792), white);   // under the third
  EXPECT_EQ(r.at_point(80, 715, 792), black);
}

TEST(RedactPage, AHalfCoveredImageKeepsItsOtherHalf) {
  Document doc = load(drawing_pdf());
  redact(doc, 0, kLeftArea);
  const std::string out = save(doc);
  TempDir dir;
  EXPECT_TRUE(readable(dir, out));
  EXPECT_EQ(image_list(dir, out).size(), 1u);
  const Picture p = first_image(dir, out);
  ASSERT_EQ(p.width, 100);
  EXPECT_EQ(p.at(10, 25), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(p.at(49, 25), (std::array<int, 3>{255, 255, 255}));  // x 200 is the edge of column 49
  EXPECT_EQ(p.at(50, 25), (std::array<int, 3>{0, 192, 0}));
  EXPECT_EQ(p.at(90, 25), (std::array<int, 3>{0, 192, 0}));
  // The page that drew it is redacted; its Contents and the old image are gone.
  EXPECT_EQ(decompressed(dir, out).find(raw(300, std::string("\x00\xc0\x00", 3))), std::string::npos);
}

TEST(RedactPage, ARemovedOrUnrewritableImageLeavesTheFile) {
  const std::string secret = raw(64 * 64, "SECRETPIXELS");
  struct Case {
    const char* what;
    const char* dict;
    Rect area;
  };
  const Case cases[] = {
      {"wholly covered", "/ColorSpace /DeviceGray /BitsPerComponent 8", {0, 0, 612, 792}},
      {"partly covered stencil mask", "/ImageMask true /BitsPerComponent 1", {0, 0, 150, 792}},
      {"partly covered, 4 bits a sample", "/ColorSpace /DeviceGray /BitsPerComponent 4", {0, 0, 150, 792}},
  };
  for (const Case& c : cases) {
    OnePage page("/XObject << /Im0 5 0 R >>", "q 200 0 0 200 100 400 cm /Im0 Do Q");
    page.b.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width 64 /Height 64 {}", c.dict), secret);
    Document doc = load(page.b.build());
    redact(doc, 0, c.area);
    const std::string out = save(doc);
    TempDir dir;
    EXPECT_TRUE(readable(dir, out)) << c.what;
    EXPECT_TRUE(image_list(dir, out).empty()) << c.what;
    EXPECT_EQ(out.find("SECRETPIXELS"), std::string::npos) << c.what;
    EXPECT_EQ(decompressed(dir, out).find("SECRETPIXELS"), std::string::npos) << c.what;
  }
}

TEST(RedactPage, AFormSharedByTwoPagesIsRedactedOnOnePageOnly) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources 5 0 R /MediaBox [0 0 612 792] >>");
  b.add("<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
  b.add("<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
  b.add("<< /XObject << /Fm0 7 0 R >> >>");
  b.add_stream("", "q 1 0 0 1 100 600 cm /Fm0 Do Q");
  b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 300 100] /Resources << /Font << /F1 8 0 R >> >>",
               "BT /F1 12 Tf 10 10 Td (Secret) Tj ET BT /F1 12 Tf 10 60 Td (Public) Tj ET", true);
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.set_root(1);
  Document doc = load(b.build());
  redact(doc, 0, {100, 600, 200, 630});
  const std::string out = save(doc);
  TempDir dir;
  EXPECT_TRUE(readable(dir, out));
  const auto first = words(dir, out, 1);
  EXPECT_FALSE(find_word(first, "Secret"));
  EXPECT_TRUE(find_word(first, "Public"));
  const auto second = words(dir, out, 2);
  EXPECT_TRUE(find_word(second, "Secret"));
  EXPECT_TRUE(find_word(second, "Public"));
}

TEST(RedactPage, AFilledFieldAndAnnotationsOverTheAreaLeaveNoTrace) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 9 0 R] >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Annots [5 0 R << /Type /Annot /Subtype /FreeText /Rect [100 640 300 660] /Contents (DirectSecret) "
      "/DA (/Helv 12 Tf 0 g) >> 7 0 R 8 0 R 10 0 R 11 0 R] >>");
  b.add_stream("", "");
  // 5: a filled text field merged with its widget; 6 its appearance.
  b.add(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Confidential123) /Rect [100 700 300 720] "
      "/AP << /N 6 0 R >> >>");
  b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20]", "BT 2 5 Td (Confidential123) Tj ET");
  // 7: a note under the area with its pop-up 8 placed elsewhere.
  b.add("<< /Type /Annot /Subtype /Text /Rect [150 680 170 690] /Contents (NoteSecret) /Popup 8 0 R >>");
  b.add("<< /Type /Annot /Subtype /Popup /Rect [400 400 500 500] /Parent 7 0 R >>");
  // 9: a field whose one widget 10 lies outside the area.
  b.add("<< /FT /Tx /T (kept) /V (KeptValue) /Kids [10 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [100 100 300 120] >>");
  // 11: a reply to the note, placed elsewhere.
  b.add("<< /Type /Annot /Subtype /Text /Rect [400 300 420 310] /Contents (ReplySecret) /IRT 7 0 R >>");
  b.set_root(1);
  Document doc = load(b.build());
  redact(doc, 0, {90, 630, 310, 730});
  const std::string out = save(doc);
  TempDir dir;
  EXPECT_TRUE(readable(dir, out));
  const std::string all = decompressed(dir, out);
  for (const char* secret : {"Confidential123", "DirectSecret", "NoteSecret", "ReplySecret"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  EXPECT_NE(all.find("KeptValue"), std::string::npos);
}

TEST(RedactPage, APaletteImageKeepsItsPaletteAndUncoveredHalf) {
  OnePage page("/XObject << /Im0 5 0 R >>", "q 200 0 0 100 100 400 cm /Im0 Do Q");
  // Red, white, black, blue; every pixel red; 2 bits a pixel.
  page.b.add_stream(
      "/Type /XObject /Subtype /Image /Width 8 /Height 2 /BitsPerComponent 2 "
      "/ColorSpace [/Indexed /DeviceRGB 3 <FF0000 FFFFFF 000000 0000FF>]",
      std::string(4, '\0'));
  Document doc = load(page.b.build());
  redact(doc, 0, {0, 0, 200, 792});
  const std::string out = save(doc);
  TempDir dir;
  EXPECT_TRUE(readable(dir, out));
  EXPECT_NE(out.find("/Indexed"), std::string::npos);
  const Picture p = first_image(dir, out);
  ASSERT_EQ(p.width, 8);
  EXPECT_EQ(p.at(1, 1), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(p.at(6, 1), (std::array<int, 3>{255, 0, 0}));
}

// The new image that page 0 draws as Im0, and its decoded samples.
std::pair<pdfobj::Dictionary, std::vector<std::uint8_t>> drawn_image(Document& doc,
                                                                     std::string_view name = "Im0") {
  auto resources = doc.page_resources(0);
  const auto* xobjects = resources ? doc.resolve(*resources->get("XObject")).if_dict() : nullptr;
  if (!xobjects || !xobjects->get_ref(name)) throw std::runtime_error("no such image");
  const auto id = *xobjects->get_ref(name);
  return {**doc.dictionary_or_stream_dict(id), *doc.decoded_stream(id)};
}

TEST(RedactPage, CmykAndSoftMasksAreClearedToNoInkAndTransparent) {
  OnePage page("/XObject << /Im0 5 0 R >>", "q 200 0 0 100 100 400 cm /Im0 Do Q");
  page.b.add_stream(
      "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
      "/SMask 6 0 R",
      std::string(8, '\x80'));
  page.b.add_stream(
      "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
      std::string(8, '\xff'));
  Document doc = load(page.b.build());
  redact(doc, 0, {0, 0, 200, 792});
  auto [dict, samples] = drawn_image(doc);
  EXPECT_EQ(samples, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x80, 0x80, 0x80, 0x80}));
  ASSERT_TRUE(dict.get_ref("SMask"));
  EXPECT_NE(dict.get_ref("SMask")->num, 6u);
  auto mask = doc.decoded_stream(*dict.get_ref("SMask"));
  ASSERT_TRUE(mask);
  EXPECT_EQ(*mask, (std::vector<std::uint8_t>{0, 0, 0xff, 0xff, 0, 0, 0xff, 0xff}));
  TempDir dir;
  EXPECT_TRUE(readable(dir, save(doc)));
}

TEST(RedactPage, ACmykJpegComesBackAsAnRgbJpeg) {
  velmora_images::DecodedImage grey{std::vector<std::uint8_t>(32 * 16 * 3, 40), 3, 32, 16, false};
  pdfobj::Dictionary d;
  auto jpeg = velmora_images::encode_jpeg(d, grey, 95);
  ASSERT_TRUE(jpeg);
  OnePage page("/XObject << /Im0 5 0 R >>", "q 200 0 0 100 100 400 cm /Im0 Do Q");
  page.b.add_stream(
      "/Type /XObject /Subtype /Image /Width 32 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter /DCTDecode",
      jpeg->data.view());
  Document doc = load(page.b.build());
  redact(doc, 0, {0, 0, 200, 792});
  auto [dict, bytes] = drawn_image(doc);
  EXPECT_EQ(*dict.get_name("Filter"), "DCTDecode");
  EXPECT_EQ(*dict.get_name("ColorSpace"), "DeviceRGB");
  auto decoded = velmora_images::decode(dict, bytes, 3);
  ASSERT_TRUE(decoded);
  EXPECT_GT(decoded->samples[0], 245);
  EXPECT_LT(decoded->samples[(32 * 8 - 1) * 3], 60);
}

TEST(RedactPage, ContentStreamsAreJoinedWrappedAndBoxed) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] >>");
  b.add_stream("", "0 0 m");
  b.add_stream("", "10 10 l S", true);
  b.set_root(1);
  Document doc = load(b.build());
  // The area covers nothing: the content is still rewritten and boxed.
  redact(doc, 0, {72, 700.5, 300, 720.25});
  auto content = doc.page_content_bytes(0);
  ASSERT_TRUE(content);
  EXPECT_EQ(std::string(content->begin(), content->end()),
            "q\n0 0 m\n10 10 l\nS\nQ\nq\n1 1 1 rg\n72 700.5 228 19.75 re\nf\nQ");
}

TEST(RedactPage, BadPagesAndBrokenContentAreErrors) {
  Document doc = load(velmora_testing::make_simple_pdf({{.content = "BT " + std::string(100, '[')}}));
  auto out_of_range = velmora_redact::page::redact_page(doc, 3, {0, 0, 10, 10});
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().message(), "page index 3 out of range (document has 1 pages)");
  auto broken = velmora_redact::page::redact_page(doc, 0, {0, 0, 10, 10});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message().rfind("failed to decode content stream: ", 0), 0u);
}

TEST(RedactPage, FormsNestedTooDeepLoseTheirInnermostDraw) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Fm 5 0 R >> >> "
      "/Contents 4 0 R >>");
  b.add_stream("", "/Fm Do");
  // Forms 5..13, each over the whole page, each drawing the next and a path
  // on both sides of the area.
  for (int level = 0; level < 9; ++level) {
    const int self = 5 + level;
    const std::string child =
        level < 8 ? fmt::format("/Resources << /XObject << /Fm {} 0 R >> >>", self + 1) : "";
    const std::string draw = level < 8 ? "/Fm Do " : "";
    b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 612 792] {}", child),
                 draw + "10 10 5 5 re f 500 500 5 5 re f");
  }
  b.set_root(1);
  Document doc = load(b.build());
  auto removed = velmora_redact::page::redact_page(doc, 0, {0, 0, 100, 100});
  ASSERT_TRUE(removed) << removed.error().message();
  // Eight levels lose their near path (2 operators each) and the eighth loses
  // its draw of the ninth.
  EXPECT_EQ(*removed, 8u * 2 + 1);
  const std::string out = save(doc);
  TempDir dir;
  EXPECT_TRUE(readable(dir, out));
}

}  // namespace
}  // namespace redact_test

namespace redact_test {
namespace {

TEST(RedactPage, AFormDrawingWithThePageResourcesKeepsThem) {
  // Fm0 has no Resources: it draws Im0 from the page's. The page's own draw
  // of Im0 goes, the entry stays for the form.
  OnePage page("/XObject << /Im0 5 0 R /Fm0 6 0 R >>",
               "q 100 0 0 100 100 100 cm /Im0 Do Q q 1 0 0 1 300 300 cm /Fm0 Do Q");
  page.b.add_stream(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
      "\x40");
  page.b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "q 100 0 0 100 0 0 cm /Im0 Do Q");
  Document doc = load(page.b.build());
  redact(doc, 0, {50, 50, 250, 250});
  const std::string out = save(doc);
  TempDir dir;
  EXPECT_TRUE(readable(dir, out));
  const Render r = render(out, 0, 612);
  EXPECT_EQ(r.at_point(350, 350, 792), (std::array<int, 3>{0x40, 0x40, 0x40}));
  EXPECT_EQ(r.at_point(150, 150, 792), (std::array<int, 3>{255, 255, 255}));
}

TEST(RedactPage, APartlyCoveredDrawThatAFormCannotNameGoes) {
  // Fm0 draws Im0 with the page's resources: the form cannot rewrite what it
  // does not name, so the draw leaves the form, as it would leave a page.
  OnePage page("/XObject << /Im0 5 0 R /Fm0 6 0 R >>", "q 1 0 0 1 100 100 cm /Fm0 Do Q");
  page.b.add_stream(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
      "\x40");
  page.b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "q 200 0 0 200 0 0 cm /Im0 Do Q");
  Document doc = load(page.b.build());
  auto removed = velmora_redact::page::redact_page(doc, 0, {50, 50, 150, 150});
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(*removed, 1u);
  strip_fill_box(doc, 0);
  const std::string out = save(doc);
  TempDir dir;
  EXPECT_TRUE(readable(dir, out));
  EXPECT_EQ(render(out, 0, 612).at_point(250, 250, 792), (std::array<int, 3>{255, 255, 255}));
}

}  // namespace
}  // namespace redact_test
