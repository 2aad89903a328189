// Flattening over real files: the counts, what stays on the page, the drawn
// content, and the saved file read back by qpdf, poppler and PDFium.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

#include <pdfobj/reader.hpp>
#include <velmora_annot/annot.hpp>
#include <velmora_flatten/flatten.hpp>
#include <velmora_testing/pdfium_reader.hpp>
#include <velmora_testing/testing.hpp>

namespace {

using velmora_doc::Document;
using velmora_flatten::FlattenOptions;
using velmora_flatten::FlattenStats;
using velmora_testing::PdfBuilder;

Document load(const std::string& bytes) {
  auto doc = Document::from_bytes(bytes);
  return velmora_testing::present(std::move(doc), "the fixture loads");
}

// A failed read becomes a marker text, so a comparison prints it instead of dereferencing an empty
// result.
std::string content_of(const Document& doc) {
  auto bytes = doc.page_content_bytes(0);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

// Lists what is left in the order of the page's Annots, with repeats kept. It uses EXPECT because
// gtest's ASSERT macros need a function returning void, so the error case has to be guarded by
// hand before the list is read.
std::vector<std::string> subtypes(const Document& doc) {
  std::vector<std::string> out;
  auto left = velmora_annot::list_annotations(doc, 0);
  EXPECT_TRUE(left) << left.error().message();
  if (left)
    for (const auto& a : *left) out.push_back(a.subtype);
  return out;
}

// One page with text, and in its Annots: a filled text field, a ticked check
// box, a hidden field, a highlight, a hidden highlight, a link, a pop-up, a
// second highlight sharing the first one's appearance, the first highlight
// again, and a third highlight written inline.
std::string marked_form() {
  // Objects are numbered from 1 in the order they are added, and the dictionaries name each other
  // by those numbers. An object inserted in the middle shifts all later ones, and with them the
  // ids 1, 5, 6 and 8 that the tests expect.
  PdfBuilder b;
  b.add(
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R 10 0 R 11 0 R] /DA (/Helv 0 Tf 0 g) >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // Ten entries in all: 12 0 R stands twice, and the last highlight is a direct dictionary with no
  // object number of its own, so it can't be told apart by id.
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 17 0 R /Resources << /Font << /F1 4 0 "
      "R >> "
      ">> /Annots [9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 12 0 R << /Type /Annot /Subtype "
      "/Highlight /Rect [300 400 400 420] /AP << /N 8 0 R >> >>] >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // Object 5, the look of both text fields. Its box of 200 by 20 has the size of their Rects, so
  // it is placed without scaling.
  b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 4 0 R >> >>",
               "/Tx BMC BT /Helv 12 Tf 0 g 2 5 Td (Filled value) Tj ET EMC");
  b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 4 4 12 12 re f");
  // Object 7, the Off state. It draws nothing, and the box below is in state Yes, so this stream
  // must not turn up among the page's resources.
  b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
  // Object 8, one solid black bar of 100 by 20 shared by all the highlights; its known area of
  // 2000 square points is what the pixel count of the rendering test relies on.
  b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "0 g 0 0 100 20 re f");
  b.add(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filled value) /F 4 /Rect [100 700 300 720] "
      "/AP << /N 5 0 R >> >>");
  b.add(
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /F 4 /Rect [100 660 120 680] "
      "/AP << /N << /Yes 6 0 R /Off 7 0 R >> >> >>");
  b.add(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (secret) /V (Hidden value) /F 2 /Rect [100 620 300 640] "
      "/AP << /N 5 0 R >> >>");
  b.add("<< /Type /Annot /Subtype /Highlight /Rect [50 600 150 620] /Popup 15 0 R /AP << /N 8 0 R >> >>");
  b.add("<< /Type /Annot /Subtype /Highlight /F 2 /Rect [50 550 150 570] /AP << /N 8 0 R >> >>");
  b.add(
      "<< /Type /Annot /Subtype /Link /Rect [72 740 160 760] /A << /S /URI /URI (https://example.com/) >> "
      ">>");
  b.add("<< /Type /Annot /Subtype /Popup /Parent 12 0 R /Rect [200 600 300 650] >>");
  b.add("<< /Type /Annot /Subtype /Highlight /Rect [50 500 150 520] /AP << /N 8 0 R >> >>");
  b.add_stream("", "BT /F1 12 Tf 72 750 Td (Page text) Tj ET");
  b.set_root(1);
  return b.build();
}

