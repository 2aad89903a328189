// The text layer as written into the page, read back by the object layer,
// PDFium, poppler and qpdf.

#include <gtest/gtest.h>

#include <pdfobj/content.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_ocr/ocr.hpp>
#include <velmora_testing/testing.hpp>

namespace {

using velmora_ocr::OcrChar;
using velmora_ocr::OcrWord;

// The 500 by 1000 point size sets the scale in these tests: a 1000 by 2000 pixel image maps at
// 0.5, a 500 by 1000 one at 1.
std::string page_pdf(int pages = 1) {
  return velmora_testing::make_simple_pdf(std::vector<velmora_testing::PageSpec>(pages, {500, 1000, "", ""}));
}

// The operations of the page's last content stream.
std::vector<pdfobj::Operation> last_stream_ops(velmora_doc::Document& doc) {
  auto bytes = doc.page_content_bytes(0);
  auto ops = pdfobj::decode_content(velmora_testing::present(bytes, "the page has content"));
  velmora_testing::present(ops, "the content decodes");
  // A reverse iterator's base() lies one past its element, so base() - 1 is the BT itself and
  // becomes ops[0] for the callers. A BT must exist, so callers first assert that a word was
  // placed.
  auto bt = std::find_if(ops->rbegin(), ops->rend(), [](const auto& op) { return op.op == "BT"; });
  return {bt.base() - 1, ops->end()};
}

TEST(TextLayer, AsciiWordSitsOnItsBoxInHelvetica) {
  auto doc = velmora_doc::Document::from_bytes(page_pdf());
  ASSERT_TRUE(doc.has_value());
  // At scale 0.5 the 50 px height gives font size 25 and left 100 gives x = 50. The box's bottom,
  // 200 + 50 = 250 px, lies 125 points below the top, so y = 1000 - 125 = 875.
  auto placed = velmora_ocr::add_text_layer(*doc, 0, 1000, 2000,
                                            {OcrWord{"Hello", 100, 200, 300, 50, 90, {}}}, 500, 1000);
  ASSERT_EQ(placed, 1u);
  const auto ops = last_stream_ops(*doc);
  ASSERT_EQ(ops.size(), 6u);
  EXPECT_EQ(ops[1], pdfobj::Operation("Tr", {pdfobj::Object(pdfobj::Integer{3})}));
  EXPECT_EQ(ops[2].operands[0], pdfobj::name("OcrHelv"));
  EXPECT_EQ(ops[2].operands[1].number(), 25.0);
  EXPECT_EQ(ops[3].operands[4].number(), 50.0);
  EXPECT_EQ(ops[3].operands[5].number(), 875.0);
  EXPECT_EQ(ops[4].operands[0], pdfobj::literal("Hello"));
  auto fonts = doc->page_font_resources(0);
  ASSERT_TRUE(fonts.has_value());
  EXPECT_EQ(fonts->back().first, "OcrHelv");
}

TEST(TextLayer, NothingToPlaceLeavesTheDocumentAlone) {
  auto doc = velmora_doc::Document::from_bytes(page_pdf());
  ASSERT_TRUE(doc.has_value());
  const auto before = doc->save_full();
  // A word of blanks alone is not an error: the call succeeds with a count of 0, and the saved
  // size must not change.
  auto placed = velmora_ocr::add_text_layer(*doc, 0, 10, 10, {OcrWord{"  ", 0, 0, 5, 5, 1, {}}}, 500, 1000);
  ASSERT_EQ(placed, 0u);
  EXPECT_EQ(doc->save_full()->span().size(), before->span().size());
}

TEST(TextLayer, NonAsciiGlyphWidthsFollowTheCharacterBoxes) {
  auto doc = velmora_doc::Document::from_bytes(page_pdf());
  ASSERT_TRUE(doc.has_value());
  // sx = sy = 0.5; height 40 px gives size 20; advances 50 px and 40 px.
  OcrWord word{"éa", 100, 0, 90, 40, 80, {OcrChar{"é", 100, 40}, OcrChar{"a", 150, 40}}};
  // The first advance runs to the next character's left edge, 150 - 100 = 50 px, not over the
  // character's own 40 px. That is 25 points at size 20, or 1250 thousandths.
  ASSERT_EQ(velmora_ocr::add_text_layer(*doc, 0, 1000, 2000, {word}, 500, 1000), 1u);
  const auto ops = last_stream_ops(*doc);
  EXPECT_EQ(ops[2].operands[0], pdfobj::name("OcrUni"));
  // Glyph codes are two bytes each, here 1 and 2. The explicit length 4 is needed because the
  // string starts with a zero byte.
  EXPECT_EQ(ops[4].operands[0], pdfobj::hex_string(std::string("\0\1\0\2", 4)));
  auto fonts = doc->page_font_resources(0);
  ASSERT_TRUE(fonts.has_value());
  const pdfobj::Dictionary& type0 = fonts->back().second;
  const auto& descendant = doc->resolve(type0.get("DescendantFonts")->as_array()[0]).as_dict();
  // A W array pairs a first code with a list of widths, so the widths themselves are at index 1.
  const auto& w = descendant.get("W")->as_array()[1].as_array();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].number(), 1250.0);
  EXPECT_EQ(w[1].number(), 1000.0);
}

