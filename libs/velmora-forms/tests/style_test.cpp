// Reading and updating the style of existing fields.
#include <gtest/gtest.h>

#include <limits>

#include <velmora_forms/style.hpp>

#include "forms_fixture.hpp"

namespace velmora_forms::style {
namespace {

using testing::FormSpec;
using testing::load;
using testing::normal_content;
using testing::pdf_text;

TEST(FieldFontNearest, Table) {
  struct Case {
    std::string name;
    FieldFont font;
  };
  // Some names fit more than one family, so the order of the tests matters. "DejaVuSansMono" has
  // to be taken as monospaced before its "Sans" counts, and "PT Sans Serif" as sans before its
  // "Serif" does. A name that tells nothing, such as the empty one, gives Helvetica.
  const Case cases[] = {
      {"Helv", FieldFont::Helvetica},
      {"TiRo", FieldFont::Times},
      {"Cour", FieldFont::Courier},
      {"Arial-BoldMT", FieldFont::Helvetica},
      {"PT Sans Serif", FieldFont::Helvetica},
      {"TimesNewRomanPSMT", FieldFont::Times},
      {"CourierNewPSMT", FieldFont::Courier},
      {"DejaVuSansMono", FieldFont::Courier},
      {"Georgia", FieldFont::Times},
      {"", FieldFont::Helvetica},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldFont::nearest(c.name), c.font) << c.name;
}

FieldStyle style_of(const std::string& widget_entries, const std::string& form,
                    const std::string& extra = {}) {
  FormSpec spec;
  spec.form = form;
  // The widget is object 6, so an extra object becomes number 7, the number courier_dr refers to.
  spec.objects = {"<< /Subtype /Widget /T (f) /Rect [0 0 100 20] " + widget_entries + " >>"};
  if (!extra.empty()) spec.objects.push_back(extra);
  pdfobj::Graph g = testing::graph_of(spec);
  return read_style(g, testing::dict(g, 6));
}

TEST(ReadStyle, Table) {
  struct Case {
    std::string widget;
    std::string form;
    FieldStyle style;
  };
  // One font is written directly in the resources and the other is a reference, so both ways of
  // finding a BaseFont are covered.
  const std::string times_dr = "/DR << /Font << /TiRo << /BaseFont /Times-Roman >> >> >>";
  const std::string courier_dr = "/DR << /Font << /F1 7 0 R >> >>";
  // The name in DA is looked up in the form's fonts first: F1 is Courier through object 7, but
  // tells nothing when the form has no fonts. The CMYK colour 0 0 1 0 becomes 1, 1, 0. A DA that
  // is not a string hides the form's DA instead of falling back to it, and an rg with two numbers
  // leaves the colour black. The mark is read from a CA of exactly one character, so "88" gives
  // the default check.
  const Case cases[] = {
      {"/DA (/TiRo 12 Tf 1 0 0 rg)", times_dr, {12, {1, 0, 0}, CheckStyle::Check, FieldFont::Times}},
      {"/DA (/F1 9 Tf 0 0 1 0 k)", courier_dr, {9, {1, 1, 0}, CheckStyle::Check, FieldFont::Courier}},
      {"/DA (/F1 9 Tf 0 0 1 0 k)", "/DA (x)", {9, {1, 1, 0}, CheckStyle::Check, FieldFont::Helvetica}},
      {"", "/Q 0", {0, {0, 0, 0}, CheckStyle::Check, FieldFont::Helvetica}},
      {"", "/DA (/Cour 7 Tf 0.5 g)", {7, {0.5F, 0.5F, 0.5F}, CheckStyle::Check, FieldFont::Courier}},
      {"/DA 5", "/DA (/Cour 7 Tf 0.5 g)", {0, {0, 0, 0}, CheckStyle::Check, FieldFont::Helvetica}},
      {"/DA (/Helv 10 Tf 1 0 rg)", "", {10, {0, 0, 0}, CheckStyle::Check, FieldFont::Helvetica}},
      {"/MK << /CA (l) >>", "", {0, {0, 0, 0}, CheckStyle::Circle, FieldFont::Helvetica}},
      {"/MK << /CA (n) >>", "", {0, {0, 0, 0}, CheckStyle::Square, FieldFont::Helvetica}},
      {"/MK << /CA (8) >>", "", {0, {0, 0, 0}, CheckStyle::Cross, FieldFont::Helvetica}},
      {"/MK << /CA (4) >>", "", {0, {0, 0, 0}, CheckStyle::Check, FieldFont::Helvetica}},
      {"/MK << /CA (88) >>", "", {0, {0, 0, 0}, CheckStyle::Check, FieldFont::Helvetica}},
  };
  for (const Case& c : cases) {
    FieldStyle style = style_of(c.widget, c.form, "<< /Type /Font /BaseFont /CourierNewPSMT >>");
    EXPECT_EQ(style, c.style) << c.widget << " / " << c.form;
  }
}

// Two widgets of "Name" on the page at [10 10 110 30] and [10 50 110 70].
std::string two_widgets() {
  FormSpec spec;
  // Objects 6 to 11 in order: the field, its two widgets, a check box with its own on-state, a
  // check box without any appearance, and an empty stream for the states.
  spec.objects = {
      "<< /T (Name) /FT /Tx /V (Ada) /DA (/Helv 0 Tf 0 g) /Kids [7 0 R 8 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [10 10 110 30] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [10 50 110 70] >>",
      "<< /Type /Annot /Subtype /Widget /T (box) /FT /Btn /Rect [200 100 220 120] /AS /Choice1 "
      "/MK << /BC [0] /CA (4) >> /AP << /N << /Off 11 0 R /Choice1 11 0 R >> /D << /Off 11 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /T (bare) /FT /Btn /Rect [200 10 220 30] >>",
      "<< /Length 0 >>\nstream\n\nendstream",
  };
  spec.annots = {7, 8, 9, 10};
  // The field list names the parent 6, while the page's annotations name its widgets 7 and 8.
  spec.fields = {6, 9, 10};
  return testing::form_pdf(spec);
}

TEST(FindWidget, NearestToTheHint) {
  velmora_doc::Document doc = load(two_widgets());
  // Without a hint the first widget of that name is taken. The last hint of the three has its
  // middle at y 40, as far from 20 as from 60, and again the first one wins.
  EXPECT_EQ(*find_widget(doc, 0, "Name", std::nullopt), (pdfobj::ObjectId{7, 0}));
  EXPECT_EQ(*find_widget(doc, 0, "Name", Rect{12, 48, 108, 72}), (pdfobj::ObjectId{8, 0}));
  EXPECT_EQ(*find_widget(doc, 0, "Name", Rect{10, 30, 110, 50}), (pdfobj::ObjectId{7, 0}));  // a tie
  // Names are compared with case. An unknown name and a page out of range both come back as errors
  // with a message for the user.
  EXPECT_EQ(find_widget(doc, 0, "name", std::nullopt).error().message(),
            "there is no field \"name\" on this page");
  EXPECT_EQ(find_widget(doc, 1, "Name", std::nullopt).error().message(),
            "page index 1 out of range (document has 1 pages)");
  EXPECT_EQ(field_style(doc, 0, "Name", std::nullopt)->font, FieldFont::Helvetica);
}

TEST(UpdateField, TextFieldRestyledAndRedrawn) {
  velmora_doc::Document doc = load(two_widgets());
  FieldUpdate update;
  update.font = FieldFont::Courier;
  // Finite values out of range are brought into it and not refused: the size 200 becomes 144, and
  // the colour parts 1.5 and -0.2 become 1 and 0. The rectangle is given with its x values
  // reversed and is stored in order.
  update.size = 200;
  update.colour = std::array<float, 3>{1.5F, -0.2F, 0.5F};
  update.rect = Rect{110, 50, 10, 80};
  ASSERT_TRUE(update_field(doc, 0, "Name", Rect{10, 50, 110, 70}, update));
  const pdfobj::Graph& g = doc.edited_graph();
  EXPECT_EQ(pdf_text(*testing::dict(g, 8).get("DA")), "(/Cour 144 Tf 1 0 0.5 rg)");
  EXPECT_EQ(pdf_text(*testing::dict(g, 8).get("Rect")), "[10. 50. 110. 80.]");
  // The new DA goes on the chosen widget alone. Written on the field, it would restyle the sibling
  // too.
  EXPECT_FALSE(testing::dict(g, 7).contains("DA"));
  // Both widgets of the field redrawn; the other keeps the field's DA.
  EXPECT_NE(normal_content(g, 8).find("/Cour 144 Tf\n1 0 0.5 rg"), std::string::npos) << normal_content(g, 8);
  EXPECT_NE(normal_content(g, 7).find("/Helv "), std::string::npos) << normal_content(g, 7);
  // The hint is now the rectangle just stored, since the widget has moved away from the old one.
  EXPECT_EQ(field_style(doc, 0, "Name", Rect{10, 50, 110, 80})->size, 144);

  // Font and colour are not set in this update, so they are taken from the DA written above. A
  // negative size becomes 0, the value that leaves the size to the viewer.
  update = FieldUpdate{};
  update.size = -5;
  ASSERT_TRUE(update_field(doc, 0, "Name", Rect{10, 50, 110, 80}, update));
  EXPECT_EQ(pdf_text(*testing::dict(doc.edited_graph(), 8).get("DA")), "(/Cour 0 Tf 1 0 0.5 rg)");
}

TEST(UpdateField, CheckboxKeepsItsOnStateAndGetsASquare) {
  velmora_doc::Document doc = load(two_widgets());
  FieldUpdate update;
  update.check = CheckStyle::Circle;
  update.rect = Rect{200, 100, 240, 125};
  update.colour = std::array<float, 3>{0, 0, 1};
  ASSERT_TRUE(update_field(doc, 0, "box", std::nullopt, update));
  const pdfobj::Dictionary& box = testing::dict(doc.edited_graph(), 9);
  // The rectangle asked for is 40 by 25. The shorter side is used for both, measured from the
  // lower left corner, so the right edge ends at 200 + 25.
  EXPECT_EQ(pdf_text(*box.get("Rect")), "[200. 100. 225. 125.]");
  // Only the mark's character changes; the border colour next to it must survive.
  EXPECT_EQ(pdf_text(*box.get("MK")), "<</BC [0]/CA (l)>>");
  EXPECT_EQ(pdf_text(*box.get("DA")), "(/ZaDb 0 Tf 0 0 1 rg)");
  // The box was on under the name Choice1, and the redrawn states keep that name. A new name would
  // leave AS, and values already stored, pointing at a state that no longer exists.
  EXPECT_EQ(pdf_text(*box.get("AS")), "/Choice1");
  const pdfobj::Dictionary& ap = *box.get_dict("AP");
  // The old D entry is gone, as it would still show the previous mark.
  EXPECT_EQ(ap.size(), 1u);
  ASSERT_TRUE(ap.get_dict("N"));
  EXPECT_EQ(ap.get_dict("N")->entries()[0].first, "Off");
  EXPECT_EQ(ap.get_dict("N")->entries()[1].first, "Choice1");
  EXPECT_EQ(read_style(doc.edited_graph(), box).check, CheckStyle::Circle);

  // An update with nothing set still draws the widget. This box has no appearance to take an
  // on-state name from, so it gets "Yes".
  ASSERT_TRUE(update_field(doc, 0, "bare", std::nullopt, FieldUpdate{}));
  const pdfobj::Dictionary& bare = *testing::dict(doc.edited_graph(), 10).get_dict("AP")->get_dict("N");
  EXPECT_EQ(bare.entries()[1].first, "Yes");
}

TEST(UpdateField, RefusesNumbersThatAreNotFiniteAndChangesNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  velmora_doc::Document doc = load(two_widgets());
  // Compared at the end, so that none of the three refused updates may have left a partial change.
  const pdfobj::Graph before = doc.edited_graph();
  FieldUpdate update;
  update.rect = Rect{0, nan, 10, 10};
  EXPECT_EQ(update_field(doc, 0, "Name", std::nullopt, update).error().message(),
            "the field rectangle must be given as finite numbers");
  update = FieldUpdate{};
  update.size = nan;
  EXPECT_EQ(update_field(doc, 0, "Name", std::nullopt, update).error().kind, FormsErrorKind::NotFinite);
  update = FieldUpdate{};
  // Infinity is refused although 1.5 was accepted and clamped in the restyling test: only finite
  // numbers reach the clamping.
  update.colour = std::array<float, 3>{0, std::numeric_limits<float>::infinity(), 0};
  EXPECT_EQ(update_field(doc, 0, "box", std::nullopt, update).error().kind, FormsErrorKind::NotFinite);
  EXPECT_TRUE(pdfobj::changed_objects(doc.edited_graph(), before).empty());
}

TEST(UpdateField, ParentFieldOnTwoPagesRedrawsBothWidgets) {
  // Built by hand because FormSpec gives a single page. Objects are numbered in the order they are
  // added, so a line inserted here would shift the references. The form has neither fonts nor a DA
  // of its own.
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [6 0 R] >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [7 0 R] >>");
  b.add("<< /T (city) /FT /Tx /V (Lyon) /Kids [6 0 R 7 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 100 20] >>");
  b.add("<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 100 20] >>");
  b.set_root(1);
  velmora_doc::Document doc = load(b.build());
  FieldUpdate update;
  update.font = FieldFont::Times;
  // Page index 1 is the second page, so the widget that is restyled is object 7.
  ASSERT_TRUE(update_field(doc, 1, "city", std::nullopt, update));
  EXPECT_NE(normal_content(doc.edited_graph(), 6).find("(Lyon) Tj"), std::string::npos);
  EXPECT_NE(normal_content(doc.edited_graph(), 7).find("/TiRo "), std::string::npos);
  // The widget on the first page is redrawn with the field's value but keeps its old font, since
  // the style belongs to one widget.
  EXPECT_EQ(normal_content(doc.edited_graph(), 6).find("/TiRo "), std::string::npos);
  // The form gained the Times font its new DA names.
  auto saved = doc.save_incremental();
  ASSERT_TRUE(saved);
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "styled.pdf", saved->view());
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "styled.pdf"), "");
}

}  // namespace
}  // namespace velmora_forms::style
