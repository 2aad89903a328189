// The form field commands as the page meets them, through the command-script
// driver: listing, filling every kind of field, refusals that leave the
// document as it was, undo, creating and restyling fields; what is saved is
// read back by qpdf and drawn by PDFium.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <velmora_json/json.hpp>
#include <velmora_testing/pdfium_reader.hpp>
#include <velmora_testing/testing.hpp>

#include "form_pixels.hpp"
#include "forms_drive_fixture.hpp"

namespace {

using velmora_drive_test::DriveProcess;
using velmora_json::Json;
using velmora_testing::PdfBuilder;

// One page: a text field, a check box, a radio group of three, a combo box
// and a list box, and the label "Name:" in 12-point Courier left of the text field;
// with `xfa`, the form also carries an XFA template and data, as LiveCycle writes one.
std::string form_pdf(bool xfa = false) {
  // The five kinds of field and the page refer to each other, so the catalog, the page tree and
  // the page get their object numbers first and their bodies last, through set(). A widget's /P
  // needs the page's number while the page's /Annots needs the widgets' numbers.
  PdfBuilder b;
  const int catalog = b.reserve(), pages = b.reserve(), page = b.reserve();
  const int helv = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const int cour = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  // The on picture is a black square from 4 to 16 in a box of 20 by 20, the same size as the
  // button rectangles below, so it is drawn without scaling. The off picture is an empty stream,
  // so a button that is off leaves no ink.
  const int on = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 4 4 12 12 re f");
  const int off = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
  // Five Courier letters at 12 points are 5 x 7.2 = 36 points wide, so the label runs from 72 to
  // 108 and ends short of the text field at 120. The test of created fields relies on this font
  // and size being found on the page.
  const int content = b.add_stream("", "BT /F1 12 Tf 72 705 Td (Name:) Tj ET");
  std::vector<int> annots, fields;
  // Field and widget share one dictionary, except in the radio group. The number is noted in
  // annots for the page and returned so that the caller can also list it as a field; the order of
  // the calls is the order of /Annots.
  auto widget = [&](const std::string& body) {
    annots.push_back(b.add(fmt::format("<< /Type /Annot /Subtype /Widget /F 4 /P {} 0 R {} >>", page, body)));
    return annots.back();
  };
  // The state's name becomes the key of the on picture: states("Yes") gives /N with /Yes and /Off.
  // That key is what /AS and /V must name for the button to show as on.
  auto states = [&](const std::string& state) {
    return fmt::format("/AP << /N << /{} {} 0 R /Off {} 0 R >> >>", state, on, off);
  };
  // The field has a value but no /AP, so a reader that does not build appearances itself draws
  // nothing here. The ink count before filling depends on that.
  fields.push_back(widget("/FT /Tx /T (name) /V (Old) /Rect [120 700 320 720] /DA (/Helv 12 Tf 0 g)"));
  fields.push_back(widget("/FT /Btn /T (agree) /V /Off /AS /Off /Rect [120 660 140 680] " + states("Yes")));
  // Parent and kids name each other, so the group's number is reserved before its three widgets
  // are added and its body is set once their numbers are known.
  const int radio = b.reserve();
  std::string kids;
  // The three buttons go into the page's annotations and the group's /Kids but not into the form's
  // /Fields, where the group stands for them. B starts as the chosen one, in its own /AS as in the
  // group's /V; the two must agree.
  for (const auto& [state, x] : {std::pair{"A", 120}, {"B", 150}, {"C", 180}}) {
    kids += fmt::format(
        "{} 0 R ", widget(fmt::format("/Parent {} 0 R /AS /{} /Rect [{} 620 {} 640] {}", radio,
                                      state == std::string("B") ? "B" : "Off", x, x + 20, states(state))));
  }
  b.set(radio, fmt::format("<< /FT /Btn /Ff 49152 /T (choice) /V /B /Kids [{}] >>", kids));
  fields.push_back(radio);
  // The flag 131072 makes this choice field a combo box; the list box after it is the same field
  // type without the flag.
  fields.push_back(
      widget("/FT /Ch /Ff 131072 /T (pick) /Opt [(One) (Two) (Three)] /V (Two) /Rect [120 580 320 600] "
             "/DA (/Helv 12 Tf 0 g)"));
  // The options are pairs of stored value and shown label. /V holds the stored r while a user sees
  // Red, which lets the fill test tell the two apart; /I [0] points at the same first option.
  fields.push_back(
      widget("/FT /Ch /T (colours) /Opt [[(r) (Red)] [(g) (Green)]] /V (r) /I [0] /Rect [120 500 320 560] "
             "/DA (/Helv 12 Tf 0 g)"));

  std::string annot_refs, field_refs;
  for (int n : annots) annot_refs += fmt::format("{} 0 R ", n);
  for (int n : fields) field_refs += fmt::format("{} 0 R ", n);
  b.set(page, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Contents {} 0 R "
                          "/Resources << /Font << /F1 {} 0 R >> >> /Annots [{}] >>",
                          pages, content, cour, annot_refs));
  b.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
  std::string xfa_entry, rendering;
  // The template and the data are two streams named in pairs by /XFA inside the AcroForm, while
  // /NeedsRendering belongs in the catalog. Without xfa both strings stay empty and the format
  // below yields a plain form.
  if (xfa) {
    const int form_template =
        b.add_stream("", "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"/>");
    const int datasets =
        b.add_stream("",
                     "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>"
                     "<form1><name>Old</name></form1></xfa:data></xfa:datasets>");
    xfa_entry = fmt::format("/XFA [(template) {} 0 R (datasets) {} 0 R] ", form_template, datasets);
    rendering = "/NeedsRendering true ";
  }
  b.set(catalog,
        fmt::format("<< /Type /Catalog /Pages {} 0 R {}/AcroForm << {}/Fields [{}] /DA (/Helv 0 Tf 0 g) "
                    "/DR << /Font << /Helv {} 0 R >> >> >> >>",
                    pages, rendering, xfa_entry, field_refs, helv));
  b.set_root(catalog);
  return b.build();
}

class FormsDrive : public velmora_drive_test::FormsDriveFixture {
 protected:
  using FormsDriveFixture::open;
  // Declaring this open would hide the fixture's open of two arguments, which the tests with
  // corpus files need; the using declaration above keeps both callable.
  void open(DriveProcess& drive) { open(drive, form_pdf()); }
};

TEST_F(FormsDrive, ListsEveryWidgetWithItsKindStateAndOptions) {
  DriveProcess drive;
  open(drive);
  Json a = send(drive, "list_form_fields_cmd", {{"handle", handle}});
  ASSERT_TRUE(a.contains("ok")) << a;
  const Json& fields = a["ok"];
  // The listing has an entry for each widget, not for each field: text, check box, three radio
  // buttons, combo box and list box make 7 from 5 fields. The assertion stops the test before the
  // indexing below could run past the end.
  ASSERT_EQ(fields.size(), 7u) << fields;
  // The whole object is compared, so a missing, renamed or added key fails too. A text field
  // reports isChecked as null rather than false, and its options as an empty array rather than
  // null.
  EXPECT_EQ(fields[0], (Json{{"pageIndex", 0},
                             {"name", "name"},
                             {"kind", "text"},
                             {"rect", {120, 700, 320, 720}},
                             {"value", "Old"},
                             {"isChecked", nullptr},
                             {"isReadOnly", false},
                             {"options", Json::array()}}));
  std::vector<std::string> kinds;
  for (const Json& f : fields) kinds.push_back(f["kind"].get<std::string>());
  EXPECT_EQ(kinds, (std::vector<std::string>{"text", "checkbox", "radioButton", "radioButton", "radioButton",
                                             "comboBox", "listBox"}));
  EXPECT_EQ(fields[5]["options"], (Json{{{"label", "One"}, {"isSelected", false}},
                                        {{"label", "Two"}, {"isSelected", true}},
                                        {{"label", "Three"}, {"isSelected", false}}}));

  // Listing answers an unknown handle with a text under Engine, whereas filling and flattening
  // answer with the number under UnknownHandle.
  EXPECT_EQ(send(drive, "list_form_fields_cmd", {{"handle", 999}}),
            (Json{{"err", {{"Engine", "unknown document handle 999"}}}}));
}

TEST_F(FormsDrive, FillsEveryKindAndIndependentReadersAgree) {
  DriveProcess drive;
  open(drive);
  Json a = commit(
      drive, "fill_form_fields_cmd",
      {{"values",
        {{"name", "Test 1"}, {"agree", "true"}, {"choice", "C"}, {"pick", "Three"}, {"colours", "Green"}}}});
  // commit has put the current handle into the request and moved the fixture to the one in the
  // answer, so the listing and the saving below see the filled document.
  ASSERT_TRUE(a.contains("ok")) << a;
  EXPECT_EQ(a["ok"]["is_dirty"], true);
  EXPECT_EQ(a["ok"]["can_undo"], true);

  auto listed = values(drive);
  EXPECT_EQ(listed["name"], "Test 1");
  EXPECT_EQ(listed["agree"], true);
  EXPECT_EQ(listed["choice"], "C");
  EXPECT_EQ(listed["pick"], "Three");
  // The list box was filled by its label and is listed by its label, though the file stores the
  // option's other half, as the check of g through qpdf shows.
  EXPECT_EQ(listed["colours"], "Green");

  const auto saved = save_as(drive, "filled.pdf");
  auto fields = qpdf_fields(saved);
  // In qpdf's JSON a text string starts with u: and a PDF name with a slash. For buttons the pair
  // holds the field's value and the widget's appearance state, which have to agree or readers
  // would show something other than what is stored.
  EXPECT_EQ(fields["name"].first, "u:Test 1");
  EXPECT_EQ(fields["agree"], (std::pair<Json, Json>{"/Yes", "/Yes"}));
  EXPECT_EQ(fields["choice"], (std::pair<Json, Json>{"/C", "/C"}));
  EXPECT_EQ(fields["pick"].first, "u:Three");
  EXPECT_EQ(fields["colours"].first, "u:g");

  // The text field's new appearance is what a reader without a form
  // environment draws: ink inside the field where there was none before.
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  ASSERT_TRUE(pdfium.ok()) << pdfium.problem();
  // At 612 pixels for a page 612 points wide, one pixel is one point. PDF counts y from the bottom
  // and the picture from the top, so the field from 700 to 720, shrunk by 2 points, becomes rows
  // 74 to 89. A failed render ends the loop at once and counts 0.
  auto ink = [&](const std::string& bytes) {
    auto grey = pdfium.render_grey(bytes, 0, 612);
    EXPECT_TRUE(grey.has_value());
    int dark = 0;
    for (int y = 792 - 718; grey && y < 792 - 702; ++y)
      for (int x = 122; x < 318; ++x) dark += grey->at(x, y) < 128;
    return dark;
  };
  // With no appearance in the built form the count starts at exactly 0, so ink found in the saved
  // file can come only from filling.
  EXPECT_EQ(ink(form_pdf()), 0);
  EXPECT_GT(ink(velmora_testing::read_file(saved)), 20);
}

// A form that carries XFA beside its fields: once filled, the XFA (with the
// old data) is gone, so that no reader shows the values from before.
TEST_F(FormsDrive, FillingAnXfaFormLeavesOnlyTheFilledFields) {
  DriveProcess drive;
  open(drive, form_pdf(true));
  Json a = commit(drive, "fill_form_fields_cmd", {{"values", {{"name", "New"}}}});
  ASSERT_TRUE(a.contains("ok")) << a;
  const auto saved = save_as(drive, "filled-xfa.pdf");
  EXPECT_EQ(qpdf_fields(saved)["name"].first, "u:New");
  // The QDF form with object streams disabled writes the dictionaries as plain text, so their keys
  // can be searched for; in a compressed object stream they would go unseen.
  const auto objects =
      velmora_testing::run_program({"qpdf", "--qdf", "--object-streams=disable", saved.string(), "-"}).out;
  // Finding /AcroForm first shows that qpdf gave readable output and that the form is still there.
  // On empty output the two searches for absent keys would pass without proving anything.
  ASSERT_NE(objects.find("/AcroForm"), std::string::npos);
  EXPECT_EQ(objects.find("/XFA"), std::string::npos);
  EXPECT_EQ(objects.find("/NeedsRendering"), std::string::npos);
  EXPECT_EQ(velmora_testing::read_file(saved).find("<name>Old</name>"), std::string::npos);
}

TEST_F(FormsDrive, CheckBoxIsOnOnlyForTheExactOnTexts) {
  // Each text gets its own driver and a new form whose box is off, so a true from one round cannot
  // carry over into the next. The match is case sensitive: Yes ticks the box and yes does not.
  for (const auto& [text, checked] : std::vector<std::pair<std::string, bool>>{
           {"true", true}, {"Yes", true}, {"True", false}, {"yes", false}, {"", false}, {"false", false}}) {
    DriveProcess drive;
    open(drive);
    Json a = commit(drive, "fill_form_fields_cmd", {{"values", {{"agree", text}}}});
    // A text that does not tick the box is still an accepted fill, not an error; it leaves the box
    // off.
    ASSERT_TRUE(a.contains("ok")) << a;
    EXPECT_EQ(values(drive)["agree"], checked) << text;
  }
}

TEST_F(FormsDrive, RefusedFillLeavesTheDocumentAsItWas) {
  DriveProcess drive;
  open(drive);
  const auto before = values(drive);
  const std::uint64_t opened = handle;
  struct Case {
    Json values;
    Json err;
  };
  // Both cases pair a good value for name with a bad entry. If the command wrote values as it
  // went, name would read New after the refusal. An unknown field comes back under Engine, an
  // option that does not exist under Doc.
  const std::vector<Case> cases{
      {{{"name", "New"}, {"nobody", "x"}}, {{"Engine", "no fillable form field named \"nobody\""}}},
      {{{"name", "New"}, {"pick", "Four"}}, {{"Doc", "\"Four\" is not one of the options of \"pick\""}}},
  };
  for (const Case& c : cases) {
    Json a = commit(drive, "fill_form_fields_cmd", {{"values", c.values}});
    EXPECT_EQ(a, (Json{{"err", c.err}})) << c.values;
    // commit follows a handle only on ok, so an unchanged handle here goes with the err above, and
    // the next case starts from the same document.
    EXPECT_EQ(handle, opened);
    EXPECT_EQ(values(drive), before) << c.values;
  }
  // A refused fill must not leave an undo step behind, even one that would restore identical
  // values.
  EXPECT_EQ(send(drive, "undo_cmd", {{"handle", handle}}), (Json{{"err", {{"Doc", "nothing to undo"}}}}));
  // This goes through send because commit would replace 999 with the fixture's own handle.
  EXPECT_EQ(send(drive, "fill_form_fields_cmd", {{"request", {{"handle", 999}, {"values", Json::object()}}}}),
            (Json{{"err", {{"UnknownHandle", 999}}}}));
}

TEST_F(FormsDrive, UndoBringsTheOldValuesBack) {
  DriveProcess drive;
  open(drive);
  const auto before = values(drive);
  ASSERT_TRUE(commit(drive, "fill_form_fields_cmd", {{"values", {{"name", "Test 1"}, {"pick", "One"}}}})
                  .contains("ok"));
  EXPECT_EQ(values(drive)["name"], "Test 1");
  // undo_cmd takes its handle at the top level, not inside a request, so commit does not fit. The
  // answer carries a new handle that has to be taken over by hand; the old one would still be used
  // for the listing otherwise.
  Json undone = send(drive, "undo_cmd", {{"handle", handle}});
  ASSERT_TRUE(undone.contains("ok")) << undone;
  handle = undone["ok"]["handle"].get<std::uint64_t>();
  // The complete map is compared, so the fields that were not filled are checked along with name
  // and pick.
  EXPECT_EQ(values(drive), before);
}

TEST_F(FormsDrive, EmptyFillStillMakesAnUndoStep) {
  DriveProcess drive;
  open(drive);
  const std::uint64_t opened = handle;
  Json a = commit(drive, "fill_form_fields_cmd", {{"values", Json::object()}});
  ASSERT_TRUE(a.contains("ok")) << a;
  // An empty set of values is accepted and handled like any other fill: the document moves to a
  // new handle and can be undone.
  EXPECT_NE(handle, opened);
  EXPECT_EQ(a["ok"]["can_undo"], true);
}

TEST_F(FormsDrive, CreatedFieldsTakeTheNearbyStyleAndCanBeRestyled) {
  DriveProcess drive;
  open(drive);
  // Beside the 12-point Courier label, 20 points high: Courier 12.
  Json a = commit(drive, "create_form_field_cmd",
                  {{"pageIndex", 0}, {"rect", {120, 740, 320, 760}}, {"name", "city"}, {"kind", "text"}});
  ASSERT_TRUE(a.contains("ok")) << a;
  // The lambda reads the fixture's handle at the time of the call, so after each commit it asks
  // about the newest document without being given the handle.
  auto style = [&](const std::string& name) {
    return send(drive, "form_field_style_cmd",
                {{"request", {{"handle", handle}, {"pageIndex", 0}, {"name", name}}}});
  };
  EXPECT_EQ(
      style("city"),
      (Json{{"ok", {{"font", "courier"}, {"fontSize", 12}, {"color", {0, 0, 0}}, {"checkStyle", "check"}}}}));

  a = commit(drive, "create_form_field_cmd",
             {{"pageIndex", 0},
              {"rect", {400, 740, 420, 760}},
              {"name", "ok"},
              {"kind", "checkbox"},
              {"style", nullptr}});
  // A null style is accepted. The new check box reports Helvetica at size 0 in black, not the
  // label's Courier 12 that the text field took.
  ASSERT_TRUE(a.contains("ok")) << a;
  EXPECT_EQ(
      style("ok"),
      (Json{
          {"ok", {{"font", "helvetica"}, {"fontSize", 0}, {"color", {0, 0, 0}}, {"checkStyle", "check"}}}}));

  a = commit(
      drive, "update_form_field_cmd",
      {{"pageIndex", 0}, {"name", "city"}, {"font", "times"}, {"fontSize", 200}, {"color", {1, 0, 0}}});
  // The requested size of 200 comes back as 144, so a size that is too large is limited rather
  // than refused. Font and colour are taken as sent.
  ASSERT_TRUE(a.contains("ok")) << a;
  EXPECT_EQ(
      style("city"),
      (Json{{"ok", {{"font", "times"}, {"fontSize", 144}, {"color", {1, 0, 0}}, {"checkStyle", "check"}}}}));

  auto listed = values(drive);
  EXPECT_TRUE(listed.contains("city"));
  // Here ok is the name of the created check box, not the success key of an answer. values() maps
  // a check box to its isChecked, hence false rather than a text.
  EXPECT_EQ(listed["ok"], false);
  ASSERT_TRUE(
      commit(drive, "fill_form_fields_cmd", {{"values", {{"city", "Lyon"}, {"ok", "true"}}}}).contains("ok"));
  const auto saved = save_as(drive, "created.pdf");
  auto fields = qpdf_fields(saved);
  EXPECT_EQ(fields["city"].first, "u:Lyon");
  // The created box uses Yes as its on-state, though it was filled with the text true.
  EXPECT_EQ(fields["ok"].first, "/Yes");

  // A name of two blanks counts as empty. The refusal is a Doc error, unlike the unreadable
  // requests of the next test, whose err is a plain string.
  EXPECT_EQ(commit(drive, "create_form_field_cmd",
                   {{"pageIndex", 0}, {"rect", {10, 10, 50, 30}}, {"name", "  "}, {"kind", "text"}}),
            (Json{{"err", {{"Doc", "field name must not be empty"}}}}));
  EXPECT_EQ(style("nowhere"), (Json{{"err", {{"Doc", "there is no field \"nowhere\" on this page"}}}}));
}

TEST_F(FormsDrive, UnreadableRequestsAreRefusedBeforeAnyWork) {
  DriveProcess drive;
  open(drive);
  // The request is complete except for kind. The create cases copy it and add a kind, so what is
  // wrong in each is the one thing that the case changes.
  const Json create{{"handle", handle}, {"pageIndex", 0}, {"rect", {10, 10, 50, 30}}, {"name", "n"}};
  // Requests that cannot be read answer err as a plain string naming the command, while errors
  // from the document are objects. The text is taken only if it is a string, so another shape
  // fails the prefix check instead of throwing from get.
  auto refused = [&](std::string_view command, const Json& request) {
    Json a = send(drive, command, {{"request", request}});
    EXPECT_TRUE(a.contains("err")) << request;
    const std::string text = a.contains("err") && a["err"].is_string() ? a["err"].get<std::string>() : "";
    EXPECT_TRUE(text.starts_with(fmt::format("invalid args `request` for command `{}`", command))) << a;
    return text;
  };
  Json capital = create;
  capital["kind"] = "Text";
  EXPECT_TRUE(refused("create_form_field_cmd", capital)
                  .ends_with("unknown variant `Text`, expected one of `text`, `checkbox`"));
  Json five = create;
  five["kind"] = "text";
  five["rect"] = {1, 2, 3, 4, 5};
  refused("create_form_field_cmd", five);
  // A negative page index and, in the next line, a number where a value's text belongs are turned
  // away by the same reading step, with the same opening words.
  refused("update_form_field_cmd", {{"handle", handle}, {"pageIndex", -1}, {"name", "name"}});
  refused("fill_form_fields_cmd", {{"handle", handle}, {"values", {{"name", 5}}}});
  // Only handle, page and name, with an unknown key besides: valid, and nothing changes.
  Json a = commit(drive, "update_form_field_cmd", {{"pageIndex", 0}, {"name", "name"}, {"extra", true}});
  EXPECT_TRUE(a.contains("ok")) << a;
}

}  // namespace

