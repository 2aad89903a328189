// Default appearance strings, MK colours, texts and the form's defaults.
#include <gtest/gtest.h>

#include <limits>

#include <velmora_forms/appearance.hpp>

#include "forms_fixture.hpp"

namespace velmora_forms::appearance {
namespace {

using pdfobj::Object;
using testing::encoded;
using testing::FormSpec;
using testing::graph_of;

// The last Tf sets the font and the last fill colour is kept on its own, so in the F1/F2 row the
// font comes from the second Tf while "1 0 0 rg" survives from before it. Without a usable Tf the
// result is Helv at size 0, and without a usable fill colour it is "0 g". A negative size reads as
// 0, and the stroking G is ignored. Colour operands must be numbers, but their count is not
// checked: "0.5 0.5 g" and a bare "g" are kept, "/Name g" is not.
TEST(ParseDa, Table) {
  struct Case {
    std::string da;
    std::string font;
    double size;
    std::string colour;
  };
  const Case cases[] = {
      {"/Helv 0 Tf 0 g", "Helv", 0, "0 g"},
      {"/TiRo 12 Tf 0 0 1 rg", "TiRo", 12, "0 0 1 rg"},
      {"/Cour -3 Tf", "Cour", 0, "0 g"},
      {"/F1 9 Tf 1 0 0 rg /F2 11 Tf", "F2", 11, "1 0 0 rg"},
      {"/Helv 10 Tf 0 G", "Helv", 10, "0 g"},
      {"12 /Helv Tf", "Helv", 0, "0 g"},
      {"/Helv 10 Tf 0.5 0.5 g", "Helv", 10, "0.5 0.5 g"},
      {"/Helv 10 Tf g", "Helv", 10, "g"},
      {"0 0 0 1 k /Helv 8.5 Tf", "Helv", 8.5, "0 0 0 1 k"},
      {"/Helv 10 Tf /Name g", "Helv", 10, "0 g"},
      {"", "Helv", 0, "0 g"},
      {"/Helv 10 Tf (unterminated", "Helv", 10, "0 g"},  // what follows the last operator is dropped
  };
  for (const Case& c : cases) {
    DefaultAppearance da = parse_da(c.da);
    EXPECT_EQ(da.font_name, c.font) << c.da;
    EXPECT_EQ(da.font_size, c.size) << c.da;
    EXPECT_EQ(encoded(da.colour_ops), c.colour) << c.da;
  }
}

// The number of components picks the operator: one gives g, three rg, four k, with capitals for
// stroking. Another count, a non-number among them or a value that is no array gives no operation.
TEST(ColourOp, Table) {
  struct Case {
    std::string array;
    std::string fill;
    std::string stroke;
  };
  const Case cases[] = {
      {"[1]", "1 g", "1 G"},
      {"[0 0 1]", "0 0 1 rg", "0 0 1 RG"},
      {"[0 0 0 1]", "0 0 0 1 k", "0 0 0 1 K"},
      {"[]", "", ""},
      {"[0 0]", "", ""},
      {"[0 /a 0]", "", ""},
      {"[0.25 0.5 1]", "0.25 0.5 1 rg", "0.25 0.5 1 RG"},
      {"1", "", ""},
  };
  // An empty graph is enough because the arrays hold direct values, with no references to look up.
  pdfobj::Graph g;
  for (const Case& c : cases) {
    Object colour = *pdfobj::parse_object(c.array);
    auto fill = colour_op(g, colour, false);
    auto stroke = colour_op(g, colour, true);
    // A missing operation is mapped to "", so the empty strings in the table mean that no
    // operation came back.
    EXPECT_EQ(fill ? encoded({*fill}) : "", c.fill) << c.array;
    EXPECT_EQ(stroke ? encoded({*stroke}) : "", c.stroke) << c.array;
  }
  // A colour that is not finite is no colour.
  Object infinite(pdfobj::Array{Object(std::numeric_limits<float>::infinity())});
  EXPECT_FALSE(colour_op(g, infinite, false));
}

TEST(TextHelpers, EncodeTextStringNumbers) {
  EXPECT_EQ(encode("a\tb"), "a b");
  EXPECT_EQ(encode("\xE2\x82\xAC"), "\x80");
  // Greek capital omega has no WinAnsi code, so the whole text is refused instead of losing a
  // character.
  EXPECT_FALSE(encode("\xCE\xA9"));

  // The inputs need the sv suffix because they contain zero bytes: a plain literal converted to
  // string_view would end at the first one.
  auto text = [](std::string_view bytes) { return text_string(pdfobj::literal(bytes)); };
  using namespace std::string_view_literals;
  EXPECT_EQ(text("\xFE\xFF\x00\x41"sv), "A");
  EXPECT_EQ(text("\xEF\xBB\xBF\x41"sv), "A");
  // A second byte order mark is dropped along with the first.
  EXPECT_EQ(text("\xFE\xFF\xFE\xFF\x00\x41"sv), "A");
  // An odd last byte is the high byte of a last code unit.
  EXPECT_EQ(text("\xFE\xFF\x00\x41\x00"sv), std::string("A\0", 2));
  EXPECT_EQ(text_string(pdfobj::name("A")), "");
  // Bytes that do not decode after their mark are no text.
  EXPECT_EQ(text("\xFE\xFF\xD8\x00\x00\x41"sv), "");
  // D83D DE00 is a surrogate pair: 0x10000 + 0x3D × 0x400 + 0x200 = U+1F600, four bytes in UTF-8.
  // The D800 above has no low half after it.
  EXPECT_EQ(text("\xFE\xFF\xD8\x3D\xDE\x00"sv), "\xF0\x9F\x98\x80");
  EXPECT_EQ(text("\xEF\xBB\xBF\xC3"sv), "");
  EXPECT_EQ(text("caf\xE9"sv), "caf\xC3\xA9");
  // Without a mark each byte is one character, and these three codes are left out. The literal is
  // split because a hex escape would swallow the following b or c as another digit.
  EXPECT_EQ(text("a\x7F"
                 "b\x9F"
                 "c\xAD"sv),
            "abc");

  pdfobj::Graph g;
  auto four = [&](std::string text) { return numbers(g, pdfobj::parse_object(text)->as_array(), 4); };
  EXPECT_EQ(four("[0 0 100 20.5]"), (std::vector<double>{0, 0, 100, 20.5}));
  EXPECT_FALSE(four("[0 0 100]"));
  EXPECT_FALSE(four("[0 0 100 /x]"));
}

TEST(FormDefaultsTest, ReadsTheFormWhereverItIs) {
  FormSpec spec;
  spec.form = "/DA (/TiRo 9 Tf 0 g) /Q 2 /DR << /Font << /Helv 5 0 R >> >>";
  pdfobj::Graph g = graph_of(spec);
  FormDefaults d = FormDefaults::read(g);
  EXPECT_EQ(d.da, "/TiRo 9 Tf 0 g");
  EXPECT_EQ(d.quadding, 2);
  EXPECT_TRUE(d.fonts.contains("Helv"));
  EXPECT_EQ(d.location, (FormLocation{FormLocation::Kind::Object, {4, 0}}));
  // The flag is written at the location that read() stored, here object 4.
  d.request_reader_appearances(g);
  EXPECT_TRUE(testing::dict(g, 4).get("NeedAppearances")->as_bool());

  // A form written inside the catalog.
  g.insert({1, 0}, *pdfobj::parse_object("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Q (x) >> >>"));
  // Reading again is needed after the catalog is replaced, since the old result still points at
  // object 4.
  d = FormDefaults::read(g);
  EXPECT_EQ(d.location, (FormLocation{FormLocation::Kind::Catalog, {1, 0}}));
  // Q holds a string here, so quadding stays unset.
  EXPECT_FALSE(d.quadding);
  d.request_reader_appearances(g);
  EXPECT_TRUE(testing::dict(g, 1).get_dict("AcroForm")->get("NeedAppearances")->as_bool());

  // Without a form nothing is set.
  spec.form = "none";
  g = graph_of(spec);
  // The count is taken before the request, to show that no form object is created for it.
  const std::size_t objects = g.size();
  d = FormDefaults::read(g);
  EXPECT_EQ(d.location.kind, FormLocation::Kind::Nowhere);
  d.request_reader_appearances(g);
  EXPECT_EQ(g.size(), objects);
  EXPECT_FALSE(testing::dict(g, 1).contains("AcroForm"));
}

TEST(FontObjectsTest, OneObjectPerStandardFaceReusedAcrossPasses) {
  FormSpec spec;
  // Object 6: a Helvetica with widths, which is not the four-entry dictionary.
  spec.objects = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /Widths [] >>"};
  pdfobj::Graph g = graph_of(spec);
  FontObjects fonts;
  // The fixture's object 5 has exactly the four entries wanted, so it is reused.
  EXPECT_EQ(fonts.object_for(StandardFace{"Helvetica"}, g), Object(pdfobj::ObjectId{5, 0}));
  Object courier = fonts.object_for(StandardFace{"Courier"}, g);
  // Object 6 is passed over for its extra Widths entry, and a new object takes the next free
  // number, 7.
  EXPECT_EQ(courier, Object(pdfobj::ObjectId{7, 0}));
  EXPECT_EQ(fonts.object_for(StandardFace{"Courier"}, g), courier);
  EXPECT_EQ(testing::pdf_text(*g.find(courier.as_ref())),
            "<</Type /Font/Subtype /Type1/BaseFont /Courier/Encoding /WinAnsiEncoding>>");
  // A fresh instance remembers nothing from the first, so it can find object 7 only by looking in
  // the graph.
  FontObjects next_pass;
  EXPECT_EQ(next_pass.object_for(StandardFace{"Courier"}, g), courier);
  EXPECT_EQ(g.size(), 7u);
  // A DR font is used as it is, nothing made.
  EXPECT_EQ(next_pass.object_for(ExistingFont{Object(pdfobj::ObjectId{6, 0})}, g),
            Object(pdfobj::ObjectId{6, 0}));
  EXPECT_EQ(g.size(), 7u);
}

}  // namespace
}  // namespace velmora_forms::appearance
