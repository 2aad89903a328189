// Creating text fields and check boxes, checked by independent readers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include <velmora_forms/appearance.hpp>
#include <velmora_forms/create.hpp>
#include <velmora_forms/fields.hpp>
#include <velmora_forms/values.hpp>
#include <velmora_testing/pdfium_reader.hpp>

#include "forms_fixture.hpp"

namespace velmora_forms {
namespace {

using pdfobj::Object;
using testing::encoded;
using testing::FormSpec;
using testing::load;
using testing::pdf_text;

// Pins the exact text of numbers, colours and DA strings, which the expected dictionaries in the
// tests below rely on.
TEST(FieldTexts, NumbersColoursAndDa) {
  struct Number {
    float value;
    std::string text;
  };
  // At most three decimals are written, without trailing zeros. -0.0004 rounds to 0 and must lose
  // its sign, and 0.0005F is slightly above one half of the last place, so it rounds up to 0.001.
  for (const Number& n : {Number{12, "12"}, Number{0.35F, "0.35"}, Number{0.1234F, "0.123"},
                          Number{-0.0004F, "0"}, Number{-0.0F, "0"}, Number{12.5F, "12.5"},
                          Number{-2.25F, "-2.25"}, Number{100, "100"}, Number{0.0005F, "0.001"}})
    EXPECT_EQ(number(n.value), n.text) << n.value;

  // Equal channels use the short grey operator; otherwise rg is written.
  EXPECT_EQ(fill_colour(0.2F, 0.2F, 0.2F), "0.2 g");
  EXPECT_EQ(fill_colour(1, 0, 0), "1 0 0 rg");
  EXPECT_EQ(text_da(FieldStyle{12.5F, {0, 0, 0}, CheckStyle::Check, FieldFont::Courier}),
            "/Cour 12.5 Tf 0 g");
  EXPECT_EQ(text_da(FieldStyle{0, {1, 0, 0}, CheckStyle::Check, FieldFont::Times}), "/TiRo 0 Tf 1 0 0 rg");
  // A negative size is written as 0, the same as automatic size.
  EXPECT_EQ(text_da(FieldStyle{-4, {0, 0, 0}, CheckStyle::Check, FieldFont::Helvetica}), "/Helv 0 Tf 0 g");
}

TEST(CheckboxDrawing, GlyphsTable) {
  // The frame is 1 wide and its path lies 0.5 inside the box, so the stroke ends exactly at the
  // edge: 0.5 + 19 + 0.5 = 20.
  const std::string box = "0.95 g\n0 0 20 20 re\nf\n0.35 G\n1 w\n0.5 0.5 19 19 re\nS\n";
  struct Case {
    CheckStyle check;
    std::string glyph;
  };
  // For a side of 20 the inset is 0.22 × 20 = 4.4, the far edge 20 - 4.4 = 15.6 and the line width
  // 0.14 × 20 = 2.8. The circle has radius 5.6 around 10, and its control points lie 5.6 ×
  // 0.552285 = 3.092794 from the axes. The check mark starts at 0.55 of the side, here 11.
  const Case cases[] = {
      {CheckStyle::Check, "0 0 1 RG\n2.8 w\n1 J\n1 j\n4.4 11 m\n8.4 4.4 l\n15.6 15.6 l\nS"},
      {CheckStyle::Cross, "0 0 1 RG\n2.8 w\n1 J\n1 j\n4.4 4.4 m\n15.6 15.6 l\n4.4 15.6 m\n15.6 4.4 l\nS"},
      {CheckStyle::Circle,
       "0 0 1 rg\n15.6 10 m\n15.6 13.092794 13.092794 15.6 10 15.6 c\n6.9072056 15.6 4.4 13.092794 4.4 10 c\n"
       "4.4 6.9072056 6.9072056 4.4 10 4.4 c\n13.092794 4.4 15.6 6.9072056 15.6 10 c\nf"},
      {CheckStyle::Square, "0 0 1 rg\n4.4 4.4 11.2 11.2 re\nf"},
  };
  for (const Case& c : cases) {
    FieldStyle style{0, {0, 0, 1}, c.check, FieldFont::Helvetica};
    EXPECT_EQ(encoded(checkbox_checked_ops(style, 20, 20)), box + c.glyph);
  }
  // The encoded operations have no newline after the last one, so the one that joins box and glyph
  // is cut off.
  EXPECT_EQ(encoded(checkbox_box_ops(20, 20)), box.substr(0, box.size() - 1));
  // Small boxes: inset 0.22 × 12 and width 0.14 × 12; at 6 the minimums 1.5 and 1.
  std::string twelve = encoded(checkbox_checked_ops(FieldStyle{}, 12, 12));
  EXPECT_NE(twelve.find("1.68 w\n1 J\n1 j\n2.64 6.6 m"), std::string::npos) << twelve;
  std::string six = encoded(checkbox_checked_ops(FieldStyle{}, 6, 6));
  EXPECT_NE(six.find("1 w\n1 J\n1 j\n1.5 3.3 m"), std::string::npos) << six;
}

velmora_doc::Document blank_page() {
  FormSpec spec;
  spec.form = "none";
  return load(testing::form_pdf(spec));
}

// Expects the catalog to be object 1 and AcroForm to be a reference. Nothing is checked before
// dereferencing, so call it only once the document has a form.
const pdfobj::Dictionary& form_of(const velmora_doc::Document& doc) {
  const auto& catalog = **doc.dictionary({1, 0});
  return **doc.dictionary(*catalog.get_ref("AcroForm"));
}

// Creates a field in a document that already has a form, then checks the field, the form's
// entries, the appearance stream and the page's annotation list.
TEST(CreateField, TextFieldEntriesAndForm) {
  velmora_doc::Document doc =
      load(testing::form_pdf(FormSpec{.form = "/DA (/TiRo 10 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >>"}));
  NewField field{"Name", {10, 10, 110, 30}, 0, NewFieldKind::Text};
  auto id = create_field_styled(doc, field, FieldStyle{12, {1, 0, 0}, CheckStyle::Check, FieldFont::Times});
  ASSERT_TRUE(id) << id.error().message();
  // The Helvetica font of the form is there already (object 5); Times is new (6), then the stream (7).
  EXPECT_EQ(*id, (pdfobj::ObjectId{8, 0}));
  // The whole dictionary is compared as text, so the order of its keys and the real or integer
  // form of its numbers count too.
  EXPECT_EQ(pdf_text(Object(**doc.dictionary(*id))),
            "<</Type /Annot/Subtype /Widget/T (Name)/Rect [10. 10. 110. 30.]/F 4/FT /Tx/V ()/DA (/TiRo 12 Tf "
            "1 0 0 rg)"
            "/BS <</W 0/S /S>>/AP <</N 7 0 R>>>>");
  // The form came with /TiRo 10 as its DA. Creating a text field replaces that with the Helvetica
  // default, while the check box test below expects it to stay.
  const pdfobj::Dictionary& form = form_of(doc);
  EXPECT_EQ(pdf_text(*form.get("DA")), "(/Helv 0 Tf 0 g)");
  EXPECT_EQ(pdf_text(*form.get("NeedAppearances")), "true");
  EXPECT_EQ(pdf_text(*form.get("Fields")), "[8 0 R]");
  // The existing Helv entry keeps its object 5, and only the missing font is added.
  EXPECT_EQ(pdf_text(*form.get("DR")), "<</Font <</Helv 5 0 R/TiRo 6 0 R>>>>");
  // The box starts at the origin and takes its size from the rectangle: 110 - 10 = 100 by 30 - 10
  // = 20.
  EXPECT_EQ(pdf_text(Object(doc.edited_graph().find({7, 0})->as_stream().dict)),
            "<</Type /XObject/Subtype /Form/BBox [0 0 100. 20.]/Resources <<>>>>");
  EXPECT_EQ(*doc.page_annotation_refs(0), std::vector<pdfobj::ObjectId>{*id});
}

TEST(CreateField, TextRectangleKeepsItsOrderAndGetsAtLeastOnePoint) {
  velmora_doc::Document doc = blank_page();
  auto id = create_field_styled(doc, {"a", {110, 10, 10, 30}, 0, NewFieldKind::Text}, FieldStyle{});
  ASSERT_TRUE(id);
  // Unlike a check box, a text field has its corners written in the order given, even with right
  // before left.
  EXPECT_EQ(pdf_text(*(*doc.dictionary(*id))->get("Rect")), "[110. 10. 10. 30.]");
  auto zero = create_field_styled(doc, {"b", {10, 10, 10, 30}, 0, NewFieldKind::Text}, FieldStyle{});
  ASSERT_TRUE(zero);
  auto ap = (*doc.dictionary(*zero))->get_dict("AP")->get_ref("N");
  // The rectangle is 10 - 10 = 0 wide, and the appearance box is raised to 1.
  EXPECT_EQ(pdf_text(*doc.edited_graph().find(*ap)->as_stream().dict.get("BBox")), "[0 0 1. 20.]");
}

TEST(CreateField, CheckboxIsASquareAtTheTopLeft) {
  struct Case {
    std::array<float, 4> rect;
    std::string written;
  };
  // The shorter side sets the square, and the top left corner stays. 100 by 20 becomes 20 by 20,
  // and swapped corners give the same. 5 by 5 is raised to 12, so the bottom moves to 100 - 12 =
  // 88 and the right edge to 50 + 12 = 62.
  const Case cases[] = {
      {{10, 10, 110, 30}, "[10. 10. 30. 30.]"},
      {{110, 30, 10, 10}, "[10. 10. 30. 30.]"},
      {{50, 95, 55, 100}, "[50. 88. 62. 100.]"},
  };
  for (const Case& c : cases) {
    velmora_doc::Document doc =
        load(testing::form_pdf(FormSpec{.form = "/DA (/TiRo 10 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >>"}));
    auto id = create_field_styled(doc, {"agree", c.rect, 0, NewFieldKind::Checkbox},
                                  FieldStyle{30, {0, 0.5F, 0}, CheckStyle::Cross, FieldFont::Times});
    ASSERT_TRUE(id);
    const pdfobj::Dictionary& field = **doc.dictionary(*id);
    EXPECT_EQ(pdf_text(*field.get("Rect")), c.written);
    // The style asks for Times at 30, but a check box is always expected in ZaDb at size 0; only
    // the colour is taken over.
    EXPECT_EQ(pdf_text(*field.get("DA")), "(/ZaDb 0 Tf 0 0.5 0 rg)");
    // Caption 8 stands for the cross, the same code that check_of reads back.
    EXPECT_EQ(pdf_text(*field.get("MK")), "<</BC [0.35 0.35 0.35]/BG [0.95 0.95 0.95]/CA (8)>>");
    // Object 6 is the new ZaDb font, so the two state streams follow as 7 and 8.
    EXPECT_EQ(pdf_text(*field.get("AP")), "<</N <</Off 7 0 R/Yes 8 0 R>>>>");
    EXPECT_EQ(pdf_text(*field.get("V")), "/Off");
    EXPECT_EQ(pdf_text(*form_of(doc).get("DA")), "(/TiRo 10 Tf 0 g)");
    EXPECT_EQ(pdf_text(*form_of(doc).get("DR")), "<</Font <</Helv 5 0 R/ZaDb 6 0 R>>>>");
  }
}

TEST(CreateField, Names) {
  velmora_doc::Document doc = blank_page();
  EXPECT_EQ(create_field_styled(doc, {"   ", {0, 0, 10, 10}, 0, NewFieldKind::Text}, FieldStyle{})
                .error()
                .message(),
            "field name must not be empty");
  // The name is an em space, U+2003 in UTF-8, and a tab, so blankness is not judged by ASCII
  // spaces alone.
  EXPECT_EQ(create_field_styled(doc, {"\xE2\x80\x83\t", {0, 0, 10, 10}, 0, NewFieldKind::Text}, FieldStyle{})
                .error()
                .kind,
            FormsErrorKind::EmptyName);
  auto spaced = create_field_styled(doc, {"  x ", {0, 0, 10, 10}, 0, NewFieldKind::Text}, FieldStyle{});
  // Spaces around a name that is not blank are kept.
  EXPECT_EQ(pdf_text(*(*doc.dictionary(*spaced))->get("T")), "(  x )");
  // Not ASCII: a UTF-16 text string, so every reader shows the name as typed.
  auto accented =
      create_field_styled(doc, {"Straße", {0, 0, 10, 10}, 0, NewFieldKind::Checkbox}, FieldStyle{});
  // FEFF is the byte order mark of UTF-16BE, and 00DF is the ß.
  EXPECT_EQ(pdf_text(*(*doc.dictionary(*accented))->get("T")), "<FEFF005300740072006100DF0065>");
  EXPECT_EQ(*full_name(doc.edited_graph(), **doc.dictionary(*accented)), "Straße");
  // The same name twice makes two fields.
  EXPECT_TRUE(create_field_styled(doc, {"  x ", {0, 0, 10, 10}, 0, NewFieldKind::Text}, FieldStyle{}));
  // Only the lengths are compared. This pins three references with one, two and two digits, not
  // the object numbers themselves.
  EXPECT_EQ(pdf_text(*form_of(doc).get("Fields")).size(), std::string("[7 0 R 10 0 R 12 0 R]").size());
}

TEST(CreateField, RefusesNumbersThatAreNotFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    NewField field;
    FieldStyle style;
    std::string message;
  };
  // Besides NaN and infinity, one case has finite corners whose distance, 3e38 + 3e38 = 6e38, is
  // beyond the largest float, about 3.4e38.
  const Case cases[] = {
      {{"a", {nan, 0, 10, 10}, 0, NewFieldKind::Text},
       {},
       "the field rectangle must be given as finite numbers"},
      {{"a", {0, 0, inf, 10}, 0, NewFieldKind::Checkbox},
       {},
       "the field rectangle must be given as finite numbers"},
      {{"a", {-3e38F, 0, 3e38F, 10}, 0, NewFieldKind::Text},
       {},
       "the field rectangle must be given as finite numbers"},
      {{"a", {0, 0, 10, 10}, 0, NewFieldKind::Text},
       {nan, {0, 0, 0}},
       "the field size must be given as finite numbers"},
      {{"a", {0, 0, 10, 10}, 0, NewFieldKind::Checkbox},
       {0, {0, inf, 0}},
       "the field colour must be given as finite numbers"},
  };
  for (const Case& c : cases) {
    velmora_doc::Document doc = blank_page();
    const std::size_t objects = doc.edited_graph().size();
    auto id = create_field_styled(doc, c.field, c.style);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message(), c.message);
    // An unchanged object count shows that the refusal came before any font, stream or field was
    // added.
    EXPECT_EQ(doc.edited_graph().size(), objects);
  }
}

