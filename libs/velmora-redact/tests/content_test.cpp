// The interpreter on small contents: a font with known widths (A 500, B 400,
// space 250) at size 10, text starting at (100, 700), so A spans x 100..105
// and B 105..109, both y 697.5..709 (a font that does not say how far its
// glyphs reach is taken to reach a quarter em down and 0.9 em up).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <pdfobj/content.hpp>
#include <velmora_redact/redact.hpp>

namespace velmora_redact {
namespace {

using velmora_metrics::GlyphWidths;

std::map<std::string, GlyphWidths> test_fonts() {
  GlyphWidths w;
  w.widths = {{'A', 500}, {'B', 400}, {' ', 250}};
  return {{"F1", w}};
}

std::string to_string(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

RedactedContent run(std::string_view content, Rect rect, const XObjectKindLookup& lookup = {},
                    const ContentContext& context = {}) {
  auto fonts = test_fonts();
  auto r = redact_content_with_fonts(
      std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), rect, lookup, fonts,
      context);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? std::move(*r) : RedactedContent{};
}

// The operations of the content after the text-positioning prefix.
std::string shown(std::string_view body, Rect rect, std::size_t* removed = nullptr) {
  const std::string content = "BT /F1 10 Tf 100 700 Td " + std::string(body) + " ET";
  RedactedContent r = run(content, rect);
  if (removed) *removed = r.removed;
  std::string text = to_string(r.content);
  const std::string prefix = "BT\n/F1 10 Tf\n100 700 Td\n";
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  text = text.substr(prefix.size());
  EXPECT_EQ(text.substr(text.size() - 3), "\nET");
  return text.substr(0, text.size() - 3);
}

TEST(RedactContent, GlyphsUnderTheRectangleBecomeTheirAdvance) {
  struct Case {
    const char* body;
    Rect rect;
    const char* expected;
  };
  const Case cases[] = {
      {"(AB) Tj", {99, 699, 104, 711}, "[-500 (B)] TJ"},
      {"(AB) Tj", {105, 699, 200, 711}, "[(A) -400] TJ"},  // touches A's right edge only
      {"(AB) Tj", {99, 699, 200, 711}, "[-900] TJ"},
      {"[(A) -200 (B)] TJ", {99, 699, 104, 711}, "[-700 (B)] TJ"},
      {"2 Tw (A B) Tj", {105.5, 699, 107, 711}, "2 Tw\n[(A) -450 (B)] TJ"},
      {"2 1 (AB) \"", {99, 699, 104, 711}, "2 Tw\n1 Tc\nT*\n[-600 (B)] TJ"},
      {"2 1 (AB) \"", {300, 699, 400, 711}, "2 1 (AB) \""},
      {"<4142> Tj", {99, 699, 104, 711}, "[-500 <42>] TJ"},
      {"[() (A) (B)] TJ", {104.5, 699, 200, 711}, "[-900] TJ"},
      {"(AB) Tj", {0, 0, 50, 50}, "(AB) Tj"},
      // Rewritten as TJ, a quote keeps its move to the next line.
      {"(AB) '", {99, 699, 104, 711}, "T*\n[-500 (B)] TJ"},
      // Text rise moves the glyphs up or down: raised 5, A spans y 702.5..714;
      // lowered 12, it spans y 685.5..697, below an area that its line meets.
      {"5 Ts (AB) Tj", {99, 710, 104, 716}, "5 Ts\n[-500 (B)] TJ"},
      {"-12 Ts (AB) Tj", {99, 699, 104, 711}, "-12 Ts\n(AB) Tj"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.body, c.rect), c.expected) << c.body;
}

TEST(RedactContent, TextAfterARewriteKeepsItsPlace) {
  // After [-900] the pen is at 109: the next A spans 109..114.
  EXPECT_EQ(shown("(AB) Tj (A) Tj", {99, 699, 109, 711}), "[-900] TJ\n(A) Tj");
  EXPECT_EQ(shown("(AB) Tj (A) Tj", {108.9, 699, 109.1, 711}), "[(A) -400] TJ\n[-500] TJ");
}

TEST(RedactContent, TextInAnUnknownFontIsEstimatedAlongTheLine) {
  const std::string content = "BT /F9 12 Tf 100 700 Td (Hello) Tj ( World) Tj ET";
  // (Hello) is taken as 30 wide; ( World) then reaches from 100 to 100 + 30 + 36.
  RedactedContent r = run(content, {129, 699, 131, 713});
  EXPECT_EQ(to_string(r.content), "BT\n/F9 12 Tf\n100 700 Td\nET");
  EXPECT_EQ(r.removed, 2u);
  r = run(content, {150, 699, 160, 713});
  EXPECT_EQ(to_string(r.content), "BT\n/F9 12 Tf\n100 700 Td\n(Hello) Tj\nET");
}

TEST(RedactContent, GlyphBoxesReachFromTheFontsDescentToItsAscent) {
  GlyphWidths w;
  w.widths = {{'A', 500}};
  w.descent = -200;
  w.ascent = 700;
  const std::map<std::string, GlyphWidths> fonts = {{"F1", w}};
  auto removed = [&](std::string_view content, Rect rect) {
    auto r = redact_content_with_fonts(
        std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), rect, {}, fonts);
    EXPECT_TRUE(r) << content;
    return r ? r->removed : 0;
  };
  // At size 10 the A reaches from y 698 to 707.
  EXPECT_EQ(removed("BT /F1 10 Tf 100 700 Td (A) Tj ET", {99, 707.5, 200, 720}), 0u);  // above it
  EXPECT_EQ(removed("BT /F1 10 Tf 100 700 Td (A) Tj ET", {99, 697, 104, 699.5}), 1u);  // its descender
  // The size scales the text matrix alike: size 1 in a matrix of 10.
  EXPECT_EQ(removed("BT /F1 1 Tf 10 0 0 10 100 700 Tm (A) Tj ET", {99, 707.5, 200, 720}), 0u);
  EXPECT_EQ(removed("BT /F1 1 Tf 10 0 0 10 100 700 Tm (A) Tj ET", {99, 697, 104, 699.5}), 1u);
  // A negative size turns the glyph over: x 95..100, y 693..702.
  EXPECT_EQ(removed("BT /F1 -10 Tf 100 700 Td (A) Tj ET", {96, 693.5, 99, 696}), 1u);
  EXPECT_EQ(removed("BT /F1 -10 Tf 100 700 Td (A) Tj ET", {101, 693.5, 104, 696}), 0u);
}

TEST(RedactContent, AnEstimateCountsSpacingAndTJNumbers) {
  // Unknown widths: each byte is taken as half an em, 6 at size 12.
  struct Case {
    const char* body;
    Rect rect;
    std::size_t removed;
  };
  const Case cases[] = {
      {"[(H) -5000 (i)] TJ", {165, 699, 170, 710}, 1},  // i at 166..172
      {"[(H) -5000 (i)] TJ", {173, 699, 180, 710}, 0},  // past the i
      {"20 Tc (Hi) Tj", {127, 699, 131, 710}, 1},       // i at 126..132
      {"20 Tw (H i) Tj", {133, 699, 137, 710}, 1},      // i at 132..138: the space moves 26
      {"(Hi) Tj", {127, 699, 131, 710}, 0},
  };
  for (const Case& c : cases) {
    RedactedContent r = run(std::string("BT /F9 12 Tf 100 700 Td ") + c.body + " ET", c.rect);
    EXPECT_EQ(r.removed, c.removed) << c.body;
  }
}

TEST(RedactContent, PathsUnderTheRectangleGoWithTheOperatorsThatBuiltThem) {
  RedactedContent r = run("10 10 50 50 re f", {0, 0, 20, 20});
  EXPECT_EQ(to_string(r.content), "");
  EXPECT_EQ(r.removed, 2u);
  r = run("10 10 50 50 re W n 0 0 m 5 5 l S", {0, 0, 20, 20});
  EXPECT_EQ(to_string(r.content), "10 10 50 50 re\nW\nn");
  r = run("100 100 m 200 100 l 200 200 l h S", {0, 0, 20, 20});
  EXPECT_EQ(to_string(r.content), "100 100 m\n200 100 l\n200 200 l\nh\nS");
  EXPECT_EQ(r.removed, 0u);
  // The current matrix places the path.
  r = run("q 1 0 0 1 100 100 cm 0 0 10 10 re f Q", {105, 105, 106, 106});
  EXPECT_EQ(to_string(r.content), "q\n1 0 0 1 100 100 cm\nQ");
}

TEST(RedactContent, DrawsInsideGoPartlyCoveredOnesAreReported) {
  const std::string content = "100 0 0 100 100 100 cm /Im0 Do";
  RedactedContent r = run(content, {50, 50, 250, 250});
  EXPECT_EQ(to_string(r.content), "100 0 0 100 100 100 cm");
  EXPECT_EQ(r.removed_xobjects, std::set<std::string>{"Im0"});
  r = run(content, {150, 150, 300, 300});
  ASSERT_EQ(r.partial_xobjects.size(), 1u);
  EXPECT_EQ(r.partial_xobjects[0].name, "Im0");
  EXPECT_EQ(r.partial_xobjects[0].rect, (Rect{0.5, 0.5, 2, 2}));
  r = run(content, {200, 0, 300, 300});
  EXPECT_TRUE(r.partial_xobjects.empty());
  EXPECT_EQ(r.drawn_xobjects, std::set<std::string>{"Im0"});
  // Shrunk to a point, the image lies inside.
  r = run("0 0 0 0 50 50 cm /Im0 Do", {0, 0, 100, 100});
  EXPECT_EQ(r.removed, 1u);

  const XObjectKindLookup form = [](std::string_view name) -> std::optional<FormPlacement> {
    if (name == "Fm0") return FormPlacement{{0, 0, 100, 100}, {2, 0, 0, 2, 0, 0}};
    return std::nullopt;
  };
  r = run("/Fm0 Do", {150, 150, 400, 400}, form);
  ASSERT_EQ(r.partial_xobjects.size(), 1u);
  EXPECT_EQ(r.partial_xobjects[0].rect, (Rect{75, 75, 200, 200}));
}

TEST(RedactContent, SavedStateComesBackWithQ) {
  // The Q restores size 10 and F1: the second (A) is measured exactly again.
  EXPECT_EQ(shown("q /F9 30 Tf Q (A) Tj", {99, 699, 101, 711}), "q\n/F9 30 Tf\nQ\n[-500] TJ");
  EXPECT_EQ(shown("Q (A) Tj", {99, 699, 101, 711}), "Q\n[-500] TJ");
}

TEST(RedactContent, NothingUnderTheRectangleKeepsEveryOperation) {
  const std::string content = "q 1 0 0 RG 0 0 m 10 10 l S BT /F1 10 Tf (AB) Tj ET /P <</MCID 0>> BDC EMC Q";
  RedactedContent r = run(content, {500, 500, 600, 600});
  auto again = pdfobj::decode_content(r.content);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *pdfobj::decode_content(content));
  EXPECT_EQ(r.removed, 0u);
  EXPECT_TRUE(r.partial_xobjects.empty());
}

