// The passes that redraw text and choice widgets.
#include <gtest/gtest.h>

#include <velmora_forms/appearance.hpp>
#include <velmora_testing/pdfium_reader.hpp>

#include "forms_fixture.hpp"

namespace velmora_forms::appearance {
namespace {

using pdfobj::Object;
using testing::dict;
using testing::FormSpec;
using testing::graph_of;
using testing::normal_content;
using testing::pdf_text;

const NameFilter kAll = [](const std::string&) { return true; };

// Object 7 holds an old normal appearance for widgets that refer to it.
const std::string kOldAppearance =
    "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Length 0 >>\nstream\n\nendstream";

std::string text_widget(const std::string& name, const std::string& entries) {
  return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /Rect [0 0 100 20] " + entries + " >>";
}

// An absent key, a value that is not a boolean and a plain false all give false here. The form
// dictionary has to be object 4, so the case without a form looks at the catalog instead.
bool need_appearances(const pdfobj::Graph& g) {
  const Object* need = dict(g, 4).get("NeedAppearances");
  return need && need->is_bool() && need->as_bool();
}

TEST(WriteMissingAppearances, RedrawsEveryWidgetOfAFieldThatLacksOne) {
  FormSpec spec;
  // Widgets 8 and 9 belong to field 6, and only 9 has no appearance. Both are redrawn, so that one
  // value is not shown in two different drawings. Widget 10 already has an appearance, and 11 has
  // an empty value.
  spec.objects = {
      "<< /T (name) /FT /Tx /V (Ada) /Kids [8 0 R 9 0 R] >>",
      kOldAppearance,
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 100 20] /AP << /N 7 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 30 100 50] >>",
      text_widget("other", "/V (kept) /AP << /N 7 0 R >>"),
      text_widget("empty", "/V ()"),
  };
  pdfobj::Graph g = graph_of(spec);
  // The first number counts widgets whose text was drawn, the second those whose text could not
  // be. A field with two widgets therefore counts twice.
  EXPECT_EQ(write_missing_appearances(g), (Counts{2, 0}));
  EXPECT_NE(normal_content(g, 8).find("(Ada) Tj"), std::string::npos);
  EXPECT_NE(normal_content(g, 9).find("(Ada) Tj"), std::string::npos);
  // Still the old object 7: a field whose widgets all have appearances is passed over when the
  // form makes no request.
  EXPECT_EQ(dict(g, 10).get_dict("AP")->get_ref("N"), (pdfobj::ObjectId{7, 0}));
  EXPECT_FALSE(dict(g, 11).contains("AP"));
  EXPECT_FALSE(need_appearances(g));

  // The empty field is drawn when a filter names it.
  EXPECT_EQ(write_text_appearances(g, [](const std::string& n) { return n == "empty"; }), (Counts{1, 0}));
  // With no text and no border or background, only the empty marked-content pair is left.
  EXPECT_EQ(normal_content(g, 11), "/Tx BMC\nEMC");
}

TEST(WriteMissingAppearances, NeedAppearancesRedrawsEveryFieldWithAValue) {
  FormSpec spec;
  spec.form = "/NeedAppearances true";
  // Widgets a and b already have appearances and are drawn again only because the form asks for
  // it. An empty array counts as no value, and d is not a text or choice field, which leaves two.
  spec.objects = {text_widget("a", "/V (one) /AP << /N 7 0 R >>"), kOldAppearance,
                  text_widget("b", "/FT /Ch /Opt [(x) (y)] /V [(y)] /AP << /N 7 0 R >>"),
                  text_widget("c", "/FT /Ch /V []"), text_widget("d", "/FT /Btn /V /Yes")};
  pdfobj::Graph g = graph_of(spec);
  EXPECT_EQ(write_missing_appearances(g), (Counts{2, 0}));
  // This pass answers the request but leaves it standing; settle_reader_appearances is the one
  // that withdraws it.
  EXPECT_TRUE(need_appearances(g));
}

TEST(WriteMissingAppearances, NothingToDoAddsNothing) {
  FormSpec spec;
  spec.objects = {text_widget("a", "/V (one) /AP << /N 7 0 R >>"), kOldAppearance};
  pdfobj::Graph g = graph_of(spec);
  // Taken before the pass, so that even an unused font or stream added along the way would show up
  // in the comparison.
  const std::size_t objects = g.size();
  EXPECT_EQ(write_missing_appearances(g), (Counts{0, 0}));
  EXPECT_EQ(g.size(), objects);
}

