/*
 * Checks how the engine lists, fills, saves and draws form fields. form_pdf() builds one document
 * with fields of many kinds and odd spellings of their state, and most tests open a copy of their
 * own, fill it and then read it back through list(). Where the listing alone could hide a mistake,
 * the saved bytes are searched, reopened or given to qpdf and pdftotext. The helpers record a
 * failure and return an empty or default value, so a test goes on to its later checks.
 */
#include <gtest/gtest.h>
#include <velmora_testing/testing.hpp>

#include <fmt/format.h>

#include <algorithm>

#include "engine_fixture.hpp"

namespace velmora_engine {
namespace {

using testing::engine;
using testing::error_text;
using testing::OpenPdf;
using velmora_testing::PdfBuilder;

// A two-page form: every kind of field on page 0, and a second widget of the
// text field "city" on page 1.
std::string form_pdf() {
  PdfBuilder b;
  // These objects refer to each other, so their numbers are fixed before their bodies can be
  // written.
  const int catalog = b.reserve(), pages = b.reserve(), page0 = b.reserve(), page1 = b.reserve();
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // The on state is a blue square of 20 by 20 and the off state draws nothing, so a rendered pixel
  // tells which state is shown.
  const int blue = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 0 0 20 20 re f");
  const int empty = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
  std::vector<int> annots0, annots1, fields;
  auto widget = [&](int page, const std::string& body) {
    // Each widget is also entered in the list of its page, in the order of creation, and that
    // order is what the listing test expects. /F 4 is the print flag.
    const int num = b.add(fmt::format("<< /Type /Annot /Subtype /Widget /F 4 /P {} 0 R {} >>", page, body));
    (page == page0 ? annots0 : annots1).push_back(num);
    return num;
  };
  auto field = [&](const std::string& body) {
    // Field and widget share one dictionary here, so its number goes both to the page's
    // annotations and to the form's fields.
    fields.push_back(widget(page0, body));
    return fields.back();
  };
  auto on_off = [&](const std::string& on) {
    return fmt::format("/AP << /N << /{} {} 0 R /Off {} 0 R >> >>", on, blue, empty);
  };
  // A field whose widgets are kids: the parent holds T and the value.
  auto parent = [&](const std::string& body, const std::vector<std::pair<int, std::string>>& kids) {
    // The number is reserved first because each kid names its parent and the parent lists its
    // kids. Only the parent goes into the form's fields; the kids are reached through it.
    const int num = b.reserve();
    std::string refs;
    for (const auto& [page, kid] : kids)
      refs += fmt::format("{} 0 R ", widget(page, fmt::format("/Parent {} 0 R {}", num, kid)));
    b.set(num, fmt::format("<< {} /Kids [{}] >>", body, refs));
    fields.push_back(num);
  };

  // The corners are given as right-top, left-bottom; the listing must put them in order as 50,
  // 700, 250, 720.
  field("/FT /Tx /T (name) /V (Old) /Rect [250 720 50 700] /DA (/Helv 12 Tf 0 g)");
  parent("/FT /Tx /T (city) /V (Paris) /DA (/Helv 12 Tf 0 g)",
         {{page0, "/Rect [50 650 250 670]"}, {page1, "/Rect [50 700 250 720]"}});
  // 33554432 is 2 to the 25th, flag bit 26, which marks rich text. The next field sets 67108864,
  // bit 27, and also has an RV, which must then be ignored.
  field("/FT /Tx /T (notes) /Ff 33554432 /RV (<p>rich</p>) /V (rich) /Rect [50 600 250 620]");
  field("/FT /Tx /T (plain) /Ff 67108864 /RV (<p>ignored</p>) /V (plain value) /Rect [50 570 250 590]");
  field("/FT /Tx /T (locked) /Ff 1 /V (fixed) /Rect [50 540 250 560]");
  field("/FT /Btn /T (agree) /V /Off /AS /Off /Rect [300 700 320 720] " + on_off("Yes"));
  // Without an AS entry, only the value can tell whether this box is on.
  field("/FT /Btn /T (noas) /V /Yes /Rect [330 700 350 720] " + on_off("Yes"));
  // This box and the next two hold AS as a text string in parentheses instead of a name, so a
  // slash inside belongs to the text.
  field("/FT /Btn /T (slashoff) /AS (//Off) /Rect [360 700 380 720] " + on_off("Yes"));
  field("/FT /Btn /T (slashon) /AS (/On) /Rect [390 700 410 720] " + on_off("On"));
  field("/FT /Btn /T (emptyas) /AS () /Rect [420 700 440 720] " + on_off("Yes"));
  // 49152 is 32768 plus 16384: the radio flag and the flag that keeps a chosen button from being
  // switched off by a click.
  parent("/FT /Btn /Ff 49152 /T (choice) /V /B",
         {{page0, "/AS /Off /Rect [300 650 320 670] " + on_off("A")},
          {page0, "/AS /B /Rect [330 650 350 670] " + on_off("B")},
          {page0, "/AS /Off /Rect [360 650 380 670] " + on_off("C")}});
  // As an office suite writes a group that nothing is chosen in: Off as the
  // field's value and every widget's state.
  parent("/FT /Btn /Ff 49152 /T (contact) /V /Off",
         {{page0, "/AS /Off /Rect [300 620 320 640] " + on_off("Email")},
          {page0, "/AS /Off /Rect [330 620 350 640] " + on_off("Phone")}});
  // A radio button without kids: the value and the state sit in one dictionary.
  field("/FT /Btn /Ff 49152 /T (solo) /V /Off /AS /Off /Rect [360 620 380 640] " + on_off("X"));
  // 131072 is flag bit 18, which makes a choice field a combo box; 65536 in the next field is bit
  // 17, which makes a button a push button.
  field("/FT /Ch /Ff 131072 /T (pick) /Opt [(One) (Two) (Three)] /V (Two) /Rect [300 600 400 620]");
  field("/FT /Btn /Ff 65536 /T (go) /Rect [300 560 350 580]");
  field("/FT /Sig /T (sig) /Rect [300 500 400 540]");

  auto refs = [](const std::vector<int>& nums) {
    std::string out;
    for (int n : nums) out += fmt::format("{} 0 R ", n);
    return out;
  };
  // The pages are written last because their annotation lists are complete only once every field
  // has been added.
  b.set(page0, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", pages,
                           refs(annots0)));
  b.set(page1, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", pages,
                           refs(annots1)));
  b.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R {} 0 R] /Count 2 >>", page0, page1));
  // /DR gives the font its name Helv, which the text fields' /DA strings use; without it the name
  // would lead nowhere.
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R /AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) "
                             "/DR << /Font << /Helv {} 0 R >> >> >> >>",
                             pages, refs(fields), font));
  b.set_root(catalog);
  return b.build();
}

