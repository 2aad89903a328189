// The built-in widths of the standard faces.

#include <array>
#include <string>

#include <gtest/gtest.h>

#include <velmora_metrics/widths.hpp>

namespace metrics_test {
namespace {

using velmora_metrics::GlyphWidths;
using velmora_metrics::standard_font_widths;

// The position in this list is the column index into every Row, so a new face needs a wider array
// and one more value in each row. A row left short would still compile, with its last widths read
// as 0.
constexpr std::array<const char*, 7> kFaces = {"Helvetica",  "Helvetica-Bold", "Times-Roman",
                                               "Times-Bold", "Times-Italic",   "Times-BoldItalic",
                                               "Courier"};

// Published metrics of the core faces at telling WinAnsi codes, one column per face of kFaces.
struct Row {
  int code;
  std::array<int, 7> widths;
};
constexpr Row kRows[] = {
    {32, {278, 278, 250, 250, 250, 250, 600}},     {39, {191, 238, 180, 278, 214, 278, 600}},
    {48, {556, 556, 500, 500, 500, 500, 600}},     {64, {1015, 975, 921, 930, 920, 832, 600}},
    {65, {667, 722, 722, 722, 611, 667, 600}},     {96, {333, 333, 333, 333, 333, 333, 600}},
    {97, {556, 556, 444, 500, 500, 500, 600}},     {105, {222, 278, 278, 278, 278, 278, 600}},
    {128, {556, 556, 500, 500, 500, 500, 600}},    {145, {222, 278, 333, 333, 333, 333, 600}},
    {146, {222, 278, 333, 333, 333, 333, 600}},    {151, {1000, 1000, 1000, 1000, 889, 1000, 600}},
    {160, {278, 278, 250, 250, 250, 250, 600}},    {173, {333, 333, 333, 333, 333, 333, 600}},
    {198, {1000, 1000, 889, 1000, 889, 944, 600}}, {255, {500, 556, 500, 500, 444, 444, 600}},
};

// Throws instead of returning an empty optional, so a face that has lost its table fails the
// calling test by name before anything is dereferenced.
GlyphWidths face(const std::string& name) {
  auto w = standard_font_widths(name);
  if (!w) throw std::runtime_error("no standard widths for " + name);
  return *w;
}

TEST(StandardFontWidths, MatchPublishedMetricsAtTellingCodes) {
  for (std::size_t f = 0; f < kFaces.size(); ++f) {
    const GlyphWidths w = face(kFaces[f]);
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(kFaces[f]) + " code " + std::to_string(row.code));
      auto it = w.widths.find(static_cast<std::uint16_t>(row.code));
      // Stops the test when the code is absent, because the next line dereferences the iterator.
      ASSERT_NE(it, w.widths.end());
      EXPECT_EQ(it->second, row.widths[f]);
    }
  }
}

TEST(StandardFontWidths, CoverWinAnsiCodesExceptTheSixWithoutGlyph) {
  const std::array<int, 6> no_glyph = {127, 129, 141, 143, 144, 157};
  for (const char* name : kFaces) {
    SCOPED_TRACE(name);
    const GlyphWidths w = face(name);
    EXPECT_FALSE(w.default_width);
    EXPECT_FALSE(w.two_byte);
    // Codes 32 to 255 are 224, less the six listed makes 218. The count, the range checks and the
    // absence checks together pin down the exact set of codes, not just how many there are.
    EXPECT_EQ(w.widths.size(), 224u - no_glyph.size());
    for (const auto& [code, width] : w.widths) {
      EXPECT_GE(code, 32);
      EXPECT_LE(code, 255);
      EXPECT_GT(width, 0);
    }
    for (int code : no_glyph) EXPECT_FALSE(w.widths.contains(static_cast<std::uint16_t>(code))) << code;
  }
  for (const auto& [code, width] : face("Courier").widths) EXPECT_EQ(width, 600) << code;
}

TEST(StandardFontWidths, NamesSelectSharedTablesExactly) {
  struct Alias {
    const char* name;
    const char* same_as;
  };
  const Alias aliases[] = {
      {"Helv", "Helvetica"},
      {"Helvetica-Oblique", "Helvetica"},
      {"Helvetica-BoldOblique", "Helvetica-Bold"},
      {"TiRo", "Times-Roman"},
      {"Cour", "Courier"},
      {"Courier-Bold", "Courier"},
      {"Courier-Oblique", "Courier"},
      {"Courier-BoldOblique", "Courier"},
  };
  // Compares whole results rather than sample codes, so an alias with a table of its own that
  // differs in one width fails here.
  for (const Alias& a : aliases) EXPECT_EQ(face(a.name), face(a.same_as)) << a.name;
  // Names must match exactly: lower case, a subset prefix such as ABCDEF+ and a bare family name
  // all miss. The short form Helv does match here, though widths_of refuses it as a BaseFont.
  for (const char* unknown :
       {"Symbol", "ZapfDingbats", "helvetica", "ABCDEF+Helvetica", "Arial", "Times", ""})
    EXPECT_FALSE(standard_font_widths(unknown)) << unknown;
}

}  // namespace
}  // namespace metrics_test