TEST(WriteTextAppearances, StreamDictionaryAndResources) {
  FormSpec spec;
  // Both N and D start at the old drawing, and AS is set, so the test can show which of these the
  // pass replaces and which it leaves.
  spec.objects = {text_widget("a", "/V (one) /DA (/Helv 10 Tf 0 g) /AP << /N 7 0 R /D 7 0 R >> /AS /Off"),
                  kOldAppearance};
  pdfobj::Graph g = graph_of(spec);
  EXPECT_EQ(write_text_appearances(g, kAll), (Counts{1, 0}));
  const pdfobj::Dictionary& widget = dict(g, 6);
  // Objects 1 to 7 exist beforehand, so the new stream is number 8. The whole AP is replaced: a D
  // left behind would still show the old text when the widget is pressed.
  EXPECT_EQ(pdf_text(*widget.get("AP")), "<</N 8 0 R>>");
  EXPECT_EQ(pdf_text(*widget.get("AS")), "/Off");
  const pdfobj::Stream& stream = g.find({8, 0})->as_stream();
  // The form's Helvetica (object 5) has exactly the four entries of a standard face.
  EXPECT_EQ(pdf_text(Object(stream.dict)),
            "<</Type /XObject/Subtype /Form/BBox [0 0 100. 20.]/Resources <</Font <</Helv 5 0 R>>>>>>");
}

TEST(WriteTextAppearances, RotationGivesTheMatrix) {
  struct Case {
    std::string r;
    std::string bbox_and_matrix;
  };
  // The matrix turns the upright box back onto the widget's rectangle. For 90, a point (x, y) goes
  // to (100 - y, x), so the corner (20, 100) of the 20 by 100 box lands on (0, 20). For 45 the
  // expected text closes the dictionary straight after Resources, which shows that no Matrix is
  // written.
  const Case cases[] = {
      {"90", "/BBox [0 0 20. 100.]/Resources <</Font <</Helv 5 0 R>>>>/Matrix [0. 1. -1. 0. 100. 0.]"},
      {"-90", "/BBox [0 0 20. 100.]/Resources <</Font <</Helv 5 0 R>>>>/Matrix [0. -1. 1. 0. 0. 20.]"},
      {"180", "/BBox [0 0 100. 20.]/Resources <</Font <</Helv 5 0 R>>>>/Matrix [-1. 0. 0. -1. 100. 20.]"},
      {"45", "/BBox [0 0 100. 20.]/Resources <</Font <</Helv 5 0 R>>>>>>"},
  };
  for (const Case& c : cases) {
    FormSpec spec;
    spec.objects = {text_widget("a", "/V (one) /MK << /R " + c.r + " >>")};
    pdfobj::Graph g = graph_of(spec);
    write_text_appearances(g, kAll);
    // The widget is object 6 and nothing follows it, so the stream just written is object 7.
    std::string written = pdf_text(Object(g.find({7, 0})->as_stream().dict));
    EXPECT_NE(written.find(c.bbox_and_matrix), std::string::npos) << c.r << ": " << written;
  }
}

TEST(WriteTextAppearances, TextOutsideWinAnsiGetsAFrameAndAsksViewersToRedraw) {
  FormSpec spec;
  // The string is UTF-16 with a byte order mark and holds a capital omega, which has no WinAnsi
  // code.
  spec.objects = {text_widget("a", "/V <FEFF03A9> /MK << /BG [1] >>")};
  pdfobj::Graph g = graph_of(spec);
  // No text drawn, one widget whose text could not be, and its id in the list of widgets that got
  // a frame only.
  const Counts framed{0, 1, {{6, 0}}};
  EXPECT_EQ(write_text_appearances(g, kAll), framed);
  EXPECT_EQ(normal_content(g, 6), "1 g\n0 0 100 20 re\nf\n/Tx BMC\nEMC");
  // A frame uses no font, so the resources stay empty.
  EXPECT_EQ(pdf_text(*g.find({7, 0})->as_stream().dict.get("Resources")), "<<>>");
  EXPECT_TRUE(need_appearances(g));

  // Without a form the frame is still written, and no form is made.
  spec.form = "none";
  // A fresh graph, because the first one already carries the frame. The widget is reached even
  // without a form, so the pass does not depend on the form's field list.
  g = graph_of(spec);
  EXPECT_EQ(write_text_appearances(g, kAll), framed);
  EXPECT_EQ(normal_content(g, 6), "1 g\n0 0 100 20 re\nf\n/Tx BMC\nEMC");
  EXPECT_FALSE(dict(g, 1).contains("AcroForm"));
}

