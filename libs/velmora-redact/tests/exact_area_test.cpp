// Redaction takes exactly what lies under the area, wherever it is drawn:
// made-up pages, one for each way of placing text or pixels, each read back
// by PDFium and by poppler. No character whose box lies inside the area can
// be extracted, and every character whose box lies outside it is still there
// with the same box.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <optional>

#include <velmora_images/images.hpp>
#include <velmora_redact/page.hpp>
#include <velmora_testing/testing.hpp>

#include "font_pages.hpp"
#include "object_pages.hpp"
#include "page_fixture.hpp"

namespace redact_test {
namespace {

using velmora_redact::Rect;
using velmora_testing::PdfBuilder;
using velmora_testing::TempDir;

constexpr std::string_view kHelvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// A Computer-Modern-like font as pdflatex writes it: not a standard face, its
// widths given, its descriptor's ascent and descent well under one em.
std::string cm_widths() {
  std::string w;
  for (int c = 32; c <= 126; ++c) {
    int width = 500;
    if (c == ' ') width = 333;
    if (std::string_view("iljtfr.,;:'!").find(static_cast<char>(c)) != std::string_view::npos) width = 278;
    if (c == 'm' || c == 'w' || c == 'M' || c == 'W') width = 833;
    if (c >= 'A' && c <= 'Z' && width == 500) width = 750;
    w += std::to_string(width) + " ";
  }
  return w;
}

// Objects 5 (font) and 6 (descriptor) of a page using the CM-like font as /F1.
void add_cm_font(PdfBuilder& b) {
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /FirstChar 32 /LastChar 126 /Widths [" +
        cm_widths() + "] /FontDescriptor 6 0 R >>");
  b.add(
      "<< /Type /FontDescriptor /FontName /CMR10 /Flags 4 /FontBBox [-40 -250 1009 969] /Ascent 694 "
      "/Descent -194 /CapHeight 683 /ItalicAngle 0 /StemV 69 >>");
}

// pdflatex's way: size 1, the text matrix scaled to 9.96, words apart by TJ
// numbers, kerning inside words, lines 12 points apart.
constexpr std::string_view kLatexText =
    "BT /F1 1 Tf 9.96 0 0 9.96 72 700 Tm "
    "[(about)-333(the)-333(selected)-333(fon)28(t,)-333(ho)28(w)-333(the)-333("
    "letters)]TJ 9.96 0 0 9.96 72 688 Tm [(are)-333(gap)28(py)-333(and)-333(quiet)]TJ 9.96 0 0 9.96 72 676 "
    "Tm "
    "[(last)-333(line)]TJ ET";

std::string latex_page() {
  OnePage page("/Font << /F1 5 0 R >>", kLatexText);
  add_cm_font(page.b);
  return page.b.build();
}

// Objects 5 on: a Type 3 font /T3 whose A and B are 1.5 em wide boxes, and
// Helvetica as /F1 for text beside it.
std::string type3_page(std::string_view content, std::string_view font_extra = "") {
  OnePage page("/Font << /T3 5 0 R /F1 9 0 R >>", content);
  std::string widths = "500";
  for (int c = 33; c <= 64; ++c) widths += " 0";
  widths += " 1500 1500";
  page.b.add(fmt::format(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 1500 800] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /A 6 0 R /B 7 0 R /space 8 0 R >> /Encoding << /Type /Encoding /Differences [32 /space "
      "65 /A "
      "/B] >> /FirstChar 32 /LastChar 66 /Widths [{}] {} >>",
      widths, font_extra));
  page.b.add_stream("", "1500 0 0 0 1400 700 d1 0 0 1400 700 re f");
  page.b.add_stream("", "1500 0 0 -200 1400 700 d1 0 -200 1400 900 re f");
  page.b.add_stream("", "500 0 d0");
  page.b.add(std::string(kHelvetica));
  return page.b.build();
}

// Helvetica as /F1 (object 5) and whatever the caller adds from 6 on.
struct HelveticaPage : OnePage {
  HelveticaPage(std::string_view resources, std::string_view content, std::string_view page_extra = "")
      : OnePage(fmt::format("/Font << /F1 5 0 R >> {}", resources), content, page_extra) {
    b.add(std::string(kHelvetica));
  }
};

constexpr std::string_view kForm =
    "/Type /XObject /Subtype /Form /BBox [0 0 300 100] /Resources << /Font << /F1 5 0 R >>";

std::string nested_forms_page() {
  HelveticaPage page("/XObject << /Fm0 6 0 R >>",
                     "q 1 0 0 1 100 500 cm /Fm0 Do Q BT /F1 12 Tf 72 300 Td (Page text) Tj ET");
  page.b.add_stream(fmt::format("{} /XObject << /Fm1 7 0 R >> >>", kForm),
                    "BT /F1 12 Tf 0 80 Td (Outer form text) Tj ET /Fm1 Do");
  page.b.add_stream(fmt::format("{} >> /Matrix [1 0 0 1 10 10]", kForm),
                    "BT /F1 12 Tf 0 0 Td (NestedSecret stays beside) Tj ET", true);
  return page.b.build();
}

std::string twice_placed_form_page() {
  HelveticaPage page("/XObject << /Fm0 6 0 R >>",
                     "q 1 0 0 1 100 500 cm /Fm0 Do Q q 1 0 0 1 100 300 cm /Fm0 Do Q");
  page.b.add_stream(fmt::format("{} >>", kForm), "BT /F1 12 Tf 0 10 Td (TwiceDrawn and more) Tj ET", true);
  return page.b.build();
}

// The outer form draws the inner one twice; the page draws the outer once.
std::string twice_placed_inside_a_form_page() {
  HelveticaPage page("/XObject << /Fm0 6 0 R >>", "q 1 0 0 1 100 300 cm /Fm0 Do Q");
  page.b.add_stream(
      fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources << /XObject << /Fm1 "
                  "7 0 R >> >>"),
      "q 1 0 0 1 0 200 cm /Fm1 Do Q /Fm1 Do");
  page.b.add_stream(fmt::format("{} >>", kForm), "BT /F1 12 Tf 0 10 Td (InnerTwice beside it) Tj ET", true);
  return page.b.build();
}

// A 16 × 16 grey image at x 100..260, y 400..560 with a stencil mask whose
// rows are all 0xA5 0x5A.
std::string stencil_mask_page() {
  HelveticaPage page("/XObject << /Im0 6 0 R >>",
                     "q 160 0 0 160 100 400 cm /Im0 Do Q BT /F1 12 Tf 72 300 Td (Beside the image) Tj ET");
  page.b.add_stream(
      "/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask "
      "7 0 R",
      std::string(256, '\x40'));
  std::string mask;
  for (int row = 0; row < 16; ++row) mask += "\xA5\x5A";
  page.b.add_stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ImageMask true /BitsPerComponent 1",
                    mask);
  return page.b.build();
}

