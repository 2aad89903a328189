// Setting text in a run's face: its own codes where its font has them, a
// standard Helvetica of its weight and slant where not, and the advance with
// the run's spacing, scaling and matrix.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velmora_textedit/faces.hpp>

namespace {

using velmora_textedit::Faces;
using velmora_textedit::TextRun;
using velmora_textedit::font::FontInfo;

TextRun run_in(std::string font, double size, double char_spacing = 0, double word_spacing = 0) {
  TextRun run;
  run.font = std::move(font);
  run.font_size = size;
  run.style.char_spacing = char_spacing;
  run.style.word_spacing = word_spacing;
  run.matrix = {2, 0, 0, 2, 0, 0};  // every advance doubled on the page
  return run;
}

// A simple font whose a, b and space are 500, 600 and 250 thousandths wide.
FontInfo simple_font() {
  FontInfo f;
  f.encoding.kind = velmora_textedit::font::SimpleEncoding::Kind::WinAnsi;
  f.widths = velmora_metrics::GlyphWidths{std::nullopt, {{'a', 500}, {'b', 600}, {' ', 250}}, false};
  return f;
}

// A composite font showing a, b and space as two-byte codes 1, 2 and 3, each 1000 wide.
FontInfo composite_font() {
  FontInfo f;
  f.two_byte = true;
  f.to_unicode = velmora_textedit::font::ToUnicodeMap({{1, 2, {u'a'}, true}, {3, 3, {u' '}, false}});
  f.cid_widths = {{1, 1000}, {2, 1000}, {3, 1000}};
  f.default_width = 1000;
  return f;
}

TEST(Faces, OwnCodesWithSpacingScalingAndMatrix) {
  const std::vector<TextRun> runs = {run_in("F1", 10, 1, 2), run_in("F2", 10, 1, 2)};
  const std::map<std::string, FontInfo> fonts = {{"F1", simple_font()}, {"F2", composite_font()}};
  const Faces faces(runs, fonts);
  auto simple = faces.find(0)->shape(0, "a b");
  ASSERT_TRUE(simple && *simple);
  EXPECT_EQ((*simple)->bytes, "a b");
  EXPECT_FALSE((*simple)->standard_font);
  // (3 codes × Tc 1 + 1 space × Tw 2 + 1.35 × 10) × 2.
  EXPECT_DOUBLE_EQ((*simple)->width, (3 + 2 + 13.5) * 2);
  auto composite = faces.find(1)->shape(1, "a b");
  ASSERT_TRUE(composite && *composite);
  EXPECT_EQ((*composite)->bytes, std::string("\0\1\0\3\0\2", 6));
  EXPECT_DOUBLE_EQ((*composite)->width, (3 + 30) * 2) << "no word spacing for two-byte codes";
}

TEST(Faces, StandardFaceWhereTheRunsFontFails) {
  FontInfo bold_italic = simple_font();
  bold_italic.bold = bold_italic.italic = true;
  bold_italic.encoding.kind = velmora_textedit::font::SimpleEncoding::Kind::AsciiOnly;
  FontInfo no_to_unicode = composite_font();
  no_to_unicode.to_unicode = {};
  const std::vector<TextRun> runs = {run_in("F1", 10), run_in("Missing", 10), run_in("F2", 10)};
  const std::map<std::string, FontInfo> fonts = {{"F1", bold_italic}, {"F2", no_to_unicode}};
  const Faces faces(runs, fonts);

  auto fallback = faces.find(0)->shape(0, "\xC3\xA9");  // é: past the font's ASCII codes
  ASSERT_TRUE(fallback && *fallback);
  EXPECT_EQ((*fallback)->standard_font, "Helvetica-BoldOblique");
  EXPECT_EQ((*fallback)->bytes, "\xE9");

  // The missing font encodes ASCII but knows no widths; what it cannot encode is Helvetica's.
  auto unmeasured = faces.find(1)->shape(1, "ab");
  ASSERT_TRUE(unmeasured);
  EXPECT_FALSE(*unmeasured);
  auto helvetica = faces.find(1)->shape(1, "\xC3\xA9");
  ASSERT_TRUE(helvetica && *helvetica);
  EXPECT_EQ((*helvetica)->standard_font, "Helvetica");
  EXPECT_DOUBLE_EQ((*helvetica)->width, 5.56 * 2);

  // A two-byte font without a character map goes straight to Helvetica.
  auto direct = faces.find(2)->shape(2, "ab");
  ASSERT_TRUE(direct && *direct);
  EXPECT_EQ((*direct)->standard_font, "Helvetica");

  auto check_mark = faces.find(0)->shape(0, "a\xE2\x9C\x93");
  ASSERT_FALSE(check_mark);
  EXPECT_EQ(check_mark.error().kind, velmora_textedit::TextEditErrorKind::NotInWinAnsi);
  EXPECT_EQ(check_mark.error().chars, std::vector<char32_t>{U'\u2713'});
}

TEST(Faces, MeasureAddsStretchesOfOneRun) {
  const std::vector<TextRun> runs = {run_in("F1", 10), run_in("F1", 20)};
  const std::map<std::string, FontInfo> fonts = {{"F1", simple_font()}};
  const Faces faces(runs, fonts);
  using Pairs = std::vector<velmora_textedit::CharRun>;
  EXPECT_DOUBLE_EQ(*faces.measure(Pairs{{U'a', 0}, {U'b', 0}, {U' ', 1}}), 11 * 2 + 5 * 2);
  EXPECT_FALSE(faces.measure(Pairs{{U'a', 0}, {U'b', 7}})) << "a run without a face";
  EXPECT_FALSE(faces.measure(Pairs{{U'x', 0}})) << "a character that cannot be measured";
  EXPECT_EQ(faces.measure(Pairs{}), 0.0);
  const Faces none(std::vector<TextRun>{}, fonts);
  EXPECT_EQ(none.measure(Pairs{}), 0.0);
  EXPECT_FALSE(none.measure(Pairs{{U'a', 0}}));
}

}  // namespace