TEST(Flatten, OptionsChooseWhatIsDrawnAndCounted) {
  struct Case {
    FlattenOptions options;
    FlattenStats stats;
    std::vector<std::string> left;
  };
  // The stats read: taken off the page as content, kept as annotations, pop-ups dropped. With
  // annotations alone, the three visible highlights give 3, the link and the hidden highlight 2,
  // the pop-up 1. With form fields alone, the hidden field leaves with the other two and counts in
  // the 3, while the link gives the 1. With both options off, all three stay zero.
  const Case cases[] = {
      {{false, false},
       {0, 0, 0},
       {"Widget", "Widget", "Widget", "Highlight", "Highlight", "Link", "Popup", "Highlight", "Highlight",
        "Highlight"}},
      // Links are counted whatever the options; other markup and pop-ups are not touched.
      {{false, true},
       {3, 1, 0},
       {"Highlight", "Highlight", "Link", "Popup", "Highlight", "Highlight", "Highlight"}},
      {{true, false}, {3, 2, 1}, {"Widget", "Widget", "Widget", "Highlight", "Link"}},
      // The highlight listed twice is drawn and counted once.
      {{true, true}, {6, 2, 1}, {"Highlight", "Link"}},
  };
  const std::string source = marked_form();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("annotations {} form fields {}", c.options.annotations, c.options.form_fields));
    // Flattening changes the document, so each case starts from a fresh load of the same bytes.
    Document doc = load(source);
    const std::string before = content_of(doc);
    auto stats = velmora_flatten::flatten(doc, c.options);
    ASSERT_TRUE(stats) << stats.error().message();
    EXPECT_EQ(*stats, c.stats);
    EXPECT_EQ(subtypes(doc), c.left);
    auto catalog = doc.dictionary({1, 0});
    ASSERT_TRUE(catalog);
    // The form goes from the catalog once its fields are flattened, since no widget is left to
    // belong to it.
    EXPECT_EQ((*catalog)->contains("AcroForm"), !c.options.form_fields);
    // With nothing selected, the page content must stay the same byte for byte, not merely look
    // the same.
    if (!c.options.annotations && !c.options.form_fields) {
      EXPECT_EQ(content_of(doc), before);
    }
  }
}

// An annotation a viewer does not show (Hidden, NoView) is never drawn into
// the page: it stays an annotation; Print and the other flags do not matter.
TEST(Flatten, AnnotationsViewersDoNotShowStayOffThePage) {
  struct Case {
    const char* what;
    int flags;
    bool drawn;
  };
  // The flags are bits that add up: 36 is NoView 32 plus Print 4, and NoView decides.
  const Case cases[] = {
      {"no flags", 0, true},           {"Print", 4, true},    {"Hidden", 2, false}, {"NoView", 32, false},
      {"NoView and Print", 36, false}, {"ReadOnly", 64, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The page has neither Contents nor Resources, so a drawn case also shows that flattening
    // supplies both.
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>");
    b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "0 g 0 0 100 20 re f");
    b.add(fmt::format("<< /Type /Annot /Subtype /Square /F {} /Rect [50 600 150 620] /AP << /N 4 0 R >> >>",
                      c.flags));
    b.set_root(1);
    Document doc = load(b.build());
    auto stats = velmora_flatten::flatten(doc, {true, false});
    ASSERT_TRUE(stats) << stats.error().message();
    // The parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(*stats, (FlattenStats{c.drawn ? 1u : 0u, c.drawn ? 0u : 1u, 0}));
    EXPECT_EQ(subtypes(doc), c.drawn ? std::vector<std::string>{} : std::vector<std::string>{"Square"});
    // Do is the operator that paints a form XObject, written after the resource name, hence the
    // leading space.
    EXPECT_EQ(content_of(doc).find(" Do") != std::string::npos, c.drawn) << content_of(doc);
  }
}