namespace {

TEST_F(FormsDrive, FilledFormFlattensIntoThePageAndUndoBringsTheFieldsBack) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftotext", "pdfinfo"}));
  DriveProcess drive;
  open(drive);
  ASSERT_TRUE(
      commit(drive, "fill_form_fields_cmd",
             {{"values", {{"name", "Test 1"}, {"agree", "true"}, {"choice", "C"}, {"pick", "Three"}}}})
          .contains("ok"));
  // The handle after filling is kept to show that flattening, too, moves on to a new one.
  const std::uint64_t filled = handle;
  Json a = flatten(drive, true, true);
  ASSERT_TRUE(a.contains("ok")) << a;
  EXPECT_NE(handle, filled);
  EXPECT_EQ(a["ok"]["document"]["can_undo"], true);
  // Seven widgets; the radio buttons that are off are drawn in their Off state.
  EXPECT_EQ(a["ok"]["flattened"], 7);
  EXPECT_EQ(a["ok"]["skipped"], 0);
  EXPECT_EQ(a["ok"]["popupsRemoved"], 0);
  // With the widgets drawn into the page there is no field left to list.
  EXPECT_TRUE(values(drive).empty());

  const auto saved = save_as(drive, "flat.pdf");
  const std::string text = velmora_testing::pdftotext(saved);
  // Test 1 and Three were field values and must now be found in the page's text; Name: was page
  // content from the start and shows that flattening kept what was there.
  for (const char* shown : {"Name:", "Test 1", "Three"})
    EXPECT_NE(text.find(shown), std::string::npos) << text;
  // pdfinfo names AcroForm in its form line when a document has one, so its absence means that the
  // form itself is gone and not just its widgets.
  const auto info = velmora_testing::run_program({"pdfinfo", saved.string()});
  EXPECT_EQ(info.out.find("AcroForm"), std::string::npos) << info.out;