// A tiling pattern whose cell draws text in the page's font 5.
void add_text_pattern(PdfBuilder& b) {
  b.add_stream(
      "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 20] /XStep 100 /YStep 20 "
      "/Resources << /Font << /F1 5 0 R >> >>",
      "BT /F1 8 Tf 0 5 Td (PatternCellSecret) Tj ET", true);
}

// A box painted with pattern P0, and a line of text beside it.
constexpr std::string_view kPaintsWithThePattern =
    "q /Pattern cs /P0 scn 100 500 200 50 re f Q BT /F1 12 Tf 72 300 Td (Outside the pattern) Tj ET";

std::string pattern_page() {
  HelveticaPage page("/Pattern << /P0 6 0 R >>", kPaintsWithThePattern);
  add_text_pattern(page.b);
  return page.b.build();
}

// The same pattern page and its text, inside a form drawn at the origin.
std::string pattern_in_form_page() {
  HelveticaPage page("/XObject << /Fm0 6 0 R >>", "/Fm0 Do");
  page.b.add_stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> /Pattern << /P0 "
      "7 0 "
      "R >> >>",
      kPaintsWithThePattern);
  add_text_pattern(page.b);
  return page.b.build();
}

// Glyph a of the Type 3 font draws text of its own; b is a plain box.
std::string glyph_procedure_page() {
  HelveticaPage page(
      "/Font << /T3 6 0 R >>",
      "BT /T3 12 Tf 100 500 Td (a) Tj 200 0 Td (b) Tj ET BT /F1 12 Tf 72 300 Td (Other line) Tj ET");
  page.b.add(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 7 0 R /b 8 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar "
      "97 "
      "/LastChar 98 /Widths [1000 1000] /Resources << /Font << /F1 5 0 R >> >> >>");
  page.b.add_stream("", "1000 0 d0 BT /F1 100 Tf 0 100 Td (GlyphProcSecret) Tj ET", true);
  page.b.add_stream("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f", true);
  return page.b.build();
}

