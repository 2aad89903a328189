// Editing and moving text runs: the content written, byte for byte where its
// form is fixed, and the refusals that leave the page as it was.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velmora_textedit/edit.hpp>

#include "text_fixture.hpp"

namespace text_test {
namespace {

using velmora_textedit::edit_text_run;
using velmora_textedit::move_text_run;
using velmora_textedit::TextEditErrorKind;

// Edits run `index` of page 0 and answers the page content afterwards, or the error's text.
std::string edited(velmora_doc::Document& doc, std::size_t index, std::string_view text) {
  auto runs = runs_of(doc);
  auto done = edit_text_run(doc, runs.at(index), text);
  if (!done) return "error: " + done.error().message();
  return content_of(doc);
}

TEST(EditTextRun, RedrawsARunWhoseStartIsKnown) {
  auto doc = page_with("0 g BT /F1 12 Tf 72 700 Td (Hello) Tj ET");
  // Helvetica's H, e, l, l, o are 2278 thousandths wide: the line keeps that advance.
  EXPECT_EQ(edited(doc, 0, "Hi"),
            "q\n0 g\nBT\n/F1 12 Tf\n72 700 Td\n[-2278] TJ\nET\nQ\n"
            "q\n0 g\nBT\n/F1 12 Tf\n1 0 0 1 72 700 Tm\n<4869> Tj\nET\nQ");
  EXPECT_EQ(texts(runs_of(doc)), (std::vector<std::string>{"Hi"}));
  // A second re-drawn edit wraps the content again.
  EXPECT_TRUE(edited(doc, 0, "Ho").starts_with("q\nq\n"));
}

TEST(EditTextRun, RewritesInPlaceWhereTheStartIsNotKnown) {
  // The unknown font before it leaves the pen position of "Hello" an estimate.
  auto doc = page_with("BT /F9 12 Tf 72 700 Td (xx) Tj /F1 12 Tf (Hello) Tj ( World) Tj ET");
  ASSERT_EQ(texts(runs_of(doc)), (std::vector<std::string>{"xx", "Hello World"}));
  const std::string long_text(400, 'W');  // no page-edge check in place
  const std::string content = edited(doc, 1, long_text);
  std::string hex;
  for (int i = 0; i < 400; ++i) hex += "57";
  EXPECT_EQ(content, "BT\n/F9 12 Tf\n72 700 Td\n(xx) Tj\n/F1 12 Tf\n[<" + hex + ">] TJ\n[-2889] TJ\nET");
}

TEST(EditTextRun, LineMovesOfQuoteOperatorsStay) {
  auto quote = page_with("BT /F9 12 Tf 14 TL 72 700 Td (x) Tj /F1 12 Tf (Hello) ' ET");
  // "'" positions the pen itself, so the run is re-drawn; its line move stays.
  EXPECT_EQ(edited(quote, 1, "Hi"),
            "q\nBT\n/F9 12 Tf\n14 TL\n72 700 Td\n(x) Tj\n/F1 12 Tf\nT*\n[-2278] TJ\nET\nQ\n"
            "q\nBT\n/F1 12 Tf\n1 0 0 1 72 686 Tm\n<4869> Tj\nET\nQ");
  auto dquote = page_with("BT /F9 12 Tf 14 TL 72 700 Td (x) Tj /F1 12 Tf 1 2 (Hello) \" ET");
  EXPECT_EQ(edited(dquote, 1, "Hi"),
            "q\nBT\n/F9 12 Tf\n14 TL\n72 700 Td\n(x) Tj\n/F1 12 Tf\n1 Tw\n2 Tc\nT*\n[-3111.3333] TJ\nET\nQ\n"
            "q\nBT\n2 Tc\n1 Tw\n/F1 12 Tf\n1 0 0 1 72 686 Tm\n<4869> Tj\nET\nQ");
}

TEST(EditTextRun, FallsBackToAStandardFaceOfTheSameWeight) {
  // A subset font whose ToUnicode knows only H and i.
  const std::string font =
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial-BoldMT /FirstChar 72 /LastChar 105 "
      "/Widths [722 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 278] /ToUnicode 6 0 R >>";
  auto doc =
      page_with("BT /F1 12 Tf 72 700 Td (Hi) Tj ET", font, "",
                {font_test::stream(font_test::cmap("2 beginbfchar <48> <0048> <69> <0069> endbfchar"))});
  const std::string content = edited(doc, 0, "Ho");
  EXPECT_TRUE(content.ends_with("q\nBT\n/VLMHelv 12 Tf\n1 0 0 1 72 700 Tm\n<486F> Tj\nET\nQ")) << content;
  auto fonts = doc.page_font_resources(0);
  ASSERT_TRUE(fonts);
  ASSERT_EQ(fonts->size(), 2u);
  EXPECT_EQ(*fonts->back().second.get_name("BaseFont"), "Helvetica-Bold");
  // The second such edit reuses the font it added.
  auto runs = runs_of(doc);
  ASSERT_FALSE(runs.empty());
  EXPECT_TRUE(edit_text_run(doc, runs.back(), "Hu"));
  EXPECT_EQ(doc.page_font_resources(0)->size(), 2u);
}

TEST(EditTextRun, FallsBackWhereTheFontProgramLacksTheGlyph) {
  // Fonts whose encoding knows every ASCII letter but whose program draws
  // only H and i: a TeX-made Type 1 subset and a Type 3 font.
  const std::string widths =
      "/FirstChar 72 /LastChar 105 /Widths [722 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
      "0 0 0 0 0 0 0 0 0 0 0 278]";
  const std::vector<std::string> fonts = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+NimbusRomNo9L-Regu " + widths +
          " /FontDescriptor 6 0 R /ToUnicode 7 0 R >>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] " + widths +
          " /CharProcs << /H 8 0 R /i 8 0 R >> /Encoding << /Type /Encoding /Differences [72 /H 105 /i] >> "
          ">>"};
  for (const std::string& font : fonts) {
    const auto page = [&] {
      return page_with(
          "BT /F1 12 Tf 72 700 Td (Hi) Tj ET", font, "",
          {{"<< /Type /FontDescriptor /FontName /ABCDEF+NimbusRomNo9L-Regu /Flags 6 /CharSet (/H/i) >>"},
           font_test::stream(font_test::cmap("1 beginbfrange <20> <7E> <0020> endbfrange")),
           font_test::stream("1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f")});
    };
    auto lacking = page();
    const std::string content = edited(lacking, 0, "Ho");
    EXPECT_TRUE(content.ends_with("q\nBT\n/VLMHelv 12 Tf\n1 0 0 1 72 700 Tm\n<486F> Tj\nET\nQ")) << content;
    // What the font does draw stays in the font.
    auto drawn = page();
    const std::string kept = edited(drawn, 0, "iH");
    EXPECT_TRUE(kept.ends_with("q\nBT\n/F1 12 Tf\n1 0 0 1 72 700 Tm\n<6948> Tj\nET\nQ")) << kept;
  }
}

TEST(EditTextRun, Refusals) {
  const std::string original = "BT /F1 10 Tf 605 700 Td (i) Tj ET";
  struct Case {
    std::string content;
    std::string text;
    std::optional<TextEditErrorKind> error;
  };
  const std::vector<Case> cases = {
      {original, "H", std::nullopt},  // ends 0.22 past the edge
      {"BT /F1 10 Tf 605.3 700 Td (i) Tj ET", "H", TextEditErrorKind::TooLong},
      {"BT /F1 10 Tf 611 700 Td (Hello) Tj ET", "Hello world", std::nullopt},  // already past the edge
      {original, "\xE4\xB8\xAD", TextEditErrorKind::NotInWinAnsi},
      {original, "", std::nullopt},
  };
  for (const Case& c : cases) {
    auto doc = page_with(c.content);
    const std::string before = content_of(doc);
    auto done = edit_text_run(doc, runs_of(doc).at(0), c.text);
    if (!c.error) {
      EXPECT_TRUE(done) << c.content << " / " << c.text << ": " << done.error().message();
      continue;
    }
    ASSERT_FALSE(done) << c.content << " / " << c.text;
    EXPECT_EQ(done.error().kind, *c.error);
    EXPECT_EQ(content_of(doc), before) << "a refusal leaves the page as it was";
  }
  auto cjk = page_with(original);
  EXPECT_EQ(
      edited(cjk, 0, "a\xE4\xB8\xAD"),
      "error: the standard PDF fonts have no character for: \xE4\xB8\xAD (without an embedded font, text is "
      "limited to the Western European characters of WinAnsiEncoding)");
  auto empty = page_with(original);
  EXPECT_TRUE(edited(empty, 0, "").ends_with("\n<> Tj\nET\nQ"));
}

TEST(EditTextRun, ARunThatMovedIsRefused) {
  auto doc = page_with("BT /F1 12 Tf 72 700 Td (Hello) Tj ET");
  const auto run = runs_of(doc).at(0);
  const std::string changed = "BT /F1 12 Tf 72 700 Td 0 Tc (Hello) Tj ET";
  ASSERT_TRUE(doc.set_page_contents(0, {changed.begin(), changed.end()}));
  auto done = edit_text_run(doc, run, "Hi");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, TextEditErrorKind::RunMoved);
  auto moved = move_text_run(doc, run, 1, 1);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, TextEditErrorKind::RunMoved);
  EXPECT_EQ(content_of(doc), changed);
}

