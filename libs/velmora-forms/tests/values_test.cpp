// Field names, options, choice values and button states.
#include <gtest/gtest.h>

#include <velmora_forms/fields.hpp>
#include <velmora_forms/values.hpp>

#include "forms_fixture.hpp"

namespace velmora_forms {
namespace {

using testing::dict;
using testing::FormSpec;
using testing::graph_of;
using testing::pdf_text;

TEST(FieldNames, FullNameAndInheritance) {
  FormSpec spec;
  // Names are built from the parents down to the widget. Object 9 has no T and adds nothing, not
  // even a dot, so it is known by its parent's name alone. No dictionary above object 11 has a T,
  // so it has no name at all.
  spec.objects = {
      "<< /T (form) >>",
      "<< /T (address) /Parent 6 0 R /FT /Tx /Ff 4096 >>",
      "<< /Subtype /Widget /T (city) /Parent 7 0 R >>",
      "<< /Subtype /Widget /Parent 10 0 R >>",
      "<< /T (agree) /Ff 3 >>",
      "<< /Subtype /Widget >>",
      "<< /Subtype /Widget /T <FEFF00C4> /Parent 13 0 R >>",
      "<< /T () /Parent 12 0 R >>",  // a cycle of two
  };
  pdfobj::Graph g = graph_of(spec);
  EXPECT_EQ(full_name(g, dict(g, 8)), "form.address.city");
  EXPECT_EQ(full_name(g, dict(g, 9)), "agree");
  EXPECT_FALSE(full_name(g, dict(g, 11)));
  EXPECT_EQ(pdf_text(*inherited(g, dict(g, 8), "FT")), "/Tx");
  EXPECT_EQ(field_flags(g, dict(g, 8)), 4096);
  EXPECT_EQ(field_flags(g, dict(g, 9)), 3);
  // An attribute that is found nowhere on the way up gives a null pointer, which callers must test
  // before use.
  EXPECT_EQ(inherited(g, dict(g, 8), "V"), nullptr);
  // The walk ends after 32 dictionaries, also in a cycle.
  std::string cycle;
  // The walk goes 12, 13, 12 and so on, and its last step ends on 13, whose T is empty. Read from
  // the top, the even parts are therefore empty and the odd ones "Ä". An empty T still adds its
  // dot, unlike an absent one.
  for (int part = 0; part < 32; ++part) cycle += part == 0 ? "" : part % 2 == 1 ? ".Ä" : ".";
  EXPECT_EQ(full_name(g, dict(g, 12)), cycle);
}

TEST(FieldNames, LongParentChainKeepsTheNearestParts) {
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  // Objects 3..42: part 39 (the widget) down to part 0 (the root).
  for (int i = 0; i < 40; ++i) {
    // Each object names the next number as its parent, so the chain runs from the widget, object
    // 3, up to object 42, which has none.
    const int num = 3 + i;
    std::string parent = i + 1 < 40 ? " /Parent " + std::to_string(num + 1) + " 0 R" : "";
    b.add("<< /T (p" + std::to_string(39 - i) + ")" + parent + " >>");
  }
  b.set_root(1);
  auto g = pdfobj::load(b.build());
  ASSERT_TRUE(g);
  // The walk starts at the widget and stops after 32 dictionaries, so parts 39 down to 8 are kept
  // and the eight nearest the root are dropped.
  std::string expected;
  for (int part = 8; part < 40; ++part) expected += (part > 8 ? ".p" : "p") + std::to_string(part);
  EXPECT_EQ(full_name(*g, g->find({3, 0})->as_dict()), expected);
}

TEST(ChoiceOptions, Shapes) {
  FormSpec spec;
  spec.objects = {"<< /Opt [(Yes) [(fr) (French)] [] [(x)] 7 0 R /Name] >>", "[(ref) (Referred)]"};
  pdfobj::Graph g = graph_of(spec);
  auto options = choice_options(g, dict(g, 6));
  // An option written as one string, or as an array of one, uses it as both export value and
  // label. An empty array is skipped, a reference is followed, and an entry of another type still
  // yields an empty option.
  const std::vector<ChoiceOption> expected = {
      {"Yes", "Yes"}, {"fr", "French"}, {"x", "x"}, {"ref", "Referred"}, {"", ""}};
  EXPECT_EQ(options, expected);
}

std::string list_box(const std::string& name, const std::string& entries) {
  return "<< /Subtype /Widget /T (" + name + ") /FT /Ch /Rect [0 0 10 10] " + entries + " >>";
}

TEST(SelectChoices, ListAndComboValues) {
  FormSpec spec;
  // The same helper gives a list box, a combo box and, with 393216, a combo box that takes typed
  // text. Each starts with an I, so the test can see what becomes of it.
  spec.objects = {
      list_box("fruit", "/Opt [[(a) (Apple)] [(b) (Banana)]] /I [0]"),
      list_box("combo", "/Ff 131072 /Opt [(Ärger) (x)] /I [1]"),
      list_box("edit", "/Ff 393216 /Opt [(x)] /I [0]"),
      "<< /Subtype /Widget /T (text) /FT /Tx /Rect [0 0 10 10] >>",
  };
  pdfobj::Graph g = graph_of(spec);
  ASSERT_TRUE(choice::select_choices(g, {{"fruit", "Banana"}}));
  EXPECT_EQ(pdf_text(*dict(g, 6).get("V")), "(b)");
  EXPECT_EQ(pdf_text(*dict(g, 6).get("I")), "[1]");
  ASSERT_TRUE(choice::select_choices(g, {{"fruit", "a"}}));
  EXPECT_EQ(pdf_text(*dict(g, 6).get("I")), "[0]");

  // "Ärger" is typed as UTF-8; the option was written in PDFDocEncoding.
  pdfobj::Graph combo = graph_of(spec);
  // The option in the spec carries the UTF-8 bytes of this source, so it is replaced by one with
  // the single byte C4. The two spellings have to compare equal as text.
  combo.find_mut({7, 0})->as_dict().set("Opt", pdfobj::Object(pdfobj::Array{pdfobj::literal("\xC4rger")}));
  ASSERT_TRUE(choice::select_choices(combo, {{"combo", "Ärger"}, {"edit", "Cherry"}}));
  // The value is written as UTF-16 with a byte order mark, not with the bytes of the option it
  // matched.
  EXPECT_EQ(pdf_text(*dict(combo, 7).get("V")), "<FEFF00C40072006700650072>");
  EXPECT_FALSE(dict(combo, 7).contains("I"));
  EXPECT_EQ(pdf_text(*dict(combo, 8).get("V")), "(Cherry)");
  EXPECT_FALSE(dict(combo, 8).contains("I"));
}

TEST(SelectChoices, RefusedEntriesChangeNothing) {
  FormSpec spec;
  spec.objects = {list_box("fruit", "/Opt [[(a) (Apple)] [(b) (Banana)]]"),
                  "<< /Subtype /Widget /T (text) /FT /Tx /Rect [0 0 10 10] >>"};
  pdfobj::Graph g = graph_of(spec);
  const pdfobj::Graph before = g;
  EXPECT_EQ(choice::select_choices(g, {{"fruit", "Cherry"}}).error().message(),
            "\"Cherry\" is not one of the options of \"fruit\"");
  // The entry for "fruit" is valid here, but the one for "text" is not. Nothing may be written
  // until all entries have been checked.
  EXPECT_EQ(choice::select_choices(g, {{"fruit", "Banana"}, {"text", "x"}}).error().message(),
            "\"text\" is not a combo box or list box in this document");
  EXPECT_EQ(choice::select_choices(g, {{"nothing", "x"}}).error().kind, FormsErrorKind::NotAChoiceField);
  EXPECT_TRUE(pdfobj::changed_objects(g, before).empty());
  EXPECT_TRUE(choice::select_choices(g, {}));
}

// A check box widget with its own name and the on-state `on`.
std::string checkbox(const std::string& name, const std::string& on, const std::string& extra = {}) {
  // Both states refer to the same object because only their names matter to these tests.
  return "<< /Subtype /Widget /T (" + name +
         ") /FT /Btn /Rect [0 0 10 10] /AS /Off /AP << /N << /Off 5 0 R /" + on + " 5 0 R >> >> " + extra +
         " >>";
}

std::string as_of(const pdfobj::Graph& g, int n) { return pdf_text(*dict(g, n).get("AS")); }

TEST(SetButtonStates, CheckBoxes) {
  struct Case {
    std::string on;
    std::string value;
    std::string state;
  };
  // The name of the on-state turns the box on, and so do "1", "on", "true" and "Yes", whatever
  // that state is called: "Yes" sets a box whose state is Agreed. Case counts, so "yes" and "TRUE"
  // turn it off, as does anything else.
  const Case cases[] = {
      {"Yes", "Yes", "/Yes"},     {"Yes", "1", "/Yes"},         {"Yes", "on", "/Yes"},
      {"Yes", "true", "/Yes"},    {"Yes", "yes", "/Off"},       {"Yes", "TRUE", "/Off"},
      {"Yes", "Off", "/Off"},     {"Yes", "", "/Off"},          {"Agreed", "Agreed", "/Agreed"},
      {"Agreed", "1", "/Agreed"}, {"Agreed", "Yes", "/Agreed"},
  };
  for (const Case& c : cases) {
    FormSpec spec;
    spec.objects = {checkbox("box", c.on)};
    pdfobj::Graph g = graph_of(spec);
    // Names that no field has are ignored without an error, and the result counts widgets, not
    // entries.
    EXPECT_EQ(button::set_button_states(g, {{"box", c.value}, {"absent", "1"}}), 1u);
    EXPECT_EQ(as_of(g, 6), c.state) << c.on << " " << c.value;
    EXPECT_EQ(pdf_text(*dict(g, 6).get("V")), c.state) << c.on << " " << c.value;
  }
}

TEST(SetButtonStates, RadioGroupsSharedNamesAndPushButtons) {
  FormSpec spec;
  // The three radio widgets give their states differently: the first in N and with a V of its own,
  // the second only in D, the third without an Off state.
  spec.objects = {
      "<< /T (choice) /FT /Btn /Ff 49152 /Kids [7 0 R 8 0 R 9 0 R] >>",
      "<< /Subtype /Widget /Parent 6 0 R /Rect [0 0 9 9] /V /A /AP << /N << /A 5 0 R /Off 5 0 R >> >> >>",
      "<< /Subtype /Widget /Parent 6 0 R /Rect [0 0 9 9] /AP << /D << /Off 5 0 R /B 5 0 R >> >> >>",
      "<< /Subtype /Widget /Parent 6 0 R /Rect [0 0 9 9] /AP << /N << /C 5 0 R >> >> >>",
      checkbox("pair", "X"),
      checkbox("pair", "Y"),
      checkbox("push", "Yes", "/Ff 65536"),
  };
  pdfobj::Graph g = graph_of(spec);
  EXPECT_EQ(button::set_button_states(g, {{"choice", "B"}}), 3u);
  EXPECT_EQ(as_of(g, 7) + as_of(g, 8) + as_of(g, 9), "/Off/B/Off");
  EXPECT_EQ(pdf_text(*dict(g, 6).get("V")), "/B");
  // The value belongs to the group's field. One left on a kid would contradict it, so it is
  // removed.
  EXPECT_FALSE(dict(g, 7).contains("V"));
  // "1" does not say which button of a group is meant, so it selects none, unlike for a check box.
  EXPECT_EQ(button::set_button_states(g, {{"choice", "1"}}), 3u);
  EXPECT_EQ(as_of(g, 7) + as_of(g, 8) + as_of(g, 9), "/Off/Off/Off");
  EXPECT_EQ(pdf_text(*dict(g, 6).get("V")), "/Off");

  // Two separate check boxes share a name. A state name turns on the box that has it, while "true"
  // turns on each box in its own state.
  EXPECT_EQ(button::set_button_states(g, {{"pair", "X"}}), 2u);
  EXPECT_EQ(as_of(g, 10) + as_of(g, 11), "/X/Off");
  EXPECT_EQ(button::set_button_states(g, {{"pair", "true"}}), 2u);
  EXPECT_EQ(as_of(g, 10) + as_of(g, 11), "/X/Y");
  // Both boxes store the same value, the state of the first one, even though their AS differ.
  EXPECT_EQ(pdf_text(*dict(g, 10).get("V")), "/X");
  EXPECT_EQ(pdf_text(*dict(g, 11).get("V")), "/X");

  const pdfobj::Graph before = g;
  // A push button holds no state, so it is neither counted nor given an AS.
  EXPECT_EQ(button::set_button_states(g, {{"push", "1"}}), 0u);
  EXPECT_TRUE(pdfobj::changed_objects(g, before).empty());
}

TEST(NormalizeButtonStates, SlashStringsBecomeNames) {
  FormSpec spec;
  spec.objects = {
      "<< /Subtype /Widget /FT /Btn /AS (/Yes) /V (/Yes) >>",
      "<< /AS (/) >>",
      "<< /AS (Yes) /V (/On) >>",
      "<< /V (/Name) >>",
  };
  pdfobj::Graph g = graph_of(spec);
  // Three strings are converted in two dictionaries, so the count is of values: AS and V in the
  // first, V in the third. "(/)" would leave an empty name, and "(Yes)" has no slash. Object 9 has
  // neither a button type nor an AS, so its V is ordinary text and stays.
  EXPECT_EQ(button::normalize_button_states(g), 3u);
  EXPECT_EQ(pdf_text(*dict(g, 6).get("AS")) + pdf_text(*dict(g, 6).get("V")), "/Yes/Yes");
  EXPECT_EQ(pdf_text(*dict(g, 7).get("AS")), "(/)");
  EXPECT_EQ(pdf_text(*dict(g, 8).get("AS")) + pdf_text(*dict(g, 8).get("V")), "(Yes)/On");
  EXPECT_EQ(pdf_text(*dict(g, 9).get("V")), "(/Name)");
}

}  // namespace
}  // namespace velmora_forms