// Page indexes count from 0, so the only page of this document is 0.
TEST(CreateField, PageOutOfRange) {
  velmora_doc::Document doc = blank_page();
  auto id = create_field_styled(doc, {"a", {0, 0, 10, 10}, 3, NewFieldKind::Text}, FieldStyle{});
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message(), "page index 3 out of range (document has 1 pages)");
}

// ---- independent readers ----

// Pixels darker than `level` inside a rectangle of page points (page 300 × 200
// drawn 600 pixels wide).
int dark_pixels(const velmora_testing::PdfiumReader::Grey& page, std::array<double, 4> rect,
                int level = 100) {
  int count = 0;
  // Pixels per point, 600 / 300 = 2.
  const double scale = page.width / 300.0;
  // PDF points count from the bottom and image rows from the top, so y is flipped. The rectangle
  // 20 120 220 150 covers rows (200 - 150) × 2 = 100 up to 160 and columns 40 up to 440, the end
  // not included.
  for (int y = static_cast<int>((200 - rect[3]) * scale); y < static_cast<int>((200 - rect[1]) * scale); ++y)
    for (int x = static_cast<int>(rect[0] * scale); x < static_cast<int>(rect[2] * scale); ++x)
      if (page.at(x, y) < level) ++count;
  return count;
}