  // One undo takes back the flattening alone: name reads Test 1, the filled value, and not Old
  // from before the fill.
  Json undone = send(drive, "undo_cmd", {{"handle", handle}});
  ASSERT_TRUE(undone.contains("ok")) << undone;
  handle = undone["ok"]["handle"].get<std::uint64_t>();
  EXPECT_EQ(values(drive)["name"], "Test 1");
}

TEST_F(FormsDrive, FlattenRequestsNeedBothChoices) {
  DriveProcess drive;
  open(drive);
  // There is no default for a choice left out. The request is refused while it is read, which is
  // why err is a string here and an object for the unknown handle below.
  EXPECT_EQ(
      send(drive, "flatten_document_cmd", {{"request", {{"handle", handle}, {"annotations", true}}}}),
      (Json{
          {"err", "invalid args `request` for command `flatten_document_cmd`: missing field `formFields`"}}));
  EXPECT_EQ(send(drive, "flatten_document_cmd",
                 {{"request", {{"handle", 999}, {"annotations", true}, {"formFields", true}}}}),
            (Json{{"err", {{"UnknownHandle", 999}}}}));
  // Neither choice: a commit that changes nothing on the page.
  Json a = flatten(drive, false, false);
  ASSERT_TRUE(a.contains("ok")) << a;
  EXPECT_EQ(a["ok"]["flattened"], 0);
  // values() is keyed by field name, so the 7 widgets give 5 entries; the radio group appears
  // once, through its checked button.
  EXPECT_EQ(values(drive).size(), 5u);
}

}  // namespace