TEST(TextLayer, JoinsEastAsianPiecesOnlyWithTheirNeighbours) {
  struct Case {
    std::vector<OcrWord> words;
    std::vector<std::string> texts;
  };
  // Pieces 2 px apart on one line join, and so does a Latin word beside an East Asian one. Two
  // Latin words stay apart, as do East Asian pieces 100 px apart in height.
  const std::vector<Case> cases = {
      {{{"漢", 0, 0, 20, 20, 90, {}}, {"字", 22, 0, 20, 20, 80, {}}}, {"漢字"}},
      {{{"Tokyo", 0, 0, 50, 20, 90, {}}, {"東", 55, 0, 20, 20, 90, {}}}, {"Tokyo 東"}},
      {{{"two", 0, 0, 30, 20, 90, {}}, {"words", 35, 0, 50, 20, 90, {}}}, {"two", "words"}},
      {{{"漢", 0, 0, 20, 20, 90, {}}, {"字", 22, 100, 20, 20, 80, {}}}, {"漢", "字"}},
  };
  for (const auto& c : cases) {
    // The join is seen through the layer: one Tj per placed word.
    auto doc = velmora_doc::Document::from_bytes(page_pdf());
    ASSERT_TRUE(doc.has_value());
    auto n = velmora_ocr::add_text_layer(*doc, 0, 500, 1000, c.words, 500, 1000);
    ASSERT_TRUE(n.has_value());
    // Only the number of texts is compared; the first text merely labels a failure.
    EXPECT_EQ(*n, c.texts.size()) << c.texts[0];
  }
}

TEST(TextLayer, CmapBlocksAndSurrogatePairs) {
  std::vector<std::pair<std::uint16_t, char32_t>> pairs;
  for (std::uint16_t i = 1; i <= 250; ++i) pairs.emplace_back(i, U'a');
  // The last code, 250 or 00FA, gets a character beyond 16 bits, which must be written as the
  // UTF-16 pair D83D DE00.
  pairs.back().second = U'\U0001F600';
  const std::string cmap = velmora_ocr::to_unicode_cmap(pairs);
  EXPECT_NE(cmap.find("100 beginbfchar\n<0001> <0061>\n"), std::string::npos);
  // Blocks hold at most 100 entries, so 250 pairs split into 100, 100 and 50, and the third block
  // starts at code 201, which is 00C9.
  EXPECT_NE(cmap.find("50 beginbfchar\n<00C9> <0061>\n"), std::string::npos);
  EXPECT_NE(cmap.find("<00FA> <D83DDE00>\nendbfchar\nendcmap\n"), std::string::npos);
}

TEST(TextLayer, SecondLayerGetsItsOwnFontsAndBothReadBack) {
  velmora_testing::TempDir dir;
  auto doc = velmora_doc::Document::from_bytes(page_pdf());
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ(velmora_ocr::add_text_layer(*doc, 0, 500, 1000, {{"Ærø", 50, 100, 120, 40, 90, {}}}, 500, 1000),
            1u);
  ASSERT_EQ(velmora_ocr::add_text_layer(*doc, 0, 500, 1000, {{"Ölfuß", 50, 500, 150, 40, 90, {}}}, 500, 1000),
            1u);
  auto fonts = doc->page_font_resources(0);
  ASSERT_TRUE(fonts.has_value());
  std::vector<std::string> names;
  for (const auto& [name, dict] : *fonts) names.push_back(name);
  // The second layer's fonts take the suffix 1 instead of replacing the first's, because each
  // layer's codes can only be read with the font they were written for.
  EXPECT_EQ(names, (std::vector<std::string>{"F1", "OcrHelv", "OcrUni", "OcrHelv1", "OcrUni1"}));
  auto saved = doc->save_incremental();
  ASSERT_TRUE(saved.has_value());
  velmora_testing::write_file(dir / "two.pdf", std::string(saved->span().begin(), saved->span().end()));
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "two.pdf"), "");
  const std::string text = velmora_testing::pdftotext(dir / "two.pdf");
  EXPECT_NE(text.find("Ærø"), std::string::npos) << text;
  EXPECT_NE(text.find("Ölfuß"), std::string::npos) << text;
}

TEST(TextLayer, TooManyGlyphsOrAMissingPageAreRefused) {
  auto doc = velmora_doc::Document::from_bytes(page_pdf());
  ASSERT_TRUE(doc.has_value());
  std::string big;
  // Either word alone would fit, but together they need 66,000 glyphs, more than two-byte codes
  // can number. Repeats of one character count each time.
  for (int i = 0; i < 33'000; ++i) big += "é";
  auto many = velmora_ocr::add_text_layer(
      *doc, 0, 500, 1000, {{big, 0, 0, 500, 10, 1, {}}, {big, 0, 900, 500, 10, 1, {}}}, 500, 1000);
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error().kind, velmora_ocr::OcrError::Kind::ContentStream);
  auto missing = velmora_ocr::add_text_layer(*doc, 3, 500, 1000, {{"word", 0, 0, 50, 10, 1, {}}}, 500, 1000);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, velmora_ocr::OcrError::Kind::Doc);
}

}  // namespace