std::vector<FormField> list(DocHandle handle) {
  auto fields = engine().list_form_fields(handle);
  // EXPECT is used because ASSERT cannot leave a function that returns a value. After a failure
  // the caller gets an empty list.
  EXPECT_TRUE(fields) << error_text(fields);
  return fields ? *fields : std::vector<FormField>{};
}

// The widgets of `name`, in listing order.
std::vector<FormField> widgets(const std::vector<FormField>& fields, std::string_view name) {
  std::vector<FormField> out;
  std::copy_if(fields.begin(), fields.end(), std::back_inserter(out),
               [&](const FormField& f) { return f.name == name; });
  return out;
}

FormField only(const std::vector<FormField>& fields, std::string_view name) {
  // With no match or several, the failure is recorded and a default field or the first match is
  // returned, so the caller can still read from it.
  const auto found = widgets(fields, name);
  EXPECT_EQ(found.size(), 1u) << name;
  return found.empty() ? FormField{} : found.front();
}

std::string saved(DocHandle handle) {
  auto bytes = engine().save_to_bytes(handle);
  EXPECT_TRUE(bytes) << error_text(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search moves on by one character, so overlapping matches count as well: "aa" is found
  // twice in "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ListFormFields, OneEntryPerWidgetWithKindValueAndState) {
  OpenPdf doc(form_pdf());
  // The saved bytes serve as a fingerprint of the document: equal bytes before and after mean that
  // listing wrote nothing into it.
  const std::string before = saved(doc.handle());
  const std::vector<FormField> fields = list(doc.handle());
  EXPECT_EQ(saved(doc.handle()), before);  // listing changes nothing in the document
  std::vector<std::string> names;
  for (const FormField& f : fields) names.push_back(f.name);
  // Widgets come page by page in the order of each page's annotations. The second "city" is
  // therefore last, and a field with three widgets has three entries.
  EXPECT_EQ(names, (std::vector<std::string>{"name",   "city",   "notes",    "plain",   "locked",
                                             "agree",  "noas",   "slashoff", "slashon", "emptyas",
                                             "choice", "choice", "choice",   "contact", "contact",
                                             "solo",   "pick",   "go",       "sig",     "city"}));

  const FormField name = only(fields, "name");
  EXPECT_EQ(name.kind, FormFieldKind::Text);
  EXPECT_EQ(name.page_index, 0u);
  EXPECT_EQ(name.rect, (std::array<float, 4>{50, 700, 250, 720}));
  EXPECT_EQ(name.value, "Old");
  EXPECT_EQ(name.is_checked, std::nullopt);
  EXPECT_FALSE(name.is_read_only);
  EXPECT_TRUE(name.options.empty());

  const auto city = widgets(fields, "city");
  ASSERT_EQ(city.size(), 2u);
  // The value stands only on the parent field, and both widgets report it.
  EXPECT_EQ(city[0].value, "Paris");
  EXPECT_EQ(city[1].value, "Paris");
  EXPECT_EQ(city[1].page_index, 1u);

  EXPECT_EQ(only(fields, "notes").value, "<p>rich</p>");  // rich text: its RV
  EXPECT_EQ(only(fields, "plain").value, "plain value");  // bit 27 does not make rich text
  EXPECT_TRUE(only(fields, "locked").is_read_only);

  struct CheckCase {
    const char* name;
    bool checked;
    const char* value;
  };
  // The state comes from AS where there is one, even an empty text, and is reported as written.
  // "noas" has none and falls back to its value.
  for (const CheckCase& c : {CheckCase{"agree", false, "Off"}, CheckCase{"noas", true, "Yes"},
                             CheckCase{"slashoff", false, "//Off"}, CheckCase{"slashon", true, "/On"},
                             CheckCase{"emptyas", false, ""}}) {
    const FormField f = only(fields, c.name);
    EXPECT_EQ(f.kind, FormFieldKind::Checkbox) << c.name;
    EXPECT_EQ(f.is_checked, c.checked) << c.name;
    EXPECT_EQ(f.value, c.value) << c.name;
  }

  const auto choice = widgets(fields, "choice");
  ASSERT_EQ(choice.size(), 3u);
  EXPECT_EQ(choice[0].kind, FormFieldKind::RadioButton);
  EXPECT_EQ(choice[0].is_checked, false);
  EXPECT_EQ(choice[1].is_checked, true);
  EXPECT_EQ(choice[1].value, "B");
  EXPECT_EQ(choice[2].is_checked, false);
  // Nothing chosen: no widget is on, though each one's Off state is the value.
  const auto contact = widgets(fields, "contact");
  ASSERT_EQ(contact.size(), 2u);
  EXPECT_EQ(contact[0].is_checked, false);
  EXPECT_EQ(contact[1].is_checked, false);
  EXPECT_EQ(only(fields, "solo").is_checked, false);

  const FormField pick = only(fields, "pick");
  EXPECT_EQ(pick.kind, FormFieldKind::ComboBox);
  ASSERT_EQ(pick.options.size(), 3u);
  EXPECT_EQ(pick.options[0].label, "One");
  EXPECT_FALSE(pick.options[0].is_selected);
  EXPECT_TRUE(pick.options[1].is_selected);
  EXPECT_EQ(pick.value, "Two");
  EXPECT_EQ(pick.is_checked, std::nullopt);

  EXPECT_EQ(only(fields, "go").kind, FormFieldKind::PushButton);
  // A push button has no value at all, which is kept apart from an empty one.
  EXPECT_EQ(only(fields, "go").value, std::nullopt);
  EXPECT_EQ(only(fields, "sig").kind, FormFieldKind::Signature);
}

TEST(FillFormFields, TextValuesReachPdfiumAndIndependentReaders) {
  OpenPdf doc(form_pdf());
  // "locked" is read-only and still takes its value: the flag is reported by the listing but does
  // not stop a fill.
  auto filled =
      engine().fill_form_fields(doc.handle(), {{"name", "Alice"}, {"city", "Berlin"}, {"locked", "set"}});
  ASSERT_TRUE(filled) << error_text(filled);
  std::vector<FormField> fields = list(doc.handle());
  EXPECT_EQ(only(fields, "name").value, "Alice");
  EXPECT_EQ(only(fields, "locked").value, "set");
  for (const FormField& city : widgets(fields, "city")) EXPECT_EQ(city.value, "Berlin");

  velmora_testing::TempDir dir;
  const std::string bytes = saved(doc.handle());
  velmora_testing::write_file(dir / "filled.pdf", bytes);
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "filled.pdf"), "");
  // The city's widgets are its kids: the value must be on the field itself,
  // which is where PDFium and poppler read it.
  OpenPdf reopened(bytes);
  fields = list(reopened.handle());
  EXPECT_EQ(only(fields, "name").value, "Alice");
  for (const FormField& city : widgets(fields, "city")) EXPECT_EQ(city.value, "Berlin");
  // poppler reads the file without the engine's help. The field has one widget on each of the two
  // pages, so the new text must appear twice and the old one must be gone.
  const std::string text = velmora_testing::pdftotext(dir / "filled.pdf");
  EXPECT_EQ(count_of(text, "Berlin"), 2u) << text;
  EXPECT_EQ(count_of(text, "Paris"), 0u) << text;
}