// pdftoppm's grey rendering of page 1 at 144 dpi (600 pixels wide).
std::optional<velmora_testing::PdfiumReader::Grey> poppler_grey(const std::filesystem::path& pdf) {
  auto result =
      velmora_testing::run_program({"pdftoppm", "-gray", "-r", "144", "-f", "1", "-l", "1", pdf.string()});
  if (result.exit_code != 0) return std::nullopt;
  // Binary PGM: "P5\n600 400\n255\n" then the samples.
  std::istringstream in(result.out);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  // Takes exactly the one whitespace byte that ends the header. Skipping all whitespace could
  // swallow samples, as grey values 10 and 32 look like a newline and a space.
  in.get();
  velmora_testing::PdfiumReader::Grey grey{width, height, {}};
  grey.pixels.resize(static_cast<std::size_t>(width) * height);
  in.read(reinterpret_cast<char*>(grey.pixels.data()), static_cast<std::streamsize>(grey.pixels.size()));
  // A short read sets the stream's fail bit, so a truncated image is refused here too.
  if (magic != "P5" || !in) return std::nullopt;
  return grey;
}

// Follows a text field from creation through filling to display. It renders the page before and
// after, so the ink found can only come from the value, and then asks other programs about the
// same file.
TEST(CreateFieldReaders, TextFieldGivenAValueShowsItInPdfiumAndPoppler) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftoppm", "pdftotext", "pdfinfo"}));
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  ASSERT_TRUE(pdfium.ok()) << pdfium.problem();

  velmora_doc::Document doc = blank_page();
  const std::array<double, 4> rect{20, 120, 220, 150};
  auto id = create_field_styled(doc, {"customer", {20, 120, 220, 150}, 0, NewFieldKind::Text},
                                FieldStyle{14, {0, 0, 0}, CheckStyle::Check, FieldFont::Times});
  ASSERT_TRUE(id);
  auto before = doc.save_incremental();
  ASSERT_TRUE(before);
  auto empty_page = pdfium.render_grey(before->view(), 0, 600);
  ASSERT_TRUE(empty_page);
  // An empty field must draw nothing dark, or the count after filling would prove little.
  EXPECT_EQ(dark_pixels(*empty_page, rect), 0);

  // Setting V alone does not change what is painted; the appearance has to be written anew
  // afterwards.
  doc.edited_graph().find_mut(*id)->as_dict().set("V", pdfobj::literal("Velmora 2026"));
  auto counts = appearance::write_text_appearances(
      doc.edited_graph(), [](const std::string& name) { return name == "customer"; });
  EXPECT_EQ(counts, (appearance::Counts{1, 0}));
  auto saved = doc.save_incremental();
  ASSERT_TRUE(saved);

  velmora_testing::TempDir dir;
  const auto path = dir / "filled.pdf";
  velmora_testing::write_file(path, saved->view());
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");

  auto drawn = pdfium.render_grey(saved->view(), 0, 600);
  ASSERT_TRUE(drawn);
  // The field covers 400 × 60 = 24000 pixels, so 200 asks for real glyphs without depending on how
  // a renderer smooths them.
  EXPECT_GT(dark_pixels(*drawn, rect), 200);
  // Looks at the strip below the field, whose bottom edge is at 120, to show that the text has not
  // been painted elsewhere.
  EXPECT_EQ(dark_pixels(*drawn, {0, 0, 300, 115}), 0);
  auto poppler = poppler_grey(path);
  ASSERT_TRUE(poppler);
  EXPECT_GT(dark_pixels(*poppler, rect), 200);

  // Shows that the value is drawn as text that can be extracted, not just as dark shapes.
  EXPECT_NE(velmora_testing::pdftotext(path).find("Velmora 2026"), std::string::npos);
  auto info = velmora_testing::run_program({"pdfinfo", path.string()});
  EXPECT_NE(info.out.find("AcroForm"), std::string::npos) << info.out;
}

