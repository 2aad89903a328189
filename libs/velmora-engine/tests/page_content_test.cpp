/*
 * Checks what the engine extracts from a PDF page: styled characters, images and ruled lines. Most
 * tests write a content stream by hand, have one_page wrap it into a complete PDF, open that
 * through OpenPdf and compare the answer of page_content with the geometry in the stream. Fonts
 * and images go into the PdfBuilder first, because one_page refers to them by object number and
 * then finishes the same builder. Results are matched by position, so reordering the operators in
 * a stream means reordering the expectations too.
 */
#include <gtest/gtest.h>
#include <velmora_testing/testing.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "engine_fixture.hpp"
#include "jpeg_fixture.hpp"

namespace velmora_engine {
namespace {

using testing::engine;
using testing::error_text;
using testing::OpenPdf;
using velmora_testing::PdfBuilder;

// One page of `width` × `height` points with the given content, fonts and
// XObjects (resource name -> object number).
std::string one_page(PdfBuilder& b, const std::string& content, const std::map<std::string, int>& fonts,
                     const std::map<std::string, int>& xobjects, float width = 612, float height = 792) {
  // The page names its parent and the page tree names its kids, so these numbers are reserved
  // first and the bodies set once the page's own number is known.
  const int catalog = b.reserve(), pages = b.reserve();
  std::string font_dict, xobject_dict;
  for (const auto& [name, num] : fonts) font_dict += fmt::format("/{} {} 0 R ", name, num);
  for (const auto& [name, num] : xobjects) xobject_dict += fmt::format("/{} {} 0 R ", name, num);
  const int stream = b.add_stream("", content);
  const int page = b.add(fmt::format(
      "<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {} {}] /Resources << /Font << {} >> /XObject << {} >> >> "
      "/Contents {} 0 R >>",
      pages, width, height, font_dict, xobject_dict, stream));
  b.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages));
  b.set_root(catalog);
  return b.build();
}

// Adds a Type 1 font and returns its object number. Without a descriptor only the base font name
// can tell the style. With one, the given entries are pasted into a FontDescriptor, and the width
// table covers just code 65, the letter A, so other text should not be set in such a font.
int simple_font(PdfBuilder& b, const std::string& base_font, const std::string& descriptor = {}) {
  if (descriptor.empty())
    return b.add(fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} >>", base_font));
  const int desc = b.add(fmt::format(
      "<< /Type /FontDescriptor /FontName /{} /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 "
      "/Descent -200 /CapHeight 700 {} >>",
      base_font, descriptor));
  return b.add(
      fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} /FirstChar 65 /LastChar 65 /Widths [600] "
                  "/FontDescriptor {} 0 R >>",
                  base_font, desc));
}