TEST(FillFormFields, KidTextFieldKeepsLineBreaksAndRefusesWhatItCannotHold) {
  PdfBuilder b;
  // A form with a single text field of at most 4 characters, whose only widget is a kid.
  const int catalog = b.reserve(), pages = b.reserve(), page = b.reserve(), field = b.reserve();
  const int kid = b.add(fmt::format(
      "<< /Type /Annot /Subtype /Widget /Parent {} 0 R /P {} 0 R /Rect [50 700 250 720] >>", field, page));
  b.set(field,
        fmt::format("<< /FT /Tx /T (code) /MaxLen 4 /V (ab) /DA (/Helv 12 Tf 0 g) /Kids [{} 0 R] >>", kid));
  b.set(page,
        fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 300 800] /Annots [{} 0 R] >>", pages, kid));
  b.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
  b.set(catalog,
        fmt::format("<< /Type /Catalog /Pages {} 0 R /AcroForm << /Fields [{} 0 R] >> >>", pages, field));
  b.set_root(catalog);
  OpenPdf doc(b.build());

  // The value has 3 characters, or 4 if the line break is stored as CR LF, so it fits the limit
  // either way and both forms are accepted below.
  ASSERT_TRUE(engine().fill_form_fields(doc.handle(), {{"code", "a\nb"}}));
  const auto value = only(list(doc.handle()), "code").value;
  ASSERT_TRUE(value);
  EXPECT_TRUE(*value == "a\r\nb" || *value == "a\nb") << *value;

  // Six characters against a limit of 4: the fill must fail, not report success with a shortened
  // or unchanged value.
  auto too_long = engine().fill_form_fields(doc.handle(), {{"code", "abcdef"}});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(
      too_long.error().message(),
      "render failed: PDFium did not take the value of form field \"code\" (it may be longer than the field "
      "allows)");
}