namespace {

// Dark pixels that PDFium draws inside `rect` (shrunk by 3 points, past any border).
int ink_inside(const std::string& pdf, const Json& rect, double width, double height) {
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  auto grey = pdfium.render_grey(pdf, 0, static_cast<int>(width));
  EXPECT_TRUE(grey.has_value());
  // A failed render has already been recorded as a failure; returning 0 keeps the loops from
  // reading a picture that is not there.
  if (!grey) return 0;
  // The width is cut to whole pixels, so the scale can lie slightly below 1. The loops walk in
  // page points by 1 / scale, about one pixel a step, and turn each point into a pixel when
  // reading it.
  const double scale = grey->width / width;
  int dark = 0;
  // The rectangle is [left, bottom, right, top] with y upward. On a page 792 high, a field from
  // 700 to 720 is walked from 792 - 720 + 3 = 75 to 792 - 700 - 3 = 89 from the top.
  for (double y = height - rect[3].get<double>() + 3; y < height - rect[1].get<double>() - 3; y += 1 / scale)
    for (double x = rect[0].get<double>() + 3; x < rect[2].get<double>() - 3; x += 1 / scale)
      dark += grey->at(static_cast<int>(x * scale), static_cast<int>(y * scale)) < 128;
  return dark;
}

TEST_F(FormsDrive, RealFormsFromAnOfficeSuiteAndTeXKeepTheirFilledText) {
  ASSERT_TRUE(velmora_testing::PdfiumReader::get().ok());
  for (const char* file : {"libreoffice-form.pdf", "tex-form.pdf"}) {
    SCOPED_TRACE(file);
    const std::string original =
        velmora_testing::read_file(velmora_testing::source_dir() / "tests/corpus" / file);
    std::filesystem::path saved;
    Json text_fields = Json::object();
    double width = 0, height = 0;
    {
      // This driver lives only in the inner block. The saved file is then opened by a second one,
      // so the values checked there come from the file and not from the first driver's memory.
      DriveProcess drive;
      open(drive, original);
      Json page = send(drive, "list_form_fields_cmd", {{"handle", handle}});
      ASSERT_TRUE(page.contains("ok")) << page;
      for (const Json& f : page["ok"])
        if (f["kind"] == "text") text_fields[f["name"].get<std::string>()] = f["rect"];
      ASSERT_EQ(text_fields.size(), 2u) << page;
      // This local hides the fixture's values() until the block ends; the listing through that
      // method comes after it.
      Json values = Json::object();
      for (const auto& [name, rect] : text_fields.items()) values[name] = "Test 1";
      Json filled = commit(drive, "fill_form_fields_cmd", {{"values", values}});
      ASSERT_TRUE(filled.contains("ok")) << filled;
      width = filled["ok"]["page_sizes"][0]["width"].get<double>();
      height = filled["ok"]["page_sizes"][0]["height"].get<double>();
      saved = save_as(drive, fmt::format("filled-{}", file));
    }
    DriveProcess again;
    open(again, velmora_testing::read_file(saved));
    auto listed = values(again);
    const std::string bytes = velmora_testing::read_file(saved);
    for (const auto& [name, rect] : text_fields.items()) {
      EXPECT_EQ(listed[name], "Test 1") << name;
      // The new value is drawn by the field's own appearance: more ink than before.
      EXPECT_GT(ink_inside(bytes, rect, width, height), ink_inside(original, rect, width, height) + 10)
          << name;
    }
  }
}

}  // namespace

