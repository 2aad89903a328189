// The appearance builder, the number format and free-text wrapping and fitting.

#include <gtest/gtest.h>

#include <velmora_annot/annot.hpp>

namespace {

using namespace velmora_annot;
using pdfobj::Object;
using pdfobj::Operation;

// Keeps the operator names and drops the operands, so a test can compare the whole drawing
// sequence in one line and check chosen numbers apart.
std::vector<std::string> operators(const Appearance& a) {
  std::vector<std::string> out;
  for (const Operation& op : a.operations) out.push_back(op.op);
  return out;
}

// The fallback is static because a reference is returned and must stay valid after the call. A
// missing operator is recorded as a test failure here, at the point where its name is known.
const Operation& first(const Appearance& a, std::string_view op) {
  for (const Operation& o : a.operations)
    if (o.op == op) return o;
  static const Operation none;
  ADD_FAILURE() << "no " << op;
  return none;
}

float operand(const Operation& op, std::size_t i) { return static_cast<float>(*op.operands.at(i).number()); }

constexpr Colour kRed{1, 0, 0};

// Both quads form one path with a single closing `f`. Filling them together paints an overlap
// once, where separate fills at partial opacity would darken it.
TEST(Appearance, HighlightIsOnePathOfClosedQuads) {
  auto a = build_appearance(Highlight{{{10, 10, 50, 20}, {10, 30, 40, 40}}}, {10, 10, 50, 40}, kRed).value();
  EXPECT_EQ(operators(a),
            (std::vector<std::string>{"gs", "rg", "m", "l", "l", "l", "h", "m", "l", "l", "l", "h", "f"}));
  EXPECT_EQ(a.operations[0].operands.at(0), pdfobj::name("GS0"));
  // GS0 is not listed here: the builder only names it, and the writer supplies the graphics state.
  EXPECT_TRUE(a.resources.empty());
}

TEST(Appearance, UnderlineAndStrikeOutLines) {
  struct Case {
    AnnotationKind kind;
    Rect rect;
    float width;
    float y;
  };
  // The first two cases share a quad but not a rectangle. The line width follows the rectangle's
  // height (10 gives 1, 100 gives 2.5), while the line's y follows the quad: 0.8 above the bottom
  // for an underline, halfway up at 105 for a strike-out.
  const std::vector<Case> cases = {
      {Underline{{{0, 100, 50, 110}}}, {0, 100, 50, 110}, 1.0f, 100.8f},
      {Underline{{{0, 100, 50, 110}}}, {0, 100, 50, 200}, 2.5f, 100.8f},
      {StrikeOut{{{0, 100, 50, 110}}}, {0, 100, 50, 110}, 1.0f, 105.0f},
  };
  for (const Case& c : cases) {
    auto a = build_appearance(c.kind, c.rect, kRed).value();
    EXPECT_EQ(operators(a), (std::vector<std::string>{"gs", "RG", "w", "m", "l", "S"}));
    EXPECT_FLOAT_EQ(operand(first(a, "w"), 0), c.width);
    EXPECT_FLOAT_EQ(operand(first(a, "m"), 1), c.y);
    EXPECT_FLOAT_EQ(operand(first(a, "l"), 1), c.y);
  }
}

// The blank line in the text leaves no trace in the operators: two `Tj` with one `T*` between
// them.
TEST(Appearance, FreeTextBoxColoursAndLines) {
  auto a = build_appearance(FreeText{"a\n\nb", 12}, {100, 100, 200, 160}, {0.5f, 0, 1}).value();
  EXPECT_EQ(operators(a), (std::vector<std::string>{"gs", "rg", "RG", "w", "re", "B", "rg", "BT", "Tf", "TL",
                                                    "Td", "Tj", "T*", "Tj", "ET"}));
  // The fill is a tint, 0.55 + 0.45 × channel: 0.5 gives 0.775 and 0 gives 0.55. The border is a
  // shade, 0.7 × channel, so 0.5 gives 0.35.
  const Operation& fill = a.operations[1];
  EXPECT_FLOAT_EQ(operand(fill, 0), 0.775f);
  EXPECT_FLOAT_EQ(operand(fill, 1), 0.55f);
  EXPECT_FLOAT_EQ(operand(a.operations[2], 0), 0.35f);
  // Text starts 5 in from the left edge, 100 + 5, and its first baseline lies 5 plus the font size
  // below the top, 160 - 5 - 12 = 143. The box is drawn 0.75 narrower than its rectangle of 100.
  EXPECT_FLOAT_EQ(operand(first(a, "Td"), 0), 105);
  EXPECT_FLOAT_EQ(operand(first(a, "Td"), 1), 143);
  EXPECT_FLOAT_EQ(operand(first(a, "re"), 2), 99.25f);
  ASSERT_EQ(a.resources.size(), 1u);
  EXPECT_EQ(a.resources[0].first, "Font");
  EXPECT_EQ(*a.resources[0].second.as_dict().get_dict("F1")->get_name("BaseFont"), "Helvetica");
}

TEST(Appearance, ShapesInsetAndPaint) {
  struct Case {
    AnnotationKind kind;
    std::vector<std::string> ops;
    float x;  // the first coordinate drawn
    std::optional<float> width;
  };
  const Colour fill{0, 1, 0};
  // The rectangle starts at x = 10, so the x column shows the inset: half the stroke width for 4
  // (12) and 2 (11), but 36 for a width of 100. The width written by `w` stays between 1 and 2.5.
  // A filled shape with width 0 has no stroke and no inset.
  const std::vector<Case> cases = {
      {Square{std::nullopt, 0}, {"gs", "RG", "w", "re", "S"}, 10.375f, 1.0f},
      {Square{fill, 0}, {"gs", "rg", "re", "f"}, 10, std::nullopt},
      {Square{fill, 4}, {"gs", "rg", "RG", "w", "re", "B"}, 12, 2.5f},
      {Square{std::nullopt, 100}, {"gs", "RG", "w", "re", "S"}, 46, 2.5f},
      {Circle{std::nullopt, 2}, {"gs", "RG", "w", "m", "c", "c", "c", "c", "h", "S"}, 11, 2.0f},
  };
  for (const Case& c : cases) {
    auto a = build_appearance(c.kind, {10, 10, 110, 110}, kRed).value();
    EXPECT_EQ(operators(a), c.ops);
    // A stroked circle starts with a move, not a rectangle. It is told apart by its length, ten
    // operators ending in `S` against five for a stroked square.
    const Operation& shape = c.ops.back() == "S" && c.ops.size() > 6 ? first(a, "m") : first(a, "re");
    EXPECT_FLOAT_EQ(operand(shape, 0), c.x);
    if (c.width) {
      EXPECT_FLOAT_EQ(operand(first(a, "w"), 0), *c.width);
    }
  }
}

TEST(Appearance, NothingToDrawIsNoGeometry) {
  // Lists without quads or points fail whatever the rectangle is. The last two fail because the
  // rectangle is only 0.5 high: even the smallest stroke inset, 0.375 on both sides, takes away
  // 0.75.
  const std::vector<AnnotationKind> empty = {
      Highlight{},
      Underline{},
      StrikeOut{},
      Ink{},
      Ink{{{}, {}}},
      Square{std::nullopt, 100},
      Circle{std::nullopt, 0},
  };
  for (const AnnotationKind& kind : empty) {
    auto a = build_appearance(kind, {0, 0, 50, 0.5f}, kRed);
    ASSERT_FALSE(a) << kind.index();
    EXPECT_EQ(a.error().message(), "annotation has no geometry (empty quad/stroke list)");
  }
}

// The empty middle stroke is dropped, while the single point of the last one still gives a lone
// `m`. One `S` at the end paints all strokes.
TEST(Appearance, InkSkipsEmptyStrokes) {
  auto a = build_appearance(Ink{{{{1, 1}, {2, 2}}, {}, {{3, 3}}}}, {0, 0, 5, 5}, kRed).value();
  EXPECT_EQ(operators(a), (std::vector<std::string>{"gs", "RG", "w", "J", "j", "m", "l", "m", "S"}));
}

TEST(Numbers, PdfNumber) {
  // Three decimals at most, rounded: 1.23456 becomes 1.235. The nearest float to 1000.0005 lies
  // just under it, about 1000.00049, so it rounds down to 1000.
  const std::vector<std::pair<float, std::string>> cases = {
      {12, "12"},      {0.1f, "0.1"}, {1.23456f, "1.235"},  {-0.0004f, "0"}, {2.5f, "2.5"}, {100, "100"},
      {-1.5f, "-1.5"}, {0, "0"},      {1000.0005f, "1000"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(pdf_number(v), text) << v;
}

TEST(Numbers, TextString) {
  EXPECT_EQ(text_string("note"), pdfobj::literal("note"));
  // Text beyond ASCII becomes UTF-16BE behind a byte order mark, 2 + 4 × 2 = 10 bytes. The length
  // is passed because the bytes contain zeros, and the literal is split because c, a and f would
  // otherwise be read as further digits of the hex escape.
  EXPECT_EQ(text_string("caf\u00e9"), pdfobj::hex_string(std::string("\xFE\xFF\x00"
                                                                     "c\x00"
                                                                     "a\x00"
                                                                     "f\x00\xE9",
                                                                     10)));
}

TEST(FreeTextLayout, Wrapping) {
  using Lines = std::vector<std::string>;
  // Empty text still gives one line, which is why an empty box in the fitting test is one line
  // high.
  EXPECT_EQ(wrap_text("", 100, 12), Lines{""});
  EXPECT_EQ(wrap_text("a\n\nb", 100, 12), (Lines{"a", "b"}));
  EXPECT_EQ(wrap_text("a\r\nb\r\n", 100, 12), wrap_text("a\nb", 100, 12));
  EXPECT_EQ(wrap_text("one  \t two", 500, 12), Lines{"one two"});
  // The limit is inclusive: a word exactly as wide as the line fits, and the space at the break is
  // not counted.
  EXPECT_EQ(wrap_text("one two", text_width("one", 12), 12), (Lines{"one", "two"}));
  // A word wider than the line is broken between characters; no piece is empty.
  const Lines pieces = wrap_text("WWWWWWWW", text_width("WWW", 12), 12);
  EXPECT_EQ(pieces, (Lines{"WWW", "WWW", "WW"}));
  // When not even one character fits, each still gets its own line, so breaking always moves
  // forward.
  const Lines narrow = wrap_text("ab", 1, 12);
  EXPECT_EQ(narrow, (Lines{"a", "b"}));
  // A character outside WinAnsi is replaced by `?` and measured as `?`, so the measured width
  // agrees with what is drawn.
  EXPECT_EQ(winansi_lossy("\u20ac\u4e2d"), "\x80?");
  EXPECT_FLOAT_EQ(text_width("\u4e2d", 10), text_width("?", 10));
}

TEST(FreeTextLayout, Fitting) {
  const Rect page{0, 0, 612, 792};
  Rect empty = fit_free_text({100, 600, 400, 700}, page, "", 12);
  // No text leaves only the fixed 11 of width and 10 of height, plus one line of 12 × 1.21 =
  // 14.52. The box shrinks towards its upper left corner, so x0 and y1 stay.
  EXPECT_FLOAT_EQ(empty.x1 - empty.x0, 11);
  EXPECT_NEAR(empty.y1 - empty.y0, 12 * 1.21f + 10, 1e-3);
  EXPECT_EQ(empty.x0, 100);
  EXPECT_EQ(empty.y1, 700);

  Rect two = fit_free_text({100, 600, 400, 700}, page, "Hello world", 12);
  EXPECT_FLOAT_EQ(two.x1 - two.x0, text_width("Hello world", 12) + 11);

  Rect thin = fit_free_text({100, 600, 104, 700}, page, "x", 12);
  EXPECT_LE(thin.x1 - thin.x0, 12);
  // The page keeps a margin of 8 on both sides, leaving 612 - 16 = 596. The long word is broken
  // into lines that fill this to within one character, and the box moves from x = 0 to 8.
  Rect wide = fit_free_text({0, 600, 5000, 700}, page, std::string(400, 'x'), 12);
  EXPECT_LE(wide.x1 - wide.x0, 612 - 16);
  EXPECT_GT(wide.x1 - wide.x0, 612 - 16 - text_width("x", 12));
  EXPECT_EQ(wide.x0, 8);

  // Boxes over the edge are pushed back to the margin: the right edge to 612 - 8 = 604, the bottom
  // to 8, the top to 792 - 8 = 784.
  Rect corner = fit_free_text({600, 0, 820, 5}, page, "Note", 12);
  EXPECT_FLOAT_EQ(corner.x1, 604);
  EXPECT_FLOAT_EQ(corner.y0, 8);
  Rect top = fit_free_text({100, 800, 320, 900}, page, "Note", 12);
  EXPECT_FLOAT_EQ(top.y1, 784);
}

}  // namespace