TEST(FillFormFields, CheckBoxesTurnOnOnlyForTheOnWords) {
  OpenPdf doc(form_pdf());
  struct Case {
    std::string value;
    bool on;
  };
  // The words are matched with their case: "true" turns a box on and "True" does not. Other text,
  // the empty one included, turns it off without an error.
  for (const Case& c : {Case{"true", true}, Case{"True", false}, Case{"yes", false}, Case{"", false},
                        Case{"1", true}, Case{"on", true}, Case{"Yes", true}, Case{"false", false}}) {
    ASSERT_TRUE(engine().fill_form_fields(doc.handle(), {{"agree", c.value}, {"noas", c.value}}));
    const std::vector<FormField> fields = list(doc.handle());
    const FormField agree = only(fields, "agree");
    EXPECT_EQ(agree.is_checked, c.on) << c.value;
    EXPECT_EQ(agree.value, c.on ? "/Yes" : "/Off") << c.value;  // the AS as written, a text string
    const FormField noas = only(fields, "noas");
    EXPECT_EQ(noas.is_checked, c.on) << c.value;  // no AS: decided by the value "Yes"
    // The listed value stays "Yes" even while the box is off, so a caller has to go by is_checked.
    EXPECT_EQ(noas.value, "Yes");
  }
  // The last pass was "false", so both boxes are off in these bytes. The counts of 1 show that
  // only one of them gets an AS entry and that the states are written as text strings. The
  // "(//Off)" of the box "slashoff" has one more slash and does not match.
  const std::string bytes = saved(doc.handle());
  EXPECT_EQ(count_of(bytes, "/AS(/Off)"), 1u);
  EXPECT_EQ(count_of(bytes, "/V(/Off)"), 1u);
  EXPECT_EQ(count_of(bytes, "/V(Off)"), 1u);
}