TEST(EditTextRun, OpenSavesOfTheOldContentAreClosedBeforeTheNewText) {
  auto doc = page_with("q 1 0 0 rg q 2 0 0 2 0 0 cm BT /F1 12 Tf 36 350 Td (Hello) Tj ET");
  EXPECT_EQ(edited(doc, 0, "Hi"),
            "q\nq\n1 0 0 rg\nq\n2 0 0 2 0 0 cm\nBT\n/F1 12 Tf\n36 350 Td\n[-2278] TJ\nET\nQ\nQ\nQ\n"
            "q\n1 0 0 rg\nBT\n/F1 12 Tf\n2 0 0 2 72 700 Tm\n<4869> Tj\nET\nQ");
}

TEST(EditTextRun, ContentWhoseStreamsCannotBeDecodedIsNotRewritten) {
  // The second stream's filter fails; its raw bytes happen to read as content.
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents [5 0 R 6 0 R] >>");
  b.add(std::string(kHelvetica));
  b.add_stream("", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET");
  b.add_stream("/Filter /FlateDecode", "BT ET");
  b.set_root(1);
  auto doc = velmora_doc::Document::from_bytes(b.build());
  ASSERT_TRUE(doc);
  const auto run = runs_of(*doc).at(0);
  for (auto done : {edit_text_run(*doc, run, "Hi"), move_text_run(*doc, run, 5, 5)}) {
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, TextEditErrorKind::Decode);
    EXPECT_TRUE(done.error().message().starts_with("failed to decode content stream: "))
        << done.error().message();
  }
  EXPECT_EQ(doc->page_content_bytes(0)->size(),
            std::string("BT /F1 12 Tf 72 700 Td (Hello) Tj ET BT ET").size());
}