namespace {

using velmora_drive_test::dark_inside;
using velmora_drive_test::poppler_grey;
using velmora_drive_test::PopplerPage;

// A form made by an office suite: text fields, check boxes with on-states
// other than Yes, a radio group, a combo box and a list box, its appearances
// to be rebuilt by readers. Filled through the commands, the saved file shows
// the same values to PDFium, to poppler and to qpdf.
TEST_F(FormsDrive, OfficeSuiteFormFilledThroughTheCommandsLooksTheSameInEveryReader) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftoppm"}));
  ASSERT_TRUE(velmora_testing::PdfiumReader::get().ok());
  const std::string original = velmora_testing::read_file(velmora_testing::source_dir() /
                                                          "tests/corpus/libreoffice-form-controls.pdf");
  std::map<std::string, Json> rects;  // of the first widget of each field, and of each radio state
  std::filesystem::path saved;
  double width = 0, height = 0;
  {
    DriveProcess drive;
    open(drive, original);
    Json listed = send(drive, "list_form_fields_cmd", {{"handle", handle}});
    ASSERT_TRUE(listed.contains("ok")) << listed;
    std::vector<std::string> states;
    for (const Json& f : listed["ok"]) {
      const std::string name = f["name"];
      // emplace keeps the first rectangle for a name, so a radio group's plain name stands for its
      // first button. The extra key, such as Contact=Phone, gives each button a rectangle of its
      // own.
      rects.emplace(name, f["rect"]);
      if (f["kind"] != "radioButton") continue;
      // Nothing is chosen in the group yet, and each option names its state.
      EXPECT_EQ(f["isChecked"], false) << f;
      states.push_back(f["value"].get<std::string>());
      rects.emplace("Contact=" + states.back(), f["rect"]);
    }
    EXPECT_EQ(states, (std::vector<std::string>{"Email", "Phone", "Post"}));

    Json filled = commit(drive, "fill_form_fields_cmd",
                         {{"values",
                           {{"Last Name", "Müller Jyq"},
                            {"Agree to privacy policy", "true"},
                            {"Contact", "Phone"},
                            {"Country", "Germany"},
                            {"Size", "Medium"}}}});
    ASSERT_TRUE(filled.contains("ok")) << filled;
    width = filled["ok"]["page_sizes"][0]["width"].get<double>();
    height = filled["ok"]["page_sizes"][0]["height"].get<double>();
    auto now = values(drive);
    EXPECT_EQ(now["Contact"], "Phone");
    EXPECT_EQ(now["Agree to privacy policy"], true);
    saved = save_as(drive, "filled-office-form.pdf");
  }