TEST(FillFormFields, RadioButtonsWriteOnlyTheWidgetWhoseStateMatches) {
  OpenPdf doc(form_pdf());
  const std::string before = saved(doc.handle());
  ASSERT_TRUE(engine().fill_form_fields(doc.handle(), {{"choice", "A"}}));  // no widget is in state A
  // The fill reports success although it changed nothing, down to the last byte.
  EXPECT_EQ(saved(doc.handle()), before);
  ASSERT_TRUE(engine().fill_form_fields(doc.handle(), {{"choice", "B"}}));
  const std::string after = saved(doc.handle());
  // form_pdf() writes the value as the name /B, so the text string form can only come from the
  // fill.
  EXPECT_EQ(count_of(after, "/V(B)"), 1u);
  // /M is an annotation's modification date. The form has none to begin with, so one match means
  // that one widget of the three was written.
  EXPECT_EQ(count_of(after, "/M("), 1u);
}

TEST(FillFormFields, RichTextFieldsTakeTheirRichValue) {
  OpenPdf doc(form_pdf());
  ASSERT_TRUE(engine().fill_form_fields(doc.handle(), {{"notes", "<p>new</p>"}, {"plain", "new plain"}}));
  const std::vector<FormField> fields = list(doc.handle());
  EXPECT_EQ(only(fields, "notes").value, "<p>new</p>");
  EXPECT_EQ(only(fields, "plain").value, "new plain");
  const std::string bytes = saved(doc.handle());
  EXPECT_EQ(count_of(bytes, "/V(rich)"), 1u);  // the plain value of the rich field stays
  // "plain" lacks the rich text flag, so its fill goes to V and leaves the unused RV as it was.
  EXPECT_EQ(count_of(bytes, "/RV(<p>ignored</p>)"), 1u);
}

TEST(FillFormFields, RefusesFieldsWithoutAPlainValueBeforeWritingAnything) {
  OpenPdf doc(form_pdf());
  struct Case {
    // The map hands the values over sorted by name. "name" comes before "pick" and before "no
    // ...", so a fill that wrote as it went would have stored "Bob" before it met the field that
    // makes it fail.
    std::map<std::string, std::string> values;
    std::string message;
  };
  // The NUL case passes a length of 5, since the literal alone would end after "a" and become an
  // ordinary value.
  const std::vector<Case> cases = {
      {{{"name", "Bob"}, {"pick", "One"}},
       R"(form field "pick" (type ComboBox) cannot be filled with a plain value)"},
      {{{"go", "x"}}, R"(form field "go" (type PushButton) cannot be filled with a plain value)"},
      {{{"sig", "x"}}, R"(form field "sig" (type Signature) cannot be filled with a plain value)"},
      {{{"name", "Bob"}, {"no \"such\"\nfield", "x"}},
       R"(no fillable form field named "no \"such\"\nfield")"},
      // Never cut short at the NUL.
      {{{"name", std::string("a\0b(c", 5)}},
       R"(render failed: the value for form field "name" holds a NUL character, which a form field cannot keep)"},
  };
  for (const Case& c : cases) {
    auto filled = engine().fill_form_fields(doc.handle(), c.values);
    ASSERT_FALSE(filled);
    EXPECT_EQ(filled.error().message(), c.message);
  }
  // Checked once after all the cases: had one of the refused fills written its first value, it
  // would still be there.
  EXPECT_EQ(only(list(doc.handle()), "name").value, "Old");

  auto unknown = engine().list_form_fields(55555555);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown document handle 55555555");
  // An empty fill writes nothing, yet the handle is checked all the same.
  auto unknown_fill = engine().fill_form_fields(55555555, {});
  ASSERT_FALSE(unknown_fill);
  EXPECT_EQ(unknown_fill.error(), EngineError::unknown_handle(55555555));
}