TEST(PageContent, CharactersCarryTheirStyle) {
  PdfBuilder b;
  struct FontCase {
    std::string name;
    std::string descriptor;  // empty: no descriptor
    bool bold;
    bool italic;
  };
  // The rows without a descriptor are judged by name, the last four by descriptor. In the weight
  // rows the weight is five times StemV: 120 gives 600, which is bold, and 100 gives 500, which is
  // not. The flags are sums: 262176 is 262144 (ForceBold) + 32, and 96 is 64 (Italic) + 32. StemV
  // 80 gives only 400, so the flag alone makes "Forced" bold.
  const std::vector<FontCase> fonts = {
      {"Helvetica", "", false, false},
      {"Calibri-BoldMT", "", true, false},
      {"Roboto-Black", "", true, false},
      {"Inter-Heavy", "", true, false},
      {"SourceSans-Semibold", "", true, false},
      {"Myriad-DemiBold", "", true, false},
      {"Helvetica-Oblique", "", false, true},
      {"Times-Italic", "", false, true},
      {"Weight600", "/Flags 32 /StemV 120", true, false},   // weight 600
      {"Weight500", "/Flags 32 /StemV 100", false, false},  // weight 500
      {"Forced", "/Flags 262176 /StemV 80", true, false},   // ForceBold
      {"Slanted", "/Flags 96 /StemV 80", false, true},      // Italic
  };
  std::map<std::string, int> resources;
  std::string content = "BT 72 760 Td 14 TL";
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const std::string name = fmt::format("F{}", i);
    resources[name] = simple_font(b, fonts[i].name, fonts[i].descriptor);
    // T* moves down by the 14 points set with TL, so each font's letter stands on a line of its
    // own.
    content += fmt::format(" /{} 12 Tf (A) Tj T*", name);
  }
  resources["Fa"] = simple_font(b, "Optima");
  resources["Fb"] = simple_font(b, "optima");
  content += " /Fa 12 Tf (A) Tj /Fb 12 Tf (A) Tj /F0 12 Tf (A) Tj ET";
  // Tm replaces the text matrix. The first scales by 2 across and 3 up; the second sends the
  // baseline up the page, a quarter turn.
  content += " BT /F0 10 Tf 2 0 0 3 300 300 Tm (S) Tj ET BT /F0 12 Tf 0 1 -1 0 400 300 Tm (R) Tj ET";
  OpenPdf doc(one_page(b, content, resources, {}));

  auto page = engine().page_content(doc.handle(), 0);
  ASSERT_TRUE(page) << error_text(page);
  EXPECT_EQ(page->width, 612.0f);
  EXPECT_EQ(page->height, 792.0f);
  std::vector<StyledChar> shown;
  bool saw_generated = false;
  for (const StyledChar& ch : page->chars) {
    // Characters PDFium inserts itself are left out, so that the indexes of shown follow the order
    // of the Tj operators.
    if (ch.generated) {
      saw_generated = true;
      continue;
    }
    shown.push_back(ch);
  }
  EXPECT_TRUE(saw_generated);  // the line breaks PDFium infers between lines
  // The five extra characters are the A in Fa, in Fb and again in F0, then S and R.
  ASSERT_EQ(shown.size(), fonts.size() + 5);
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const StyledChar& ch = shown[i];
    // The font is an index into page->fonts, so it is checked before it is used below.
    ASSERT_LT(ch.font, page->fonts.size());
    EXPECT_EQ(page->fonts[ch.font], fonts[i].name);
    EXPECT_EQ(ch.bold, fonts[i].bold) << fonts[i].name;
    EXPECT_EQ(ch.italic, fonts[i].italic) << fonts[i].name;
    EXPECT_EQ(ch.ch, U'A');
    EXPECT_EQ(ch.size, 12.0f);
    EXPECT_EQ(ch.angle, 0.0f);
  }
  EXPECT_EQ(shown[0].origin_x, 72.0f);
  EXPECT_EQ(shown[0].origin_y, 760.0f);
  // "Optima" and "optima" are two names; Helvetica, used again, keeps its entry.
  const StyledChar& upper = shown[fonts.size()];
  const StyledChar& lower = shown[fonts.size() + 1];
  EXPECT_EQ(page->fonts[upper.font], "Optima");
  EXPECT_EQ(page->fonts[lower.font], "optima");
  EXPECT_EQ(shown[fonts.size() + 2].font, shown[0].font);
  // Each name once (the inferred line breaks, without a font, share the empty name).
  std::vector<std::string> sorted = page->fonts;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  // At most 15 names: the 12 of the table, the two spellings of Optima and the empty name.
  EXPECT_LE(page->fonts.size(), fonts.size() + 3);

  const StyledChar& scaled = shown[fonts.size() + 3];
  EXPECT_EQ(scaled.ch, U'S');
  EXPECT_FLOAT_EQ(scaled.size, 30.0f);  // 10 points times the vertical scale 3
  const StyledChar& turned = shown[fonts.size() + 4];
  EXPECT_EQ(turned.ch, U'R');
  EXPECT_NEAR(turned.angle, 270.0f, 0.01f);  // a quarter turn to the left, as PDFium measures it
}