  // qpdf: the values, the states shown, and no request to rebuild appearances.
  auto result = velmora_testing::run_program({"qpdf", "--json=2", "--json-key=acroform", saved.string()});
  auto json = velmora_json::parse(result.out);
  ASSERT_TRUE(json.has_value()) << result.err;
  EXPECT_EQ((*json)["acroform"]["needappearances"], false);
  auto fields = qpdf_fields(saved);
  EXPECT_EQ(fields["Last Name"].first, "u:Müller Jyq");
  // The box was filled with true, yet the file must hold the box's own state name, Agreed, as
  // value and as appearance state. Writing Yes would name a picture that this box does not have.
  EXPECT_EQ(fields["Agree to privacy policy"], (std::pair<Json, Json>{"/Agreed", "/Agreed"}));
  EXPECT_EQ(fields["Newsletter"], (std::pair<Json, Json>{"/Off", "/Off"}));
  EXPECT_EQ(fields["Contact"], (std::pair<Json, Json>{"/Phone", "/Phone"}));
  EXPECT_EQ(fields["Country"].first, "u:Germany");
  EXPECT_EQ(fields["Size"].first, "u:Medium");

  // Reopened, only the chosen radio widget is on.
  {
    DriveProcess again;
    open(again, velmora_testing::read_file(saved));
    Json listed = send(again, "list_form_fields_cmd", {{"handle", handle}});
    for (const Json& f : listed["ok"])
      if (f["kind"] == "radioButton") EXPECT_EQ(f["isChecked"], f["value"] == "Phone") << f;
  }

