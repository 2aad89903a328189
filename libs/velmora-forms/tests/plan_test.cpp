// Widget plans: what each widget's drawing is given.
#include <gtest/gtest.h>

#include <velmora_forms/appearance.hpp>

#include "forms_fixture.hpp"

namespace velmora_forms::appearance {
namespace {

using testing::encoded;
using testing::FormSpec;
using testing::graph_of;

// Lets each field name through, so where a test expects no plan the filter is not the cause.
const NameFilter kAll = [](const std::string&) { return true; };

// The plan of object 6 (a widget), with `parent` as object 7 when given.
std::optional<WidgetPlan> plan_of(const std::string& widget, const std::string& parent = {},
                                  const std::string& form = FormSpec{}.form) {
  FormSpec spec;
  spec.objects = {widget};
  if (!parent.empty()) spec.objects.push_back(parent);
  spec.form = form;
  pdfobj::Graph g = graph_of(spec);
  // The graph is a local that ends with this call, while the tests go on reading the plan, so a
  // WidgetPlan must own its text and numbers and keep no pointer into the graph.
  return plan_widget(g, testing::dict(g, 6), FormDefaults::read(g), kAll);
}

// The fixed box of 100 by 20 is what the border numbers in ColoursAndBorders are worked out from.
std::string widget(const std::string& entries) {
  return "<< /Type /Annot /Subtype /Widget /T (f) /Rect [0 0 100 20] " + entries + " >>";
}

TEST(PlanWidget, WidgetsThatGetNoPlan) {
  // Cases fail either by the kind of field or by one damaged entry: a type written as a string
  // instead of a name, no name, or a Rect that has three numbers, holds a non-number, or is
  // absent.
  const std::string cases[] = {
      widget("/FT /Tx /Ff 8192"),  // password
      widget("/FT /Btn"),          // check box
      widget("/FT /Sig"),
      widget(""),  // no type
      widget("/FT (Tx)"),
      "<< /Subtype /Widget /FT /Tx /Rect [0 0 100 20] >>",  // no name
      "<< /Subtype /Widget /T (f) /FT /Tx /Rect [0 0 100] >>",
      "<< /Subtype /Widget /T (f) /FT /Tx /Rect [0 0 100 /x] >>",
      "<< /Subtype /Widget /T (f) /FT /Tx >>",
      // A box wider than any real: its BBox could not be written.
      "<< /Subtype /Widget /T (f) /FT /Tx /Rect [-300000000000000000000000000000000000000 0 "
      "300000000000000000000000000000000000000 20] >>",
  };
  for (const std::string& w : cases) EXPECT_FALSE(plan_of(w)) << w;
  // The control: the same name and rectangle with a plain text type do get a plan.
  EXPECT_TRUE(plan_of(widget("/FT /Tx")));

  FormSpec spec;
  spec.objects = {widget("/FT /Tx")};
  pdfobj::Graph g = graph_of(spec);
  // The widget is called "f", so this filter turns down one that would otherwise be planned.
  EXPECT_FALSE(plan_widget(g, testing::dict(g, 6), FormDefaults::read(g),
                           [](const std::string& name) { return name == "other"; }));
}

TEST(PlanWidget, CombAndMultilineFlags) {
  struct Case {
    std::string entries;
    bool comb;
    bool multiline;
  };
  // 16777216 asks for a comb and 4096 for several lines; 16781312 is their sum, and there
  // multiline wins. A comb also needs a MaxLen that is an integer above zero, so 0, no entry and
  // the real 5.0 each leave it off.
  const Case cases[] = {
      {"/Ff 16777216 /MaxLen 5", true, false},
      {"/Ff 16781312 /MaxLen 5", false, true},
      {"/Ff 16777216 /MaxLen 0", false, false},
      {"/Ff 16777216", false, false},
      {"/Ff 4096", false, true},
      {"/Ff 16777216 /MaxLen 5.0", false, false},
  };
  for (const Case& c : cases) {
    auto p = plan_of(widget("/FT /Tx " + c.entries));
    ASSERT_TRUE(p) << c.entries;
    EXPECT_EQ(p->comb, c.comb) << c.entries;
    EXPECT_EQ(p->multiline, c.multiline) << c.entries;
  }
}

TEST(PlanWidget, ChoiceTextAndRows) {
  // The stored value is the export half of a pair, and the plan shows the other half: "fr" becomes
  // "French". A value that matches no option is shown as it stands, and a name used as a text
  // value gives empty text.
  auto combo = plan_of(widget("/FT /Ch /Ff 131072 /Opt [[(fr) (French)] (de)] /V (fr)"));
  ASSERT_TRUE(combo);
  EXPECT_EQ(combo->text, "French");
  EXPECT_FALSE(combo->rows);
  EXPECT_EQ(plan_of(widget("/FT /Ch /Ff 131072 /Opt [(de)] /V (xx)"))->text, "xx");
  EXPECT_EQ(plan_of(widget("/FT /Tx /V /Name"))->text, "");

  struct Case {
    std::string entries;
    std::vector<std::size_t> selected;
    std::size_t top;
  };
  const Case cases[] = {
      {"/V [(C) (A)]", {0, 2}, 0},
      {"/V [(C) (A)] /I [2 7 0]", {2, 0}, 0},
      {"/V [(C) (A)] /I []", {0, 2}, 0},
      {"/V (B) /TI -1", {1}, 0},
      {"/TI 2", {}, 2},
  };
  for (const Case& c : cases) {
    auto list = plan_of(widget("/FT /Ch /Opt [(A) (B) (C)] " + c.entries));
    ASSERT_TRUE(list && list->rows) << c.entries;
    EXPECT_EQ(list->rows->selected, c.selected) << c.entries;
    EXPECT_EQ(list->rows->top_index, c.top) << c.entries;
    EXPECT_EQ(list->rows->labels, (std::vector<std::string>{"A", "B", "C"}));
  }
}

TEST(PlanWidget, GeometryAndRotation) {
  struct Case {
    std::string entries;
    double width, height;
    int rotation;
  };
  // Corners may come in any order: 100 - 20 is 80 wide and 700 - 680 is 20 high. Angles are
  // brought into one turn (-90 to 270, 450 to 90), and a quarter turn swaps width and height. 45
  // is kept but swaps nothing, and a real 90.0 is not read as an angle.
  const Case cases[] = {
      {"/Rect [100 700 20 680]", 80, 20, 0},
      {"/Rect [0 0 100 20] /MK << /R 90 >>", 20, 100, 90},
      {"/Rect [0 0 100 20] /MK << /R -90 >>", 20, 100, 270},
      {"/Rect [0 0 100 20] /MK << /R 450 >>", 20, 100, 90},
      {"/Rect [0 0 100 20] /MK << /R 45 >>", 100, 20, 45},
      {"/Rect [0 0 100 20] /MK << /R 90.0 >>", 100, 20, 0},
  };
  for (const Case& c : cases) {
    auto p = plan_of("<< /Subtype /Widget /T (f) /FT /Tx " + c.entries + " >>");
    ASSERT_TRUE(p) << c.entries;
    EXPECT_EQ(p->width, c.width) << c.entries;
    EXPECT_EQ(p->height, c.height) << c.entries;
    EXPECT_EQ(p->rotation, c.rotation) << c.entries;
  }
}

TEST(PlanWidget, ColoursAndBorders) {
  struct Case {
    std::string entries;
    std::string frame;
  };
  // A border needs a colour of one, three or four numbers and a width above zero. Its rectangle is
  // inset by half the line width: width 2 gives 1 1 98 18 in the 100 by 20 box. A dashed style
  // without D uses [3], the dash array inside Border is not used, and the underline sits at half
  // the width, y 0.5.
  const Case cases[] = {
      {"/MK << /BC [] >>", "/Tx BMC\nEMC"},
      {"/MK << /BC [0.5 0.5] >>", "/Tx BMC\nEMC"},
      {"/MK << /BG [1] >> /BS << /W 3 >>", "1 g\n0 0 100 20 re\nf\n/Tx BMC\nEMC"},
      {"/MK << /BC [1 0 0] >> /BS << /W 0 >>", "/Tx BMC\nEMC"},
      {"/MK << /BC [1 0 0] >>", "1 0 0 RG\n1 w\n0.5 0.5 99 19 re\nS\n/Tx BMC\nEMC"},
      {"/MK << /BC [0] >> /BS << /W 2 /S /D /D [2 1] >>",
       "0 G\n2 w\n[2 1] 0 d\n1 1 98 18 re\nS\n/Tx BMC\nEMC"},
      {"/MK << /BC [0] >> /BS << /S /D >>", "0 G\n1 w\n[3] 0 d\n0.5 0.5 99 19 re\nS\n/Tx BMC\nEMC"},
      {"/MK << /BC [0] >> /Border [0 0 2 [5]]", "0 G\n2 w\n1 1 98 18 re\nS\n/Tx BMC\nEMC"},
      {"/MK << /BC [0 0 0 1] >> /BS << /W 1 /S /U >>", "0 0 0 1 K\n1 w\n0 0.5 m\n100 0.5 l\nS\n/Tx BMC\nEMC"},
  };
  for (const Case& c : cases) {
    auto p = plan_of(widget("/FT /Tx " + c.entries));
    ASSERT_TRUE(p) << c.entries;
    EXPECT_EQ(encoded(p->frame()), c.frame) << c.entries;
  }
}

TEST(PlanWidget, InheritedAttributesAndFormDefaults) {
  // The kid has only a rectangle and a parent, so its name, type, value, font, alignment and flags
  // must come through Parent.
  const std::string kid = "<< /Subtype /Widget /Parent 7 0 R /Rect [0 0 100 20] >>";
  auto p = plan_of(kid, "<< /T (parent) /FT /Tx /V (hello) /DA (/Cour 9 Tf 1 0 0 rg) /Q 1 /Ff 4096 >>");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->text, "hello");
  EXPECT_EQ(p->da.font_name, "Cour");
  EXPECT_EQ(p->da.font_size, 9);
  EXPECT_EQ(p->quadding, 1);
  EXPECT_TRUE(p->multiline);

  // No DA on the field: the form's; no Q: the form's.
  p = plan_of(kid, "<< /T (parent) /FT /Tx >>", "/DA (/TiRo 7 Tf 0 g) /Q 2");
  EXPECT_EQ(p->da.font_name, "TiRo");
  EXPECT_EQ(p->quadding, 2);
  // Neither: the defaults.
  p = plan_of(kid, "<< /T (parent) /FT /Tx >>", "/NeedAppearances false");
  EXPECT_EQ(p->da, DefaultAppearance{});
  EXPECT_EQ(p->quadding, 0);
}

}  // namespace
}  // namespace velmora_forms::appearance