std::string thumbnail_page() {
  HelveticaPage page("", "BT /F1 12 Tf 72 700 Td (Thumbnailed text) Tj ET", "/Thumb 6 0 R");
  page.b.add_stream("/Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "THUMBNAILSECRET!");
  return page.b.build();
}

// A 16 × 1 inline image at x 100..260, y 500..510: its left half under the area.
std::string inline_image_page() {
  HelveticaPage page(
      "",
      "q 160 0 0 10 100 500 cm BI /W 16 /H 1 /CS /G /BPC 8 ID LEFTSECRETRIGHTX EI Q BT /F1 12 Tf 72 "
      "300 Td (Under the image) Tj ET");
  return page.b.build();
}

// What is extracted, where, and how a row's area is chosen.
struct Row {
  const char* kind;
  std::function<std::string()> pdf;
  // The area: the PDFium boxes of these characters (spaces ignored), the
  // `occurrence`-th time they occur on the page ...
  std::string target;
  int occurrence = 0;
  // How far past those boxes the area is drawn (a hair inside them when 0).
  double margin = 0;
  // ... or this rectangle.
  std::optional<Rect> area;
  // Bytes that must have left the saved file (streams decompressed).
  std::string secret;
  // Characters that must not be extracted from the saved page.
  std::string gone;
  int rotation = 0;
  // Whether the redaction is told where PDFium puts the page's characters.
  bool engine_chars = false;
  // Checks of its own on the redacted document.
  std::function<void(Document&)> also;
  // A showing operation in a font whose widths are unknown cannot be cut
  // glyph by glyph: it goes whole, with the rest of its line.
  bool line_may_go = false;
  // The area lies over the glyphs' descent only: which of them have ink
  // there takes their outlines, which the widths do not give, so the
  // characters it meets are judged by their loose boxes.
  bool ink_unknown = false;
  // poppler puts the box of a glyph of vertical writing above its pen, a
  // glyph higher than it draws it: its words are not compared by place.
  bool poppler_misplaces = false;
};

std::string squeezed(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

Rect grown(const Rect& r, double by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

// The union of the boxes of the target's characters, drawn a hair inside
// or with a margin.
std::optional<Rect> area_of(const std::vector<PdfiumChar>& chars, std::string_view target, int occurrence,
                            double margin) {
  const std::string want = squeezed(target);
  for (std::size_t i = 0; i + want.size() <= chars.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < want.size() && match; ++k)
      match = chars[i + k].ch == static_cast<unsigned char>(want[k]);
    if (!match || occurrence-- > 0) continue;
    Rect r = chars[i].box;
    for (std::size_t k = 1; k < want.size(); ++k) {
      const Rect& b = chars[i + k].box;
      r = {std::min(r.x0, b.x0), std::min(r.y0, b.y0), std::max(r.x1, b.x1), std::max(r.y1, b.y1)};
    }
    if (margin > 0) return grown(r, margin);
    return Rect{r.x0 + 0.1, r.y0 + 0.1, r.x1 - 0.1, r.y1 - 0.1};
  }
  return std::nullopt;
}

bool near(const Rect& a, const Rect& b, double tolerance) {
  return std::abs(a.x0 - b.x0) <= tolerance && std::abs(a.y0 - b.y0) <= tolerance &&
         std::abs(a.x1 - b.x1) <= tolerance && std::abs(a.y1 - b.y1) <= tolerance;
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

// The area as poppler places words: from the top left of the page as shown.
Rect shown_area(const Rect& a, int rotation, double height) {
  if (rotation == 90) return {a.y0, a.x0, a.y1, a.x1};
  return {a.x0, height - a.y1, a.x1, height - a.y0};
}

Rect word_box(const Word& w) { return {w.x_min, w.y_min, w.x_max, w.y_max}; }

// PDFium: nothing inside the area can be extracted; everything outside it is
// where it was.
void check_pdfium(const std::vector<PdfiumChar>& before, const std::vector<PdfiumChar>& after,
                  const Rect& area, bool line_may_go) {
  const Rect inside = grown(area, 0.2);
  for (const PdfiumChar& c : after)
    EXPECT_FALSE(inside.contains(c.box))
        << "PDFium still extracts '" << utf8(c.ch) << "' at " << c.box.x0 << "," << c.box.y0;
  for (const PdfiumChar& c : before) {
    if (area.overlaps(c.box)) continue;
    if (line_may_go && c.box.y0 < area.y1 && area.y0 < c.box.y1) continue;
    const bool kept = std::any_of(after.begin(), after.end(), [&](const PdfiumChar& a) {
      return a.ch == c.ch && near(a.box, c.box, 0.05);
    });
    EXPECT_TRUE(kept) << "'" << utf8(c.ch) << "' at " << c.box.x0 << "," << c.box.y0
                      << " lies outside the area and went";
  }
}

// PDFium again: every character whose ink lies wholly outside the area is
// still there with the same box, though its loose box may reach into it.
void check_ink(const std::vector<InkChar>& before, const std::vector<InkChar>& after, const Rect& area,
               bool line_may_go) {
  for (const InkChar& c : before) {
    if (area.overlaps(c.ink)) continue;
    if (line_may_go && c.loose.y0 < area.y1 && area.y0 < c.loose.y1) continue;
    const bool kept = std::any_of(after.begin(), after.end(), [&](const InkChar& a) {
      return a.ch == c.ch && near(a.loose, c.loose, 0.05);
    });
    EXPECT_TRUE(kept) << "'" << utf8(c.ch) << "' at " << c.loose.x0 << "," << c.loose.y0
                      << " has its ink outside the area and went";
  }
}

// poppler, word by word.
void check_poppler(const std::vector<Word>& before, const std::vector<Word>& after, const Rect& shown,
                   bool line_may_go) {
  const Rect inside = grown(shown, 0.2);
  for (const Word& w : after)
    EXPECT_FALSE(inside.contains(word_box(w))) << "pdftotext still finds " << w.text;
  for (const Word& w : before) {
    if (shown.overlaps(word_box(w))) continue;
    if (line_may_go && w.y_min < shown.y1 && shown.y0 < w.y_max) continue;
    const bool kept = std::any_of(after.begin(), after.end(), [&](const Word& a) {
      return a.text == w.text && near(word_box(a), word_box(w), 0.05);
    });
    EXPECT_TRUE(kept) << w.text << " lies outside the area and went";
  }
}

// The page keeps one annotation: the one outside the area.
void one_annotation_left(Document& doc) {
  auto annotations = doc.page_annotation_refs(0);
  ASSERT_TRUE(annotations);
  EXPECT_EQ(annotations->size(), 1u);
}

// Over the annotation, the widget and the soft mask's text of object_pages.
constexpr Rect kOverAnnotation{90, 490, 310, 530};

// Over "Hidden words" of object_pages' marked content, which PDFium reads as
// the text the property list gives.
constexpr Rect kOverHiddenWords{70, 595, 150, 612};

const Row kRows[] = {
    // Drawn by hand, a box around a word leaves a point of room.
    {.kind = "pdflatex word", .pdf = latex_page, .target = "selected", .margin = 1},
    {.kind = "pdflatex line",
     .pdf = latex_page,
     .target = "about the selected font, how the letters",
     .margin = 1},
    {.kind = "pdflatex word above descenders", .pdf = latex_page, .target = "quiet", .margin = 1},
    {.kind = "Type 3 wide glyphs",
     .pdf = [] { return type3_page("BT /T3 10 Tf 72 600 Td (AB AB BA) Tj ET"); },
     .target = "AB",
     .occurrence = 1},
    {.kind = "Type 3 TJ spacing",
     .pdf = [] { return type3_page("BT /T3 10 Tf 72 600 Td [(A) -2000 (B) -3000 (AA)] TJ ET"); },
     .target = "B"},
    {.kind = "Type 3 word spacing",
     .pdf = [] { return type3_page("BT /T3 10 Tf 8 Tw 72 600 Td (A B A B) Tj ET"); },
     .target = "B",
     .occurrence = 1},
    {.kind = "Tc without a font",
     .pdf =
         [] {
           return HelveticaPage(
                      "", "BT /F9 12 Tf 20 Tc 72 600 Td (Spread) Tj ET BT /F1 12 Tf 72 500 Td (Below) Tj ET")
               .b.build();
         },
     .target = "ead",
     .line_may_go = true},
    // PDFium draws an unknown font in a face of its own; its wide letters
    // reach past the guess of half an em, and PDFium tells how far.
    {.kind = "wide letters without a font",
     .pdf =
         [] {
           return HelveticaPage(
                      "", "BT /F9 12 Tf 72 600 Td (MMWWMMWW) Tj ET BT /F1 12 Tf 72 500 Td (Below) Tj ET")
               .b.build();
         },
     .target = "WW",
     .occurrence = 1,
     .engine_chars = true,
     .line_may_go = true},
    {.kind = "negative size",
     .pdf =
         [] {
           return HelveticaPage(
                      "", "BT /F1 -12 Tf 300 600 Td (Upside) Tj ET BT /F1 12 Tf 72 500 Td (Upright) Tj ET")
               .b.build();
         },
     .target = "sid"},
    {.kind = "descenders",
     .pdf =
         [] {
           return HelveticaPage("", "BT /F1 12 Tf 72 600 Td (gypsy quay) Tj 0 14 Td (Above them) Tj ET")
               .b.build();
         },
     .area = Rect{70, 597.6, 105, 599.8},
     .gone = "gps",
     .ink_unknown = true},
    {.kind = "nested forms", .pdf = nested_forms_page, .target = "NestedSecret", .secret = "NestedSecret"},
    {.kind = "form placed twice", .pdf = twice_placed_form_page, .target = "TwiceDrawn"},
    {.kind = "form placed twice inside a form",
     .pdf = twice_placed_inside_a_form_page,
     .target = "InnerTwice"},
    {.kind = "stencil mask",
     .pdf = stencil_mask_page,
     .area = Rect{90, 390, 185, 570},
     .also =
         [](Document& doc) {
           // The area covers columns 0..7 of the 16 and half of column 8: their bits
           // mask out, the rest stay.
           auto resources = doc.page_resources(0);
           ASSERT_TRUE(resources);
           const auto* xobjects = doc.resolve(*resources->get("XObject")).if_dict();
           ASSERT_TRUE(xobjects && xobjects->get_ref("Im0"));
           auto image = doc.dictionary_or_stream_dict(*xobjects->get_ref("Im0"));
           ASSERT_TRUE(image && (*image)->get_ref("Mask"));
           EXPECT_NE((*image)->get_ref("Mask")->num, 7u);
           auto mask = doc.decoded_stream(*(*image)->get_ref("Mask"));
           ASSERT_TRUE(mask);
           ASSERT_EQ(mask->size(), 32u);
           for (std::size_t row = 0; row < 16; ++row) {
             EXPECT_EQ((*mask)[row * 2], 0xFF);
             EXPECT_EQ((*mask)[row * 2 + 1], 0xDA);
           }
         }},
    {.kind = "pattern cell",
     .pdf = pattern_page,
     .area = Rect{90, 490, 150, 560},
     .secret = "PatternCellSecret"},
    {.kind = "pattern cell in a form",
     .pdf = pattern_in_form_page,
     .area = Rect{90, 490, 150, 560},
     .secret = "PatternCellSecret"},
    {.kind = "Type 3 glyph procedure",
     .pdf = glyph_procedure_page,
     .area = Rect{95, 495, 115, 515},
     .secret = "GlyphProcSecret"},
    {.kind = "thumbnail", .pdf = thumbnail_page, .target = "Thumbnailed", .secret = "THUMBNAILSECRET"},
    {.kind = "inline image", .pdf = inline_image_page, .area = Rect{90, 490, 180, 520}, .secret = "LEFTSECR"},
    {.kind = "rotated page",
     .pdf =
         [] {
           return HelveticaPage("",
                                "BT /F1 12 Tf 72 600 Td (Turned page words) Tj 0 -14 Td (Next line) Tj ET",
                                "/Rotate 90")
               .b.build();
         },
     .target = "page",
     .rotation = 90},
    {.kind = "user unit",
     .pdf =
         [] {
           return HelveticaPage("", "BT /F1 12 Tf 72 600 Td (Large unit words) Tj 0 -14 Td (Next line) Tj ET",
                                "/UserUnit 2")
               .b.build();
         },
     .target = "unit"},
    {.kind = "annotation Rect an object of its own",
     .pdf = [] { return annotation_page("7 0 R"); },
     .area = kOverAnnotation,
     .secret = "AnnotSecret",
     .also = one_annotation_left},
    {.kind = "annotation Rect of five numbers",
     .pdf = [] { return annotation_page("[100 500 300 520 0]"); },
     .area = kOverAnnotation,
     .secret = "AnnotSecret",
     .also = one_annotation_left},
    {.kind = "annotation Rect unreadable",
     .pdf = [] { return annotation_page("(100 500 300 520)"); },
     .area = kOverAnnotation,
     .secret = "AnnotSecret",
     .also = one_annotation_left},
    {.kind = "field value shown by a second, hidden widget",
     .pdf = two_widget_field_page,
     .area = kOverAnnotation,
     .secret = "WidgetSecret",
     .also =
         [](Document& doc) {
           // The field stays with its hidden widget, without a value.
           one_annotation_left(doc);
           auto field = doc.dictionary({6, 0});
           ASSERT_TRUE(field);
           EXPECT_FALSE((*field)->contains("V"));
         }},
    {.kind = "soft mask group",
     .pdf = [] { return soft_mask_page(false); },
     .area = kOverAnnotation,
     .secret = "MaskSecret"},
    {.kind = "soft mask group set in a form",
     .pdf = [] { return soft_mask_page(true); },
     .area = kOverAnnotation,
     .secret = "MaskSecret"},
    // Each of the three holds "Secret".
    {.kind = "image alternates, OPI and metadata",
     .pdf = image_extras_page,
     .area = Rect{90, 390, 185, 570},
     .secret = "Secret"},
    {.kind = "form through resources inherited from the page tree",
     .pdf = [] { return inherited_resources_page(1); },
     .target = "InheritedSecret",
     .secret = "InheritedSecret"},
    {.kind = "named marked-content properties",
     .pdf = [] { return marked_content_page(false); },
     .area = kOverHiddenWords,
     .secret = "MarkSecret"},
    {.kind = "inline marked-content properties",
     .pdf = [] { return marked_content_page(true); },
     .area = kOverHiddenWords,
     .secret = "MarkSecret"},
    {.kind = "Contents element that is no stream",
     .pdf = [] { return not_a_dictionary_page("contents"); },
     .target = "Secretline",
     .secret = "Secretline"},
    {.kind = "form XObject that is no stream",
     .pdf = [] { return not_a_dictionary_page("form"); },
     .target = "Secretline",
     .secret = "Secretline"},
    {.kind = "Resources that are no dictionary",
     .pdf = [] { return not_a_dictionary_page("resources"); },
     .target = "Secretline",
     .secret = "Secretline",
     .line_may_go = true},
    // Fonts measured as the renderer measures them.
    {.kind = "standard face without Widths, own Differences", .pdf = standard_faces_page, .target = "World"},
    {.kind = "standard face without Widths, MacRoman",
     .pdf = standard_faces_page,
     .target = "World",
     .occurrence = 1},
    {.kind = "Widths beginning after the space", .pdf = widths_after_the_space_page, .target = "World"},
    // A face nobody here can measure: the engine tells where its glyphs are.
    {.kind = "face without widths, placed by the engine",
     .pdf = unknown_face_page,
     .target = "World",
     .secret = "World",
     .engine_chars = true},
    {.kind = "embedded CMap", .pdf = embedded_cmap_page, .target = "World", .secret = "World"},
    {.kind = "vertical writing", .pdf = vertical_page, .target = "DEF"},
    {.kind = "vertical writing, the glyph with its own metrics",
     .pdf = vertical_page,
     .target = "E",
     .poppler_misplaces = true},
    // Find & redact's area is the matched word's boxes: the lines above and
    // below, 1.2 sizes apart, lose nothing.
    {.kind = "lines close together", .pdf = close_lines_page, .target = "gypsy", .margin = 0.01},
    {.kind = "lines close together, last line", .pdf = close_lines_page, .target = "Quigley", .margin = 0.01},
    {.kind = "lines closer than their boxes",
     .pdf = close_lines_page,
     .target = "opensesame",
     .margin = 0.01},
};

TEST(RedactExactArea, OnlyWhatLiesUnderTheAreaGoes) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.kind);
    const std::string pdf = row.pdf();
    TempDir dir;
    const auto chars_before = pdfium_chars(pdf, 0);
    const std::optional<Rect> area =
        row.area ? row.area : area_of(chars_before, row.target, row.occurrence, row.margin);
    ASSERT_TRUE(area) << "PDFium does not find " << row.target;
    if (!row.area) {
      const auto under = std::count_if(chars_before.begin(), chars_before.end(), [&](const PdfiumChar& c) {
        return grown(*area, 0.2).contains(c.box);
      });
      EXPECT_EQ(static_cast<std::size_t>(under), squeezed(row.target).size());
    }
    const auto words_before = words(dir, pdf);

    Document doc = load(pdf);
    std::vector<Rect> engine;
    if (row.engine_chars)
      for (const PdfiumChar& c : pdfium_chars(pdf, 0, true)) engine.push_back(c.box);
    auto done = velmora_redact::page::redact_page(doc, 0, *area, {1, 1, 1}, engine);
    ASSERT_TRUE(done) << done.error().message();
    if (row.also) row.also(doc);
    const std::string out = save(doc);
    EXPECT_TRUE(readable(dir, out));

    const auto chars_after = pdfium_chars(out, 0);
    check_pdfium(chars_before, chars_after, *area, row.line_may_go);
    if (!row.ink_unknown) check_ink(ink_chars(pdf, 0), ink_chars(out, 0), *area, row.line_may_go);
    if (!row.poppler_misplaces)
      check_poppler(words_before, words(dir, out), shown_area(*area, row.rotation, row.rotation ? 612 : 792),
                    row.line_may_go);
    for (char c : row.gone) {
      EXPECT_FALSE(std::any_of(chars_after.begin(), chars_after.end(), [&](const PdfiumChar& a) {
        return a.ch == static_cast<unsigned char>(c);
      })) << c;
    }
    if (!row.secret.empty()) {
      EXPECT_EQ(out.find(row.secret), std::string::npos);
      EXPECT_EQ(decompressed(dir, out).find(row.secret), std::string::npos);
    }
  }
}