  // PDFium (the window's engine) and poppler draw each filled value inside
  // its widget, as much ink in one as in the other; the unfilled newsletter
  // box and the radio options not chosen stay as empty as they were.
  const std::string bytes = velmora_testing::read_file(saved);
  constexpr int kWidth = 1190;  // twice the page's width in points
  auto pdfium = velmora_testing::PdfiumReader::get().render_grey(bytes, 0, kWidth);
  ASSERT_TRUE(pdfium.has_value());
  auto before = velmora_testing::PdfiumReader::get().render_grey(original, 0, kWidth);
  ASSERT_TRUE(before.has_value());
  const PopplerPage poppler = poppler_grey(saved, kWidth);
  EXPECT_EQ(poppler.complaints, "");
  for (const char* name : {"Last Name", "Agree to privacy policy", "Contact=Phone", "Country", "Size"}) {
    SCOPED_TRACE(name);
    // at() throws for a name that was not listed, so a missing widget ends the test instead of
    // being measured with an empty rectangle.
    const Json& rect = rects.at(name);
    const int ours = dark_inside(*pdfium, rect, width, height);
    const int theirs = dark_inside(poppler.grey, rect, width, height);
    EXPECT_GT(ours, dark_inside(*before, rect, width, height) + 5);
    EXPECT_GT(theirs, 5);
    // The two counts may differ by less than a quarter of the larger plus 5. With 100 dark pixels
    // in one, the limit is 100 / 4 + 5 = 30, so 71 in the other passes and 70 does not.
    EXPECT_LT(std::abs(ours - theirs), std::max(ours, theirs) / 4 + 5) << ours << " against " << theirs;
  }
  for (const char* name : {"Newsletter", "Contact=Email", "Contact=Post"}) {
    SCOPED_TRACE(name);
    const Json& rect = rects.at(name);
    // The count need not be 0, since a border or a background may be dark. PDFium must repeat it
    // exactly, as the same engine draws both files; poppler is held against PDFium's count and
    // gets 3 pixels of leeway.
    const int empty = dark_inside(*before, rect, width, height);
    EXPECT_EQ(dark_inside(*pdfium, rect, width, height), empty);
    EXPECT_LE(std::abs(dark_inside(poppler.grey, rect, width, height) - empty), 3);  // smoothing differs
  }
}

}  // namespace