TEST(FillFormFields, DocumentWithoutFormHasNothingToFill) {
  OpenPdf doc(velmora_testing::make_numbered_pdf(1));
  // A document without a form is no error: the list is empty and an empty fill succeeds. Only a
  // named field makes the fill fail.
  EXPECT_TRUE(list(doc.handle()).empty());
  EXPECT_TRUE(engine().fill_form_fields(doc.handle(), {}));
  auto filled = engine().fill_form_fields(doc.handle(), {{"x", "y"}});
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error().message(), R"(no fillable form field named "x")");
}

TEST(SaveDocument, WritesTheFilledDocumentToAFileAndReportsFailures) {
  OpenPdf doc(form_pdf());
  ASSERT_TRUE(engine().fill_form_fields(doc.handle(), {{"name", "Saved"}}));
  velmora_testing::TempDir dir;
  const auto path = dir.path() / "saved.pdf";
  velmora_testing::write_file(path, std::string(100000, 'x'));  // emptied, not overwritten in place
  auto written = engine().save_document(doc.handle(), path);
  ASSERT_TRUE(written) << error_text(written);
  // The sizes are compared because the two saves are not equal byte for byte; leftovers of the old
  // content would make the file longer.
  EXPECT_EQ(velmora_testing::read_file(path).size(), saved(doc.handle()).size());  // the file IDs differ
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  OpenPdf reopened(velmora_testing::read_file(path));
  EXPECT_EQ(only(list(reopened.handle()), "name").value, "Saved");

  auto unknown = engine().save_document(55555555, path);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), EngineError::unknown_handle(55555555));
  // The folder of the target is not created, and the message carries the system's own reason.
  auto nowhere = engine().save_document(doc.handle(), dir.path() / "missing" / "out.pdf");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message(), "save failed: No such file or directory");
}

TEST(RenderPage, DrawsFormFields) {
  OpenPdf doc(form_pdf());
  auto tile = engine().render_page_once(doc.handle(), 0, 612);  // one pixel a point
  ASSERT_TRUE(tile) << error_text(tile);
  auto rgb_at = [&](std::uint32_t x, std::uint32_t y_from_bottom) {
    // PDF heights count from the bottom and image rows from the top, with 4 bytes a pixel. For
    // (340, 660) the row is 792 - 660 = 132 and the offset (132 * 612 + 340) * 4 = 324496. A
    // height of 0 would give row 792, one past the last, so it must be at least 1.
    const std::size_t at = (static_cast<std::size_t>(792 - y_from_bottom) * tile->width + x) * 4;
    return std::array<int, 3>{tile->rgba[at], tile->rgba[at + 1], tile->rgba[at + 2]};
  };
  // Both points are the centres of their widgets: B spans 330 to 350 by 650 to 670, and A starts
  // 30 points further left. The off state draws nothing, so the white page shows through.
  EXPECT_EQ(rgb_at(340, 660), (std::array<int, 3>{0, 0, 255}));      // radio B is on
  EXPECT_EQ(rgb_at(310, 660), (std::array<int, 3>{255, 255, 255}));  // radio A is off
}

}  // namespace
}  // namespace velmora_engine