TEST(PageContent, ImagesAreStoredJpegWhenUprightElseDecodedPixels) {
  PdfBuilder b;
  const std::string rgb_jpeg = testing::make_jpeg(16, 8, 3, 200);
  const std::string grey_jpeg = testing::make_jpeg(8, 8, 1, 100);
  const std::string cmyk_jpeg = testing::make_jpeg(8, 8, 4, 50);
  // Adds an image XObject and returns its number. With an empty filter the /Filter entry is left
  // out, so the data is read as raw samples.
  auto image = [&](int w, int h, const std::string& colour, const std::string& filter,
                   const std::string& data) {
    return b.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /{} "
                                    "/BitsPerComponent 8{}",
                                    w, h, colour, filter.empty() ? "" : " /Filter /" + filter),
                        data);
  };
  std::map<std::string, int> xobjects;
  xobjects["ImJ"] = image(16, 8, "DeviceRGB", "DCTDecode", rgb_jpeg);
  xobjects["ImG"] = image(8, 8, "DeviceGray", "DCTDecode", grey_jpeg);
  xobjects["ImC"] = image(8, 8, "DeviceCMYK", "DCTDecode", cmyk_jpeg);
  // The explicit length keeps the zero bytes, at which a string made from the literal alone would
  // end. The samples are one red and one blue pixel.
  xobjects["ImF"] = image(2, 1, "DeviceRGB", "", std::string("\xFF\x00\x00\x00\x00\xFF", 6));
  // Declares 48 million pixels over four bytes of data; no entry is expected for it.
  xobjects["ImBig"] = image(8000, 6000, "DeviceGray", "", "tiny");
  const int nested_image = image(2, 1, "DeviceRGB", "", std::string(6, '\0'));
  xobjects["Fm"] = b.add_stream(
      fmt::format(
          "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /In {} 0 R >> >>",
          nested_image),
      "q 50 0 0 50 0 0 cm /In Do Q 0 0 0 RG 0 100 m 150 100 l S");
  // Each cm maps the unit square onto the page. 100 0 0 50 10 20 covers x 10 to 110 and y 20 to
  // 70. 0 50 -100 0 300 20 turns the picture a quarter: x runs from 300 - 100 = 200 to 300, and y
  // again from 20 to 70.
  const std::string content =
      "q 100 0 0 50 10 20 cm /ImJ Do Q "
      "q 0 50 -100 0 300 20 cm /ImJ Do Q "
      "q 40 0 0 40 10 100 cm /ImG Do Q "
      "q 40 0 0 40 60 100 cm /ImC Do Q "
      "q 20 0 0 10 110 100 cm /ImF Do Q "
      "q 80 0 0 60 150 100 cm /ImBig Do Q "
      "q 1 0 0 1 300 300 cm /Fm Do Q";
  OpenPdf doc(one_page(b, content, {}, xobjects));

  auto page = engine().page_content(doc.handle(), 0);
  ASSERT_TRUE(page) << error_text(page);
  EXPECT_TRUE(page->chars.empty());
  EXPECT_TRUE(page->fonts.empty());
  EXPECT_TRUE(page->rules.empty());  // the form XObject's line is not the page's own
  // Seven Do operators give five entries: ImBig is left out, and so is the image nested in the
  // form. The indexes below follow the drawing order.
  ASSERT_EQ(page->images.size(), 5u);

  const PageImage& jpeg = page->images[0];
  EXPECT_EQ(jpeg.data.kind, PageImageData::Kind::Jpeg);
  // The stored file comes back byte for byte, not encoded again.
  EXPECT_EQ(jpeg.data.bytes, testing::to_bytes(rgb_jpeg));
  EXPECT_EQ(jpeg.width, 16u);
  EXPECT_EQ(jpeg.height, 8u);
  EXPECT_NEAR(jpeg.left, 10, 0.01);
  // PDF's y axis points up, so top is the larger value: 20 + 50.
  EXPECT_NEAR(jpeg.top, 70, 0.01);
  EXPECT_NEAR(jpeg.right, 110, 0.01);
  EXPECT_NEAR(jpeg.bottom, 20, 0.01);

  // The same JPEG placed with a quarter turn comes back as decoded pixels. They keep the stored 16
  // by 8 size; only the box below reflects the turn.
  const PageImage& turned = page->images[1];
  EXPECT_EQ(turned.data.kind, PageImageData::Kind::Rgba);
  EXPECT_EQ(turned.width, 16u);
  EXPECT_EQ(turned.height, 8u);
  ASSERT_EQ(turned.data.bytes.size(), 16u * 8u * 4u);
  // JPEG is lossy, so the colour may be off by a little; the fourth byte is the alpha.
  EXPECT_NEAR(turned.data.bytes[0], 200, 4);
  EXPECT_EQ(turned.data.bytes[3], 255);
  EXPECT_NEAR(turned.left, 200, 0.01);
  EXPECT_NEAR(turned.right, 300, 0.01);
  EXPECT_NEAR(turned.bottom, 20, 0.01);
  EXPECT_NEAR(turned.top, 70, 0.01);

  EXPECT_EQ(page->images[2].data.kind, PageImageData::Kind::Jpeg);
  EXPECT_EQ(page->images[2].data.bytes, testing::to_bytes(grey_jpeg));
  EXPECT_EQ(page->images[3].data.kind, PageImageData::Kind::Rgba);  // CMYK is decoded

  const PageImage& flate = page->images[4];
  EXPECT_EQ(flate.data.kind, PageImageData::Kind::Rgba);
  ASSERT_EQ(flate.width, 2u);
  ASSERT_EQ(flate.height, 1u);
  // Raw samples lose nothing, so the comparison is exact; each pixel gains an alpha of 255.
  EXPECT_EQ(flate.data.bytes, (Bytes{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(PageContent, RulesAreTheHorizontalAndVerticalSegmentsOfPaintedPaths) {
  PdfBuilder b;
  // The bar's 0.4-point ends are dropped as too short, as is the line of 3.9 points, while the
  // box's 20-point sides count. A rise of 0.6 over 100 points is already too much for a horizontal
  // rule.
  const std::string content =
      "0 0 0 RG 1 w "
      "10 400 m 110 400 l 110 420 l 10 420 l h S "  // a stroked 100 x 20 box: four rules
      "0 0 0 rg 10 450 200 0.4 re f "               // a hairline bar: its two long edges
      "10 500 m 100 560 l S "                       // diagonal
      "10 600 m 13.9 600 l S "                      // too short
      "10 620 m 110 620.6 l S "                     // leans
      "10 640 m 110 640 l n "                       // not painted
      "q 2 0 0 2 0 0 cm 100 350 m 150 350 l S Q";   // in page space: 200,700 to 300,700
  OpenPdf doc(one_page(b, content, {}, {}));
  auto page = engine().page_content(doc.handle(), 0);
  ASSERT_TRUE(page) << error_text(page);
  struct Expected {
    float left, top, right, bottom;
  };
  // The direction of drawing does not matter: the box's upper side is drawn from x 110 to 10 but
  // is expected with left 10 and right 110, and vertical rules have the higher y as top.
  const std::vector<Expected> expected = {
      {10, 400, 110, 400}, {110, 420, 110, 400},      {10, 420, 110, 420},  {10, 420, 10, 400},
      {10, 450, 210, 450}, {10, 450.4f, 210, 450.4f}, {200, 700, 300, 700},
  };
  ASSERT_EQ(page->rules.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const PageRule& rule = page->rules[i];
    EXPECT_NEAR(rule.left, expected[i].left, 0.01) << i;
    EXPECT_NEAR(rule.top, expected[i].top, 0.01) << i;
    EXPECT_NEAR(rule.right, expected[i].right, 0.01) << i;
    EXPECT_NEAR(rule.bottom, expected[i].bottom, 0.01) << i;
  }
}

TEST(PageContent, KeepsAtMost4000Rules) {
  std::string content = "0 0 0 RG";
  // All segments belong to one path, painted by a single S. The heights repeat after 700, so
  // reaching 4000 also shows that rules in the same place are not merged.
  for (int i = 0; i < 5000; ++i) content += fmt::format(" 10 {} m 100 {} l", i % 700, i % 700);
  content += " S";
  PdfBuilder b;
  OpenPdf doc(one_page(b, content, {}, {}));
  auto page = engine().page_content(doc.handle(), 0);
  ASSERT_TRUE(page) << error_text(page);
  EXPECT_EQ(page->rules.size(), 4000u);
}

TEST(PageContent, TextImageAndRuleOnOnePage) {
  PdfBuilder b;
  const int font = simple_font(b, "Helvetica");
  const int jpeg = b.add_stream(
      "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
      "/DCTDecode",
      testing::make_jpeg(4, 4, 3, 10));
  OpenPdf doc(one_page(b,
                       "BT /F1 18 Tf 72 700 Td (Total 42) Tj ET "
                       "q 80 0 0 80 72 500 cm /Im Do Q "
                       "0 0 0 RG 72 690 m 300 690 l S",
                       {{"F1", font}}, {{"Im", jpeg}}, 400, 800));
  auto page = engine().page_content(doc.handle(), 0);
  ASSERT_TRUE(page) << error_text(page);
  EXPECT_EQ(page->width, 400.0f);
  EXPECT_EQ(page->height, 800.0f);
  std::u32string text;
  // Generated characters are not filtered here: a single line of text needs no inferred break, and
  // the space is part of the shown string.
  for (const StyledChar& ch : page->chars) text += ch.ch;
  EXPECT_EQ(text, U"Total 42");
  EXPECT_EQ(page->fonts, std::vector<std::string>{"Helvetica"});
  ASSERT_EQ(page->images.size(), 1u);
  EXPECT_EQ(page->images[0].data.kind, PageImageData::Kind::Jpeg);
  ASSERT_EQ(page->rules.size(), 1u);
  EXPECT_NEAR(page->rules[0].left, 72, 0.01);
  EXPECT_NEAR(page->rules[0].right, 300, 0.01);

  // Turned a quarter, the page keeps the size of the space its content is
  // in, as if it were not turned.
  OpenPdf turned(velmora_testing::make_simple_pdf(
      {{.content = "BT /F1 18 Tf 72 700 Td (Total 42) Tj ET", .extra = "/Rotate 90"},
       {.content = "BT /F1 18 Tf 72 700 Td (Total 42) Tj ET", .extra = "/Rotate 180"}}));
  // A quarter turn would swap the displayed size to 792 by 612, so page 0 is the one that tells
  // the two sizes apart; a half turn leaves them equal.
  for (std::uint32_t p = 0; p < 2; ++p) {
    auto content = engine().page_content(turned.handle(), p);
    ASSERT_TRUE(content) << error_text(content);
    EXPECT_EQ(content->width, 612.0f) << p;
    EXPECT_EQ(content->height, 792.0f) << p;
  }

  // Page indexes start at 0, so 1 is the first one past the end of this one-page document.
  auto past = engine().page_content(doc.handle(), 1);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(), "page index 1 out of range (document has 1 pages)");
}

}  // namespace
}  // namespace velmora_engine