TEST(WriteTextAppearances, AnAppearanceThatCannotBeRedrawnIsKept) {
  FormSpec spec;
  // Unlike the widget of the previous test, this one already has an appearance. The old drawing
  // stays instead of giving way to an empty frame.
  spec.objects = {text_widget("a", "/V <FEFF03A9> /AP << /N 7 0 R >>"), kOldAppearance};
  pdfobj::Graph g = graph_of(spec);
  const std::size_t objects = g.size();
  // Counted as not drawable, but the list of framed widgets is empty since nothing was written for
  // it.
  EXPECT_EQ(write_text_appearances(g, kAll), (Counts{0, 1}));
  EXPECT_EQ(dict(g, 6).get_dict("AP")->get_ref("N"), (pdfobj::ObjectId{7, 0}));
  // Not even a font object may be left over from the attempt.
  EXPECT_EQ(g.size(), objects);
  EXPECT_TRUE(need_appearances(g));
}

TEST(WriteTextAppearances, WidgetsThatAreNeverRedrawn) {
  FormSpec spec;
  // Object 6 gives its Subtype as a reference to object 8, which the pass does not accept as a
  // widget. Object 7 is a check box, whose appearance holds states and is not text.
  spec.objects = {
      "<< /Type /Annot /Subtype 8 0 R /FT /Tx /T (a) /V (x) /Rect [0 0 100 20] >>",
      "<< /Subtype /Widget /FT /Btn /T (b) /V /Yes /AS /Yes /Rect [0 0 20 20] /AP << /N << /Yes 9 0 R >> >> "
      ">>",
      "/Widget",
      kOldAppearance,
  };
  spec.annots = {6, 7};
  pdfobj::Graph g = graph_of(spec);
  // A widget written inside the page's Annots is not an object of its own.
  g.insert({3, 0},
           *pdfobj::parse_object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [6 0 R 7 0 R "
                                 "<< /Subtype /Widget /FT /Tx /T (c) /V (x) /Rect [0 0 9 9] >>] >>"));
  // A full copy, so that the comparison below catches a change to any object and not only to the
  // widgets.
  const pdfobj::Graph before = g;
  EXPECT_EQ(write_text_appearances(g, kAll), (Counts{0, 0}));
  EXPECT_TRUE(pdfobj::changed_objects(g, before).empty());
}

TEST(WriteTextAppearances, FontObjectsAreSharedWithinAndAcrossPasses) {
  FormSpec spec;
  spec.form = "/DR << /Font << /Cour 10 0 R >> >>";
  // Helvetica with an extra Widths entry (9) and Courier without an Encoding (10) both differ from
  // the four entries of a standard face. Neither is reused, even though the form's own resources
  // name the Courier.
  spec.objects = {
      text_widget("a", "/V (x) /DA (/Helv 0 Tf 0 g)"),
      text_widget("b", "/V (x) /DA (/Helv 9 Tf 0 g)"),
      text_widget("c", "/V (x) /DA (/Cour 9 Tf 0 g)"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Widths [] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
  };
  pdfobj::Graph g = graph_of(spec);
  write_text_appearances(g, kAll);
  // Three streams; Helvetica is object 5, Courier made once.
  EXPECT_EQ(g.size(), 10u + 3 + 1);
  // The second pass adds three more streams but no font, since it finds the Courier made by the
  // first. The streams it replaces stay in the graph, hence six.
  write_text_appearances(g, kAll);
  EXPECT_EQ(g.size(), 10u + 6 + 1);
}

}  // namespace
}  // namespace velmora_forms::appearance