TEST(Flatten, AppearancesShareResourceNamesAndReadersSeeThePageUnchanged) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftotext", "pdfinfo"}));
  const std::string source = marked_form();
  Document doc = load(source);
  ASSERT_TRUE(velmora_flatten::flatten(doc, {true, true}));

  auto resources = doc.page_resources(0);
  ASSERT_TRUE(resources);
  const pdfobj::Dictionary* xobjects = doc.resolve(*resources->get("XObject")).if_dict();
  ASSERT_NE(xobjects, nullptr);
  // Copied into a vector so that one comparison checks names, targets and order together. The Off
  // stream, object 7, must be absent.
  std::vector<std::pair<std::string, pdfobj::Object>> names(xobjects->begin(), xobjects->end());
  // The text field, the check box's Yes state, then one name for the three highlights.
  EXPECT_EQ(names,
            (std::vector<std::pair<std::string, pdfobj::Object>>{{"VLMFlat", pdfobj::ObjectId{5, 0}},
                                                                 {"VLMFlat1", pdfobj::ObjectId{6, 0}},
                                                                 {"VLMFlat2", pdfobj::ObjectId{8, 0}}}));

  // An incremental save appends the changed objects after the original bytes, so the readers below
  // must follow the newest revision to see the flattened page.
  auto saved = doc.save_incremental();
  ASSERT_TRUE(saved) << saved.error().message();
  velmora_testing::TempDir dir;
  const auto path = dir / "flat.pdf";
  velmora_testing::write_file(path, saved->view());
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  const std::string text = velmora_testing::pdftotext(path);
  EXPECT_NE(text.find("Page text"), std::string::npos) << text;
  EXPECT_NE(text.find("Filled value"), std::string::npos) << text;
  EXPECT_EQ(text.find("Hidden value"), std::string::npos) << text;
  const auto info = velmora_testing::run_program({"pdfinfo", path.string()});
  EXPECT_EQ(info.out.find("AcroForm"), std::string::npos) << info.out;
  // Makes sure that pdfinfo did report on forms; otherwise empty output would pass the check
  // before it.
  EXPECT_NE(info.out.find("Form:"), std::string::npos) << info.out;

  // PDFium drawing the flattened file gives the page it draws from the
  // original's appearances: every mark in the same place.
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  ASSERT_TRUE(pdfium.ok()) << pdfium.problem();
  // The page is 612 points wide, so at this size a pixel covers about one point.
  auto original = pdfium.render_grey(source, 0, 612);
  auto flat = pdfium.render_grey(std::string(saved->view()), 0, 612);
  ASSERT_TRUE(original && flat);
  // The loop indexes both images with one counter, so their sizes must match first.
  ASSERT_EQ(original->pixels.size(), flat->pixels.size());
  int differing = 0, dark = 0;
  for (std::size_t k = 0; k < flat->pixels.size(); ++k) {
    // Only a clear change of grey counts: 255 against 191 differs by 64 and passes, 255 against
    // 190 is counted. Slight differences at the edges of glyphs are thus tolerated.
    differing += std::abs(int(original->pixels[k]) - int(flat->pixels[k])) > 64;
    dark += flat->pixels[k] < 128;
  }
  // Two blank pages would also match each other, so this proves that the marks are there. The
  // highlights alone give about 6000 dark pixels, and the check mark and the text carry the sum
  // past it; with one highlight missing it would fall well short.
  EXPECT_GT(dark, 3 * 2000);  // three filled highlights at least
  // The smallest mark, the 12 by 12 check, covers about 144 pixels, so losing or moving it would
  // exceed this limit.
  EXPECT_LT(differing, 20);
}

// Two text fields whose value has no WinAnsi code: one with an appearance of
// its own, one without any.
std::string fields_beyond_winansi() {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] /DA (/Helv 12 Tf 0 g) >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>");
  // A plain square without text, so drawing it needs neither a font nor a code for the field's
  // value.
  b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20]", "0 g 2 2 10 10 re f");
  b.add(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (drawn) /V <FEFF03A9> /Rect [100 700 300 720] "
      "/AP << /N 4 0 R >> >>");
  // Without an AP, the look of this field could only be made from its value.
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (undrawable) /V <FEFF03A9> /Rect [100 600 300 620] >>");
  b.set_root(1);
  return b.build();
}