TEST(RedactExactArea, InheritedFormAnotherPageDrawsStays) {
  const std::string pdf = inherited_resources_page(2);
  const auto area = area_of(pdfium_chars(pdf, 0), "InheritedSecret", 0, 0);
  ASSERT_TRUE(area);
  Document doc = load(pdf);
  redact(doc, 0, *area);
  const std::string out = save(doc);
  TempDir dir;
  EXPECT_TRUE(readable(dir, out));
  const auto texts = [](const std::vector<Word>& list) {
    std::vector<std::string> out;
    for (const Word& w : list) out.push_back(w.text);
    return out;
  };
  EXPECT_EQ(texts(words(dir, out, 1)), (std::vector<std::string>{"beside", "Page", "text"}));
  EXPECT_EQ(texts(words(dir, out, 2)),
            (std::vector<std::string>{"InheritedSecret", "beside", "Page", "text"}));
}

TEST(RedactExactArea, ManyDifferentCutsOfOneFormShareOneCopy) {
  // 26 placements climbing 5 points each: 19 of them reach out of the area
  // above it, each with a cut of its own.
  std::string content;
  for (int k = 0; k < 26; ++k) content += fmt::format("q 1 0 0 1 {} {} cm /Fm0 Do Q ", 10 * k, 5 * k);
  HelveticaPage page("/XObject << /Fm0 6 0 R >>", content);
  page.b.add_stream(fmt::format("{} >>", kForm), "BT /F1 12 Tf 0 50 Td (Stacked) Tj ET 0 0 10 100 re f",
                    true);
  const std::string pdf = page.b.build();
  const Rect area{0, 0, 612, 120};
  Document doc = load(pdf);
  redact(doc, 0, area);
  const std::string out = save(doc);
  TempDir dir;
  EXPECT_TRUE(readable(dir, out));
  for (const PdfiumChar& c : pdfium_chars(out, 0)) EXPECT_FALSE(area.overlaps(c.box)) << utf8(c.ch);
  const std::string all = decompressed(dir, out);
  std::size_t forms = 0;
  for (auto at = all.find("/Subtype /Form"); at != std::string::npos; at = all.find("/Subtype /Form", at + 1))
    ++forms;
  EXPECT_EQ(forms, 1u);
}

}  // namespace
}  // namespace redact_test