namespace velmora_forms::appearance {
namespace {

// Pixels darker than mid grey inside a rectangle of page points, the 300 × 200
// page drawn 600 pixels wide.
int dark_pixels(const velmora_testing::PdfiumReader::Grey& page, std::array<int, 4> rect) {
  // Two pixels to a point, with rows counted from the top while page coordinates grow upwards. The
  // rectangle {10, 60, 140, 90} covers columns 20 to 279 and rows 220 to 279.
  int count = 0;
  for (int y = (200 - rect[3]) * 2; y < (200 - rect[1]) * 2; ++y)
    for (int x = rect[0] * 2; x < rect[2] * 2; ++x)
      if (page.at(x, y) < 128) ++count;
  return count;
}

TEST(RegeneratedAppearancesReaders, EveryKindOfWidgetRendersInPdfiumAndPassesQpdf) {
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  // A reader or tool that is not installed fails the test; it does not skip it.
  ASSERT_TRUE(pdfium.ok()) << pdfium.problem();
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftotext"}));
  FormSpec spec;
  // One widget for each way of laying out text: several lines with a border, a comb of six cells,
  // a list box with a selected row, and text turned by 90 degrees. The doubled backslash puts a
  // PDF line-break escape into the value.
  spec.objects = {
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4096 /T (notes) /Rect [10 100 140 190] "
      "/V (first line\\nsecond line) /MK << /BC [0] >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 16777216 /MaxLen 6 /T (code) /Rect [10 60 140 90] /V "
      "(123456) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /T (pick) /Rect [160 100 290 190] /Opt [(Alpha) (Beta) "
      "(Gamma)] "
      "/V (Beta) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (turned) /Rect [160 10 190 90] /MK << /R 90 >> /V "
      "(Turned) >>",
  };
  spec.annots = {6, 7, 8, 9};
  spec.fields = {6, 7, 8, 9};
  velmora_doc::Document doc = testing::load(testing::form_pdf(spec));
  EXPECT_EQ(write_missing_appearances(doc.edited_graph()), (Counts{4, 0}));
  // The checks from here on read the saved bytes and not the graph, so they also cover how the new
  // streams are written out.
  auto saved = doc.save_incremental();
  ASSERT_TRUE(saved);

  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "form.pdf", saved->view());
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "form.pdf"), "");
  auto page = pdfium.render_grey(saved->view(), 0, 600);
  ASSERT_TRUE(page);
  // An appearance that is present but blank would give zero dark pixels, so this shows that
  // something was really drawn. The strip tested afterwards, x 145 to 155, lies between the left
  // widgets, which end at 140, and the right ones, which start at 160.
  for (std::array<int, 4> rect : {std::array{10, 100, 140, 190}, std::array{10, 60, 140, 90},
                                  std::array{160, 100, 290, 190}, std::array{160, 10, 190, 90}})
    EXPECT_GT(dark_pixels(*page, rect), 100) << rect[0] << " " << rect[1];
  // Nothing is drawn outside the widgets.
  EXPECT_EQ(dark_pixels(*page, {145, 0, 155, 200}), 0);
  const std::string text = velmora_testing::pdftotext(dir / "form.pdf");
  // "second line" shows that the text after the line break is drawn, and Alpha and Gamma that list
  // rows are drawn even when they are not selected.
  for (std::string_view word : {"second line", "Alpha", "Gamma", "Turned"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
}

}  // namespace
}  // namespace velmora_forms::appearance

namespace velmora_forms::appearance {
namespace {

// A form that asks readers to rebuild its appearances stops asking once every
// widget of its fields has one for what it shows.
TEST(SettleReaderAppearances, WithdrawsTheRequestOnlyWhenEveryWidgetHasItsAppearance) {
  const std::string states = "/AP << /N << /Yes 7 0 R /Off 7 0 R >> >>";
  // Left open on purpose: each case adds its own appearance and state and then closes the
  // dictionary.
  const std::string box = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /Rect [0 30 10 40] ";
  struct Case {
    const char* what;
    std::string form;
    std::string third;  // object 8, listed in Fields after the text field
    bool changed;
    bool still_asks;
  };
  // A button needs an AS that names a stream in its N; a state with no stream, or no AS at all,
  // keeps the request. So do a text field with nothing to show and no appearance, and a value that
  // cannot be drawn. A signature without an appearance does not hold it back.
  const Case cases[] = {
      {"every widget drawn", "/NeedAppearances true", box + states + " /AS /Yes >>", true, false},
      {"signature without appearance", "/NeedAppearances true",
       "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /Rect [0 30 10 40] >>", true, false},
      {"state without a stream", "/NeedAppearances true", box + "/AP << /N << /On 7 0 R >> >> /AS /Yes >>",
       true, true},
      {"no state chosen", "/NeedAppearances true", box + states + " >>", true, true},
      {"field with neither value nor appearance", "/NeedAppearances true", text_widget("blank", ""), true,
       true},
      {"value without WinAnsi codes", "/NeedAppearances true", text_widget("greek", "/V <FEFF03A9>"), true,
       true},
      {"no request", "", box + states + " /AS /Yes >>", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormSpec spec;
    spec.form = c.form;
    spec.objects = {text_widget("a", "/V (one) /AP << /N 7 0 R >>"), kOldAppearance, c.third};
    // Object 7 is the shared appearance stream, so the fields are 6 and 8.
    spec.fields = {6, 8};
    spec.annots = {6, 8};
    pdfobj::Graph g = graph_of(spec);
    // The result tells whether the graph changed, not whether the request went away. Several cases
    // return true and still ask, because widget 6 has been redrawn in the meantime.
    EXPECT_EQ(settle_reader_appearances(g), c.changed);
    EXPECT_EQ(need_appearances(g), c.still_asks);
    if (c.changed) EXPECT_NE(normal_content(g, 6).find("(one) Tj"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora_forms::appearance