// Saves the document in three states, off, on and off again, and compares how each is drawn.
TEST(CreateFieldReaders, CheckboxTogglesBetweenItsAppearances) {
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  ASSERT_TRUE(pdfium.ok()) << pdfium.problem();
  velmora_doc::Document doc = blank_page();
  const std::array<double, 4> rect{100, 80, 130, 110};
  ASSERT_TRUE(create_field_styled(doc, {"agree", {100, 80, 130, 110}, 0, NewFieldKind::Checkbox},
                                  FieldStyle{0, {0, 0, 0}, CheckStyle::Check, FieldFont::Helvetica}));
  auto off = doc.save_incremental();
  ASSERT_TRUE(off);
  // Yes is the name of the on state that creation gave the box, so it is matched as a state name.
  // The result 1 is the one widget written.
  EXPECT_EQ(button::set_button_states(doc.edited_graph(), {{"agree", "Yes"}}), 1u);
  auto on = doc.save_incremental();
  ASSERT_TRUE(on);
  // Off matches no on state and is not a truthy word either, so the box is cleared.
  EXPECT_EQ(button::set_button_states(doc.edited_graph(), {{"agree", "Off"}}), 1u);
  auto off_again = doc.save_incremental();
  ASSERT_TRUE(off_again);

  auto dark = [&](const pdfobj::SharedBytes& bytes) {
    // The level is 40 because the frame's grey of 0.35 is about 89 of 255 and would count as dark
    // at the default of 100. This way only the black mark is counted.
    auto page = pdfium.render_grey(bytes.view(), 0, 600);
    // A failed rendering gives -1, which fails both the test for 0 and the test for more than 100.
    return page ? dark_pixels(*page, rect, 40) : -1;
  };
  EXPECT_EQ(dark(*off), 0);
  EXPECT_GT(dark(*on), 100);
  EXPECT_EQ(dark(*off_again), 0);

  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "on.pdf", on->view());
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "on.pdf"), "");
  // Uses the same level of 40 so that this renderer's frame is not taken for the mark either.
  auto poppler = poppler_grey(dir / "on.pdf");
  ASSERT_TRUE(poppler);
  EXPECT_GT(dark_pixels(*poppler, rect, 40), 100);
}

}  // namespace
}  // namespace velmora_forms