TEST(RedactContent, ReplacementTextOfRemovedContentGoesWithIt) {
  ContentContext context;
  context.text_properties = {"P0"};
  RedactedContent r =
      run("/Span <</ActualText (John) /MCID 3>> BDC BT /F1 10 Tf 100 700 Td (A) Tj ET EMC "
          "/Span /P0 BDC BT /F1 10 Tf 100 700 Td (A) Tj ET EMC "
          "/Span <</Alt (Kept)>> BDC BT /F1 10 Tf 300 700 Td (A) Tj ET EMC",
          {99, 699, 101, 711}, {}, context);
  const std::string text = to_string(r.content);
  EXPECT_EQ(text.find("John"), std::string::npos) << text;
  EXPECT_NE(text.find("/Span <</MCID 3>> BDC"), std::string::npos) << text;
  EXPECT_NE(text.find("/Span BMC"), std::string::npos) << text;
  EXPECT_NE(text.find("(Kept)"), std::string::npos) << text;
}

TEST(RedactContent, InlineImagesAreClearedOrRemoved) {
  // A 4 × 1 grey inline image over x 0..400.
  const std::string image = "q 400 0 0 100 0 0 cm BI /W 4 /H 1 /BPC 8 /CS /G ID \x10\x20\x30\x40\nEI Q";
  RedactedContent r = run(image, {-10, -10, 150, 50});
  auto ops = pdfobj::decode_content(r.content);
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 4u);
  const pdfobj::Operation& bi = (*ops)[2];
  ASSERT_EQ(bi.op, "BI");
  EXPECT_EQ(bi.operands[1].as_string().bytes, "FFFF3040>");
  EXPECT_EQ(to_string(r.content).find("\x10\x20"), std::string::npos);
  r = run(image, {-10, -10, 500, 500});
  EXPECT_EQ(to_string(r.content), "q\n400 0 0 100 0 0 cm\nQ");
  EXPECT_EQ(r.removed, 1u);
  // A stencil mask has no samples to clear: it goes.
  r = run("q 400 0 0 100 0 0 cm BI /W 8 /H 1 /IM true ID \x0f\nEI Q", {-10, -10, 150, 50});
  EXPECT_EQ(to_string(r.content), "q\n400 0 0 100 0 0 cm\nQ");
}