// Text that clips what follows it (or is stroked) is set where it stands, so
// that the fill after it stays inside the new letters.
TEST(EditTextRun, ClippingTextIsSetWhereItStands) {
  auto doc = page_with("q BT /F1 40 Tf 72 690 Td 7 Tr (Quarterly) Tj ET 0 0 1 rg 60 670 400 70 re f Q");
  EXPECT_EQ(edited(doc, 0, "Hi"),
            "q\nBT\n/F1 40 Tf\n72 690 Td\n7 Tr\n[<4869>] TJ\nET\n0 0 1 rg\n60 670 400 70 re\nf\nQ");
  auto stroked = page_with("BT /F1 12 Tf 1 Tr 72 700 Td (Hello) Tj ET");
  EXPECT_EQ(edited(stroked, 0, "Hi"), "BT\n/F1 12 Tf\n1 Tr\n72 700 Td\n[<4869>] TJ\nET");
  // Its start is known, so the page edge still holds it back.
  EXPECT_EQ(edited(stroked, 0, std::string(200, 'W')),
            "error: " + velmora_textedit::TextEditError::too_long().message());
}

// A new text never covers other text of its line: where the edit takes the
// rest of the line along (in place) that text moves; text placed on its own
// stays, and a text that would reach it is refused as too long.
TEST(EditTextRun, NewTextStaysClearOfTheRestOfItsLine) {
  const std::string too_long = "error: " + velmora_textedit::TextEditError::too_long().message();
  struct Case {
    const char* name;
    const char* content;
    const char* text;
    bool refused;
  };
  const Case cases[] = {
      // "See" ends at 93.3; "example.org" is placed at 110 by a text object of its own.
      {"re-drawn, text placed after it",
       "BT /F1 12 Tf 72 700 Td (See) Tj ET BT /F1 12 Tf 110 700 Td (example.org) Tj ET", "Edited run", true},
      {"re-drawn, short enough",
       "BT /F1 12 Tf 72 700 Td (See) Tj ET BT /F1 12 Tf 110 700 Td (example.org) Tj ET", "Seen", false},
      {"text on another line",
       "BT /F1 12 Tf 72 700 Td (See) Tj ET BT /F1 12 Tf 110 680 Td (example.org) Tj ET", "Edited run", false},
      // Layered on the run on purpose: it overlapped before and may still.
      {"layered text", "BT /F1 12 Tf 72 700 Td (See) Tj ET BT 1 0 0 rg /F1 12 Tf 74 700 Td (S) Tj ET",
       "Edited run", false},
      // Stroked text is set in place: what follows in its text object moves along.
      {"in place, the line moves", "BT /F1 12 Tf 1 Tr 72 700 Td (See) Tj 0 Tr 0 0 1 rg ( example.org) Tj ET",
       "Edited run", false},
      // ... but not into text placed on its own further along.
      {"in place, moved into fixed text",
       "BT /F1 12 Tf 1 Tr 72 700 Td (See) Tj 0 Tr 0 0 1 rg ( example.org) Tj ET BT /F1 12 Tf 170 700 Td (+) "
       "Tj ET",
       "Edited run", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = page_with(c.content);
    const std::string before = content_of(doc);
    const std::string after = edited(doc, 0, c.text);
    if (c.refused) {
      EXPECT_EQ(after, too_long);
      EXPECT_EQ(content_of(doc), before);
    } else {
      EXPECT_FALSE(after.starts_with("error")) << after;
    }
  }
}

TEST(MoveTextRun, EachShowOperatorComesBackUnderItsOwnStart) {
  auto doc = page_with("BT /F1 10 Tf 1 0 0 rg 100 100 Td (A) Tj (B) Tj [(C) -50 (D)] TJ ET");
  auto runs = runs_of(doc);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].segments.size(), 3u);
  ASSERT_TRUE(move_text_run(doc, runs[0], 10, -5));
  EXPECT_EQ(content_of(doc),
            "q\nBT\n/F1 10 Tf\n1 0 0 rg\n100 100 Td\n[-667] TJ\n[-667] TJ\n[-1494] TJ\nET\nQ\n"
            "q\n1 0 0 rg\nBT\n/F1 10 Tf\n1 0 0 1 110 95 Tm\n[(A)] TJ\n1 0 0 1 116.67 95 Tm\n[(B)] TJ\n"
            "1 0 0 1 123.34 95 Tm\n[(C) -50 (D)] TJ\nET\nQ");
  auto moved = runs_of(doc);
  ASSERT_EQ(texts(moved), (std::vector<std::string>{"ABCD"}));
  EXPECT_NEAR(moved[0].rect[0], runs[0].rect[0] + 10, 1e-3);
  EXPECT_NEAR(moved[0].rect[1], runs[0].rect[1] - 5, 1e-3);
  // A second move wraps again; a move by nothing still re-draws.
  ASSERT_TRUE(move_text_run(doc, moved[0], 0, 0));
  EXPECT_TRUE(content_of(doc).starts_with("q\nq\n"));
  EXPECT_EQ(texts(runs_of(doc)), (std::vector<std::string>{"ABCD"}));
}

TEST(MoveTextRun, AppendInCleanStateJoinsAsIs) {
  auto joined = velmora_textedit::append_in_clean_state({'a', ' ', 'b'}, {'c'});
  EXPECT_EQ(std::string(joined.begin(), joined.end()), "q\na b\nQ\nc");
}

}  // namespace
}  // namespace text_test