namespace velmora_forms {
namespace {

// The field's value decides which radio widget is on, whatever their AS say;
// without a value, the AS does.
TEST(ButtonStates, ValueOfTheFieldDecidesThenTheWidgetsState) {
  testing::FormSpec spec;
  // Ends in a slash in the middle of the N dictionary, so each widget adds its on-state name and
  // closes the brackets.
  const std::string off_and = "/AP << /N << /Off 1 0 R /";
  spec.objects = {
      "<< /FT /Btn /Ff 49152 /T (chosen) /V /B /Kids [7 0 R 8 0 R] >>",
      "<< /Subtype /Widget /Parent 6 0 R /AS /Off /Rect [0 0 10 10] " + off_and + "A 1 0 R >> >> >>",
      "<< /Subtype /Widget /Parent 6 0 R /AS /Off /Rect [20 10 10 0] " + off_and + "B 1 0 R >> >> >>",
      "<< /FT /Btn /Ff 49152 /T (none) /V /Off /Kids [10 0 R] >>",
      "<< /Subtype /Widget /Parent 9 0 R /AS /Off /Rect [0 20 10 30] " + off_and + "C 1 0 R >> >> >>",
      "<< /Subtype /Widget /FT /Btn /T (unset) /AS /Yes /Rect [0 40 10 50] " + off_and + "Yes 1 0 R >> >> >>",
      "<< /Subtype /Widget /FT /Btn /Ff 65536 /T (push) /Rect [0 60 10 70] >>",
  };
  const pdfobj::Graph g = testing::graph_of(spec);
  const auto states = button::widget_states(g);
  // Two widgets of the first group and one each of the next two fields; the push button has no
  // state and is left out. The check must stop the test when it fails, because the loop indexes
  // the expected table by the number of states.
  ASSERT_EQ(states.size(), 4u);
  struct Expected {
    const char* name;
    const char* on;
    bool checked;
  };
  // B is on through the field's V although its own AS says Off, and C is off through a V of Off.
  // The last field has no value, so its AS of Yes decides.
  const Expected expected[] = {
      {"chosen", "A", false}, {"chosen", "B", true}, {"none", "C", false}, {"unset", "Yes", true}};
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(states[i].name, expected[i].name) << i;
    EXPECT_EQ(states[i].on_state, expected[i].on) << i;
    EXPECT_EQ(states[i].checked, expected[i].checked) << i;
  }
  // This rectangle was written as [20 10 10 0]; its corners are returned in ascending order.
  EXPECT_EQ(states[1].rect, (std::array<double, 4>{10, 0, 20, 10}));
}

}  // namespace
}  // namespace velmora_forms