namespace {

// hyperref's form (pdflatex): its check box has no appearance stream of its
// own; filled, it gets one drawn in paths beside the text fields' own, and
// each value shows in both readers.
TEST_F(FormsDrive, TexFormFilledThroughTheCommandsShowsEveryValueInBothReaders) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftoppm"}));
  ASSERT_TRUE(velmora_testing::PdfiumReader::get().ok());
  const std::string original =
      velmora_testing::read_file(velmora_testing::source_dir() / "tests/corpus/tex-form.pdf");
  std::map<std::string, Json> rects;
  std::filesystem::path saved;
  double width = 0, height = 0;
  {
    DriveProcess drive;
    open(drive, original);
    Json listed = send(drive, "list_form_fields_cmd", {{"handle", handle}});
    ASSERT_TRUE(listed.contains("ok")) << listed;
    for (const Json& f : listed["ok"]) rects.emplace(f["name"].get<std::string>(), f["rect"]);
    Json filled =
        commit(drive, "fill_form_fields_cmd",
               {{"values", {{"fullname", "J\u00fcrgen Qy"}, {"agree", "true"}, {"size", "Medium"}}}});
    ASSERT_TRUE(filled.contains("ok")) << filled;
    width = filled["ok"]["page_sizes"][0]["width"].get<double>();
    height = filled["ok"]["page_sizes"][0]["height"].get<double>();
    saved = save_as(drive, "filled-tex-form.pdf");
  }
  auto fields = qpdf_fields(saved);
  EXPECT_EQ(fields["fullname"].first, "u:J\u00fcrgen Qy");
  EXPECT_EQ(fields["agree"], (std::pair<Json, Json>{"/Yes", "/Yes"}));
  EXPECT_EQ(fields["size"].first, "u:Medium");
  // email is not among the filled values and has to keep what the form already held.
  EXPECT_EQ(fields["email"].first, "u:ann@example.com");

  const std::string bytes = velmora_testing::read_file(saved);
  constexpr int kWidth = 1224;
  auto pdfium = velmora_testing::PdfiumReader::get().render_grey(bytes, 0, kWidth);
  auto before = velmora_testing::PdfiumReader::get().render_grey(original, 0, kWidth);
  // Both pictures are read through their pointers below, so the test stops here if either is
  // missing.
  ASSERT_TRUE(pdfium && before);
  const PopplerPage poppler = poppler_grey(saved, kWidth);
  // Poppler also draws the unfilled form, so its later counts are compared with its own earlier
  // picture and differences between the two engines do not enter into it.
  const PopplerPage poppler_before =
      poppler_grey(velmora_testing::source_dir() / "tests/corpus/tex-form.pdf", kWidth);
  EXPECT_EQ(poppler.complaints, "");
  for (const char* name : {"fullname", "size"}) {
    SCOPED_TRACE(name);
    EXPECT_GT(dark_inside(*pdfium, rects.at(name), width, height),
              dark_inside(*before, rects.at(name), width, height) + 5);
  }
  // The check box joins the two text values here. Since dark_inside gives -1 for a page that could
  // not be drawn, a filled page that poppler fails to draw cannot pass.
  for (const char* name : {"fullname", "agree", "size"}) {
    SCOPED_TRACE(name);
    EXPECT_GT(dark_inside(poppler.grey, rects.at(name), width, height),
              dark_inside(poppler_before.grey, rects.at(name), width, height) + 5);
  }
}

}  // namespace