TEST(Flatten, AFieldWhoseTextCannotBeDrawnStaysFillable) {
  Document doc = load(fields_beyond_winansi());
  auto stats = velmora_flatten::flatten(doc, {true, true});
  ASSERT_TRUE(stats) << stats.error().message();
  // The appearance the field had is drawn; the other would be an empty box.
  EXPECT_EQ(*stats, (FlattenStats{1, 1, 0}));
  auto left = doc.page_annotation_refs(0);
  ASSERT_TRUE(left);
  // Only object 6 remains, the field without an appearance.
  EXPECT_EQ(*left, (std::vector<pdfobj::ObjectId>{{6, 0}}));
  auto catalog = doc.dictionary({1, 0});
  ASSERT_TRUE(catalog);
  // The remaining widget needs the form to stay fillable, so here AcroForm survives although form
  // fields were selected.
  EXPECT_TRUE((*catalog)->contains("AcroForm"));
  EXPECT_NE(content_of(doc).find("/VLMFlat Do"), std::string::npos);
}

TEST(Flatten, PlacementFitsTheTransformedBoxToTheRect) {
  using velmora_flatten::Matrix;
  using velmora_flatten::Rect;
  struct Case {
    Rect rect, bbox;
    Matrix matrix, cm;
  };
  // The matrix is applied to the box first, then the bounds of the result are scaled and moved
  // onto the rect. In the second case the quarter turn makes the 100 by 20 box 20 by 100, which
  // already fits, so only the shift by 10 remains. In the third, 100 by 20 grows to 200 by 40, a
  // scale of 2, and the corner at 10 needs a shift of 0 - 2 * 10 = -20.
  const Case cases[] = {
      {{50, 700, 150, 720}, {0, 0, 100, 20}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 50, 700}},
      {{10, 10, 30, 110}, {0, 0, 100, 20}, {0, 1, -1, 0, 20, 0}, {1, 0, 0, 1, 10, 10}},
      {{0, 0, 200, 40}, {10, 10, 110, 30}, {1, 0, 0, 1, 0, 0}, {2, 0, 0, 2, -20, -20}},
      // No width to scale by: the width stays as drawn.
      {{50, 700, 150, 720}, {5, 0, 5, 20}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 45, 700}},
  };
  for (const Case& c : cases) EXPECT_EQ(velmora_flatten::placement(c.rect, c.bbox, c.matrix), c.cm);
}

TEST(Flatten, RectFromNormalisesFourNumbersOnly) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  // Objects 4 and 5 hang from nothing on the page; they exist to be reached by reference, as a
  // whole rect with its corners swapped and as a single coordinate.
  b.add("[150 720 50.5 700]");
  b.add("30");
  b.set_root(1);
  Document doc = load(b.build());
  using velmora_flatten::Rect;
  const auto rect = [&](std::string_view text) {
    auto o = pdfobj::parse_object(text);
    EXPECT_TRUE(o) << text;
    return o ? velmora_flatten::rect_from(doc, &*o) : std::nullopt;
  };
  EXPECT_EQ(rect("4 0 R"), (Rect{50.5F, 700, 150, 720}));
  // References are followed inside the array too: the second number becomes 30, and the y values
  // 30 and 0 are then put in order.
  EXPECT_EQ(rect("[0 5 0 R 10 0]"), (Rect{0, 0, 10, 30}));
  // Wrong counts, an element that is not a number, a string in place of the array, and a reference
  // that leads to a number instead of an array.
  for (const char* bad : {"[0 0 10]", "[0 0 10 10 5]", "[0 0 (10) 10]", "(0 0 10 10)", "5 0 R"})
    EXPECT_EQ(rect(bad), std::nullopt) << bad;
  // A null pointer is a permitted input and gives no rect.
  EXPECT_EQ(velmora_flatten::rect_from(doc, nullptr), std::nullopt);
}

}  // namespace