TEST(RedactContent, ContentThatDoesNotParseIsAnError) {
  auto fonts = test_fonts();
  const std::string bad = "BT " + std::string(100, '[');  // nested past the decoder's limit
  auto r = redact_content_with_fonts(std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()),
                                     {0, 0, 1, 1}, {}, fonts);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("failed to decode content stream: ", 0), 0u) << r.error().message();
}

TEST(RedactGeometry, PullBackAndMultiply) {
  EXPECT_EQ((Rect{1, 2, 3, 4}.pulled_back_through(kIdentity)), (Rect{1, 2, 3, 4}));
  EXPECT_FALSE((Rect{1, 2, 3, 4}.pulled_back_through({0, 0, 0, 0, 5, 5})));
  EXPECT_EQ(multiply({2, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 10, 20}), (Matrix{2, 0, 0, 2, 10, 20}));
  EXPECT_EQ(Rect::from_corners(5, 6, 1, 2), (Rect{1, 2, 5, 6}));
}

// The engine's characters cost a read of the page's text: they are read once,
// and only when text meets the area that the font's widths cannot measure,
// where they stretch the guessed reach of the operation.
TEST(RedactContent, TheEnginesCharactersAreReadOnlyForTextTheWidthsCannotMeasure) {
  int reads = 0;
  // The engine places the two glyphs of "AB" in the unknown font F9 far
  // wider than the guess of half an em each.
  const std::function<std::vector<Rect>()> read = [&] {
    ++reads;
    return std::vector<Rect>{{100, 697, 150, 709}, {150, 697, 200, 709}};
  };
  const Rect far_right{160, 699, 170, 711};
  struct Case {
    const char* content;
    int reads;
    bool removed;
  };
  const Case cases[] = {
      {"BT /F1 10 Tf 100 700 Td (AB) Tj ET", 0, false},                  // measured by its widths: not read
      {"BT /F9 10 Tf 100 700 Td (AB) Tj ET", 1, true},                   // read, and reaching the area
      {"BT /F9 10 Tf 100 700 Td (AB) Tj 0 -20 Td (AB) Tj ET", 1, true},  // read once for the whole content
  };
  for (const Case& c : cases) {
    reads = 0;
    ContentContext context;
    context.engine_chars = EngineChars(read);
    const RedactedContent r = run(c.content, far_right, {}, context);
    EXPECT_EQ(reads, c.reads) << c.content;
    EXPECT_EQ(r.removed > 0, c.removed) << c.content << " " << to_string(r.content);
  }
}

}  // namespace
}  // namespace velmora_redact
