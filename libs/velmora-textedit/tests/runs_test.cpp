// Listing the text runs of a page: the interpreter, the merging of raw runs,
// the fill colour and text state kept with each run, and the error texts.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velmora_textedit/runs.hpp>

#include "text_fixture.hpp"

namespace text_test {
namespace {

using velmora_textedit::list_text_runs_with_fonts;
using velmora_textedit::TextEditError;
using velmora_textedit::TextRun;
using Texts = std::vector<std::string>;

// The raw runs of content shown without any font (half an em per code).
std::vector<TextRun> raw_runs(std::string_view content) {
  const std::vector<std::uint8_t> bytes(content.begin(), content.end());
  auto runs = list_text_runs_with_fonts(0, bytes, {});
  if (!runs) throw std::runtime_error(runs.error().message());
  return std::move(*runs);
}

TEST(TextRuns, KerningOfTJBecomesSpaces) {
  struct Case {
    const char* tj;
    const char* text;
  };
  const Case cases[] = {
      {"[(A) -250 (B)]", "A B"}, {"[(A) -119 (B)]", "AB"},   {"[(A) -120 (B)]", "A B"},
      {"[-500 (A)]", "A"},       {"[(A ) -300 (B)]", "A B"}, {"[(A) 300 (B)]", "AB"},
  };
  for (const Case& c : cases) {
    auto runs = raw_runs(std::string("BT /F1 10 Tf ") + c.tj + " TJ ET");
    ASSERT_EQ(runs.size(), 1u) << c.tj;
    EXPECT_EQ(runs[0].text, c.text) << c.tj;
  }
}

TEST(TextRuns, NeighboursOnOneBaselineMerge) {
  // Without a font every code advances half an em: "A" at size 10 is 5 wide.
  struct Case {
    const char* second;
    Texts expected;
  };
  const Case cases[] = {
      {"7 0 Td (B) Tj", {"A B"}},        // 2 apart: a space
      {"6 0 Td (B) Tj", {"AB"}},         // 1 apart: joined as is
      {"11 0 Td (B) Tj", {"A", "B"}},    // 6 apart: too far
      {"0 0 Td (B) Tj", {"AB"}},         // overlapping by 5
      {"7 0.02 Td (B) Tj", {"A", "B"}},  // another baseline
      {"7 0.005 Td (B) Tj", {"A B"}},
      {"7 0 Td 1 g (B) Tj", {"A", "B"}},
      {"7 0 Td 1 Tr (B) Tj", {"A", "B"}},
      {"7 0 Td 0.5 Tc (B) Tj", {"A", "B"}},
      {"7 0 Td 1 Tw (B) Tj", {"A", "B"}},
      {"7 0 Td 90 Tz (B) Tj", {"A", "B"}},
      {"7 0 Td /F1 10.005 Tf (B) Tj", {"A B"}},
      {"7 0 Td /F2 10 Tf (B) Tj", {"A", "B"}},
  };
  for (const Case& c : cases) {
    auto doc = page_with(std::string("BT /F1 10 Tf 0 0 Td (A) Tj ") + c.second + " ET", "");
    auto runs = runs_of(doc);
    EXPECT_EQ(texts(runs), c.expected) << c.second;
    if (runs.size() == 1) {
      EXPECT_EQ(runs[0].font_size, 10) << c.second;
      EXPECT_EQ(runs[0].segments.size(), 2u);
    }
  }
  // The gap is measured on the page, the limit in the size operand.
  auto scaled = page_with("10 0 0 10 0 0 cm BT /F1 1 Tf 0 0 Td (A) Tj 0.7 0 Td (B) Tj ET", "");
  EXPECT_EQ(texts(runs_of(scaled)), (Texts{"A", "B"}));
}

TEST(TextRuns, UnknownWidthsAreEstimatedAndSpoilTheNextStart) {
  auto doc = page_with("BT /F9 12 Tf 10 20 Td (abc) Tj /F1 12 Tf (d) Tj 0 -20 Td (e) Tj ET");
  auto runs = runs_of(doc);
  ASSERT_EQ(texts(runs), (Texts{"abc", "d", "e"}));
  EXPECT_DOUBLE_EQ(runs[0].rect[2] - runs[0].rect[0], 18);  // half of 12 per code
  EXPECT_TRUE(runs[0].editable);
  EXPECT_FALSE(runs[0].segments[0].advance_exact);
  EXPECT_DOUBLE_EQ(runs[0].segments[0].advance_tj, -1500);
  EXPECT_TRUE(runs[0].segments[0].start_exact);
  EXPECT_FALSE(runs[1].segments[0].start_exact) << "after a show of unknown width";
  EXPECT_TRUE(runs[1].segments[0].advance_exact) << "Helvetica's widths are known";
  EXPECT_TRUE(runs[2].segments[0].start_exact) << "a positioning operator came";

  // Bytes that look like two-byte codes without a font are not offered for editing.
  auto wide = page_with("BT /F9 12 Tf (\\000A\\000B) Tj ET");
  ASSERT_EQ(runs_of(wide).size(), 1u);
  EXPECT_FALSE(runs_of(wide)[0].editable);
}

TEST(TextRuns, InterpreterEdgeCases) {
  EXPECT_TRUE(raw_runs("BT /F1 10 Tf () Tj [-100 200] TJ ET").empty());
  EXPECT_TRUE(raw_runs("BT /F1 10 Tf 5 Tj [(A)] Tj (B) TJ ET").empty())
      << "operands of the wrong kind show nothing";

  // "'" without a leading stays on its line.
  auto quote = raw_runs("BT /F1 10 Tf 0 50 Td (A) Tj (B) ' ET");
  ASSERT_EQ(quote.size(), 2u);
  EXPECT_EQ(quote[1].matrix[5], 50);
  EXPECT_EQ(quote[1].matrix[4], 0);

  // '"' sets word and character spacing, then moves to the next line.
  auto dquote = raw_runs("BT /F1 10 Tf 12 TL 0 50 Td 2 1 (A B) \" ET");
  ASSERT_EQ(dquote.size(), 1u);
  EXPECT_EQ(dquote[0].style.word_spacing, 2);
  EXPECT_EQ(dquote[0].style.char_spacing, 1);
  EXPECT_EQ(dquote[0].matrix[5], 38);

  // A negative size or a flipped matrix still gives an ordered box.
  for (const char* content :
       {"BT /F1 -10 Tf 100 100 Td (AB) Tj ET", "-1 0 0 -1 300 300 cm BT /F1 10 Tf (AB) Tj ET"}) {
    auto runs = raw_runs(content);
    ASSERT_EQ(runs.size(), 1u) << content;
    EXPECT_LE(runs[0].rect[0], runs[0].rect[2]) << content;
    EXPECT_LE(runs[0].rect[1], runs[0].rect[3]) << content;
  }

  // The start matrix: rise, text matrix, then the CTM; "q"/"Q" keep the CTM but not the text matrix.
  auto placed = raw_runs("q 2 0 0 2 10 10 cm BT /F1 10 Tf 3 Ts 5 6 Td (A) Tj ET Q BT (B) Tj ET");
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].matrix, (velmora_textedit::Matrix{2, 0, 0, 2, 20, 28}));
  EXPECT_EQ(placed[1].matrix, (velmora_textedit::Matrix{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(placed[1].font_size, 0) << "the font was set inside the restored state";
}

TEST(TextRuns, TextInsideFormXObjectsIsNotListed) {
  auto doc = page_with("q /Fm0 Do Q", kHelvetica, "/XObject << /Fm0 6 0 R >>",
                       {font_test::stream("BT /F1 12 Tf (Hidden) Tj ET")});
  EXPECT_TRUE(runs_of(doc).empty());
}

TEST(TextRuns, FillColourAndTextState) {
  auto doc = page_with(
      "BT /F1 10 Tf 0 0 Td 0.2 g (a) Tj 0 20 Td 1 0 0 rg (b) Tj 0 20 Td 0 0 0 1 k (c) Tj 0 20 Td /P1 scn (d) "
      "Tj "
      "0 20 Td /Cs1 cs 0.5 sc 1 Tr 2 Tc 3 Tw 80 Tz (e) Tj ET");
  auto runs = runs_of(doc);
  ASSERT_EQ(texts(runs), (Texts{"a", "b", "c", "d", "e"}));
  using RGB = std::optional<std::array<double, 3>>;
  EXPECT_EQ(runs[0].style.fill.rgb(), (RGB{{0.2f, 0.2f, 0.2f}}));
  EXPECT_EQ(runs[1].style.fill.rgb(), (RGB{{1, 0, 0}}));
  EXPECT_EQ(runs[2].style.fill.rgb(), (RGB{{0, 0, 0}}));
  EXPECT_EQ(runs[3].style.fill.rgb(), std::nullopt) << "a pattern";
  EXPECT_EQ(runs[4].style.fill.rgb(), (RGB{{0.5, 0.5, 0.5}}));
  EXPECT_TRUE(runs[4].style.fill.space_op.has_value());
  std::vector<std::string> ops;
  for (const auto& op : runs[4].style.text_state_ops()) ops.push_back(op.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"Tr", "Tc", "Tw", "Tz"}));
  EXPECT_TRUE(runs[0].style.text_state_ops().empty());
  EXPECT_NE(runs[0].style.fill.key, runs[1].style.fill.key);
}

TEST(TextRuns, ListingFailures) {
  auto broken = page_with("BT /F1 12 Tf " + std::string(100, '['));  // nested past the decoder's limit
  auto listed = velmora_textedit::list_text_runs_in_page(broken, 0);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().message().starts_with("failed to decode content stream: "))
      << listed.error().message();
  auto past = velmora_textedit::list_text_runs_in_page(broken, 3);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(), "page index 3 out of range (document has 1 pages)");
}

TEST(TextEditErrors, MessagesCarryWhatTheyWrap) {
  EXPECT_EQ(TextEditError::not_in_winansi({U'\u2713', U'\u2192'}).message(),
            "the standard PDF fonts have no character for: \u2713\u2192 (without an embedded font, text is "
            "limited to the Western European characters of WinAnsiEncoding)");
  EXPECT_EQ(TextEditError::missing_glyphs({}).message(),
            "this document's embedded font subset has no glyph for: ");
  EXPECT_EQ(TextEditError::from_doc(velmora_doc::DocError::no_pages()).message(),
            velmora_doc::DocError::no_pages().message());
  EXPECT_EQ(TextEditError::redact("nothing to redact").message(), "nothing to redact");
  EXPECT_EQ(TextEditError::run_moved().message(),
            "this text is no longer where it was on the page \u2014 re-open the document and try again");
}

}  // namespace
}  // namespace text_test
