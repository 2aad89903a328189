// Paragraphs: which lines of a page are found as paragraphs, and what editing
// one writes: the re-wrapped block, the text below moved down, and the
// refusals that leave the page as it was.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velmora_textedit/paragraph.hpp>

#include "text_fixture.hpp"

namespace text_test {
namespace {

namespace para = velmora_textedit::paragraph;
using velmora_textedit::TextEditErrorKind;

// Helvetica 12 on a 14-point pitch from (72, 700), one "Tj" a line.
std::string lines_at(double x, double y, const std::vector<std::string>& lines) {
  std::string content = "BT /F1 12 Tf 14 TL " + std::to_string(x) + " " + std::to_string(y) + " Td";
  for (std::size_t i = 0; i < lines.size(); ++i) content += (i ? " T* (" : " (") + lines[i] + ") Tj";
  return content + " ET ";
}

const std::vector<std::string> kWrapped = {
    "The river carries water from the hills down to",
    "the sea, and this short report tells how its flow",
    "was measured.",
};

std::vector<para::Paragraph> paragraphs_of(const velmora_doc::Document& doc) {
  auto found = para::list_paragraphs_in_page(doc, 0);
  if (!found) throw std::runtime_error("detection failed: " + found.error().message());
  return std::move(*found);
}

std::vector<std::string> paragraph_texts(const velmora_doc::Document& doc) {
  std::vector<std::string> out;
  for (const auto& p : paragraphs_of(doc)) out.push_back(p.text);
  return out;
}

TEST(ParagraphDetection, ThreeWrappedLinesAreOneParagraph) {
  auto doc = page_with(lines_at(72, 700, kWrapped));
  const auto found = paragraphs_of(doc);
  ASSERT_EQ(found.size(), 1u);
  const para::Paragraph& p = found[0];
  EXPECT_EQ(p.text,
            "The river carries water from the hills down to the sea, and this short report tells how its "
            "flow was measured.");
  EXPECT_EQ(p.line_count, 3u);
  EXPECT_DOUBLE_EQ(p.leading, 14);
  EXPECT_DOUBLE_EQ(p.first_baseline, 700);
  EXPECT_DOUBLE_EQ(p.left, 72);
  EXPECT_DOUBLE_EQ(p.font_size, 12);
  EXPECT_EQ(p.run_indices, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(p.first_ops.size(), 3u);
  ASSERT_EQ(p.pieces.size(), 3u);
  EXPECT_EQ(p.pieces[1].first, "the sea, and this short report tells how its flow ")
      << "the joining space goes with the line above";
  const auto runs = runs_of(doc);
  // The column is the widest line: "was" would have fitted on neither line above.
  EXPECT_NEAR(p.width, runs[1].rect[2] - runs[1].rect[0], 1e-9);
  EXPECT_NEAR(p.rect[1], 672 - 3, 1e-9);
  EXPECT_NEAR(p.rect[3], 712, 1e-9);
}

TEST(ParagraphDetection, HardBreaksColumnsAndOddTextAreNotJoined) {
  // An address block above a body paragraph at the same left edge: each
  // next line would have fitted after the one above it.
  auto letter =
      page_with(lines_at(72, 720, {"Jane Doe", "12 Oak Road", "Springfield"}) + lines_at(72, 600, kWrapped));
  EXPECT_EQ(paragraph_texts(letter).size(), 1u);
  EXPECT_EQ(paragraphs_of(letter)[0].first_baseline, 600);

  auto columns = page_with(
      lines_at(72, 700, {"Water runs from the hills to", "the sea in every season of", "the year."}) +
      lines_at(320, 700, {"Rain falls most in April and", "least in the late summer", "months."}));
  EXPECT_EQ(paragraph_texts(columns),
            (std::vector<std::string>{"Water runs from the hills to the sea in every season of the year.",
                                      "Rain falls most in April and least in the late summer months."}));

  const std::vector<std::string> none = {
      "",                                                                                  // no text
      "BT /F1 12 Tf 0 1 -1 0 300 300 Tm (Rotated text line one) Tj 0 -14 Td (two) Tj ET",  // rotated
      lines_at(72, 700, {"One line alone"}),
      lines_at(80, 700, {"Centred heading"}) + lines_at(72, 686, {"and a second"}),
      // A run whose segment starts from an estimate (unknown font before it).
      "BT /F9 12 Tf 72 700 Td (x) Tj /F1 12 Tf (" + kWrapped[0] + ") Tj 14 TL T* (" + kWrapped[1] + ") Tj ET",
  };
  for (const std::string& content : none)
    EXPECT_EQ(paragraph_texts(page_with(content)).size(), 0u) << content;
}

TEST(ParagraphDetection, LineEndsJoinAsWritten) {
  struct Case {
    std::string first_end, second_start, joined;
  };
  const std::vector<Case> cases = {
      {"exam-", "ple of it", "exam-ple of it"},
      {"exam\xAD", "ple of it", "example of it"},
      {"the end.", "Next one", "the end. Next one"},
      {"pages 2-", "3 of it", "pages 2- 3 of it"},
  };
  for (const Case& c : cases) {
    // Long enough that the next word never fits on the line above.
    auto doc =
        page_with(lines_at(72, 700, {"Wide wide wide wide wide wide wide " + c.first_end, c.second_start}));
    const auto texts = paragraph_texts(doc);
    ASSERT_EQ(texts.size(), 1u) << c.joined;
    EXPECT_EQ(texts[0], "Wide wide wide wide wide wide wide " + c.joined);
  }
  // A first-line indent leaves the indented line out.
  auto indented = page_with(lines_at(90, 714, {"Indented start of it"}) + lines_at(72, 700, kWrapped));
  EXPECT_EQ(paragraphs_of(indented).at(0).first_baseline, 700);
}

TEST(ParagraphHelpers, TokensTrimmedAndBottom) {
  const std::u32string text = U"Hi, you2!";
  const auto t = para::tokens(std::span<const char32_t>(text.data(), text.size()));
  EXPECT_EQ(t, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 3}, {3, 4}, {4, 8}, {8, 9}}));
  EXPECT_TRUE(para::tokens({}).empty());
  const std::vector<velmora_textedit::CharRun> blank = {{U' ', 0}, {U'\u00A0', 1}};
  EXPECT_TRUE(para::trimmed(blank).empty());
  EXPECT_TRUE(std::isinf(para::runs_bottom({})));
}

// Edits paragraph 0 of page 0; the result or the error's text.
std::string edit(velmora_doc::Document& doc, std::string_view text, std::size_t* lines = nullptr,
                 double* moved = nullptr) {
  auto done = para::edit_paragraph(doc, paragraphs_of(doc).at(0), text);
  if (!done) return "error: " + done.error().message();
  if (lines) *lines = done->first;
  if (moved) *moved = done->second;
  return content_of(doc);
}

const velmora_textedit::TextRun& run_with(const std::vector<velmora_textedit::TextRun>& runs,
                                          std::string_view text) {
  for (const auto& r : runs)
    if (r.text == text) return r;
  throw std::runtime_error("no run " + std::string(text));
}

TEST(ParagraphEdit, AGrowingParagraphMovesTheTextBelowDownByOneLeading) {
  // Below the column: a caption that moves, and a footer past the gap limit that stays.
  auto doc = page_with(lines_at(72, 700, kWrapped) + lines_at(72, 640, {"Caption below"}) +
                       lines_at(72, 100, {"Footer"}));
  const auto before = runs_of(doc);
  std::size_t lines = 0;
  double moved = 0;
  const std::string text =
      "The river carries water from the hills down to the sea, and this short report tells how its flow "
      "was measured every morning at the same place on each of the three rivers.";
  ASSERT_FALSE(edit(doc, text, &lines, &moved).starts_with("error")) << edit(doc, text);
  EXPECT_EQ(lines, 4u);
  EXPECT_EQ(moved, 14);
  const auto after = runs_of(doc);
  EXPECT_EQ(run_with(after, "Caption below").rect[1], run_with(before, "Caption below").rect[1] - 14);
  EXPECT_EQ(run_with(after, "Footer").rect, run_with(before, "Footer").rect);
  const auto found = paragraphs_of(doc);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, text);
  EXPECT_EQ(found[0].line_count, 4u);
  EXPECT_DOUBLE_EQ(found[0].leading, 14);

  // What independent readers make of the saved file.
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftotext"}));
  velmora_testing::TempDir dir;
  auto saved = doc.save_incremental();
  ASSERT_TRUE(saved) << saved.error().message();
  velmora_testing::write_file(dir / "grown.pdf", saved->view());
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "grown.pdf"), "");
  const std::string poppler =
      velmora_testing::run_program({"pdftotext", (dir / "grown.pdf").string(), "-"}).out;
  EXPECT_NE(
      poppler.find(
          "The river carries water from the hills down to\nthe sea, and this short report tells how its "
          "flow\nwas measured every morning at the same\nplace on each of the three rivers.\nCaption below"),
      std::string::npos)
      << poppler;
}

TEST(ParagraphEdit, ARunOnTheNextLineBelowMovesOutOfTheWayOfTheNewLine) {
  // The caption sits one leading below the last line: the grown paragraph's
  // fourth line takes its place, so it has to move down by one leading.
  auto doc = page_with(lines_at(72, 700, kWrapped) + lines_at(72, 658, {"Caption below"}));
  const auto before = runs_of(doc);
  std::size_t lines = 0;
  double moved = 0;
  const std::string text =
      "The river carries water from the hills down to the sea, and this short report tells how its flow "
      "was measured every morning at the same place on each of the three rivers.";
  ASSERT_EQ(edit(doc, text, &lines, &moved).rfind("error", 0), std::string::npos) << edit(doc, text);
  EXPECT_EQ(lines, 4u);
  EXPECT_EQ(moved, 14);
  const auto after = runs_of(doc);
  const auto& caption = run_with(after, "Caption below");
  EXPECT_EQ(caption.rect[1], run_with(before, "Caption below").rect[1] - 14);
  // No line of the paragraph shares the caption's baseline or overlaps it.
  for (const auto& run : after) {
    if (&run == &caption) continue;
    const bool overlaps = run.rect[0] < caption.rect[2] && caption.rect[0] < run.rect[2] &&
                          run.rect[1] < caption.rect[3] - 0.25 && caption.rect[1] < run.rect[3] - 0.25;
    EXPECT_FALSE(overlaps) << run.text;
  }
  const auto found = paragraphs_of(doc);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].text, text);
}

TEST(ParagraphEdit, LettersTheFontGivesNoWidthForAreSetInTheStandardFace) {
  // A whole font in WinAnsiEncoding whose widths end at "y": a "z" it can
  // encode cannot be measured, so that word is set in Helvetica.
  std::string widths;
  for (int code = 32; code <= 'y'; ++code) widths += " 500";
  const std::string font =
      "<< /Type /Font /Subtype /TrueType /BaseFont /Verdana /Encoding /WinAnsiEncoding "
      "/FirstChar 32 /LastChar 121 /Widths [" +
      widths + "] >>";
  auto doc = page_with(lines_at(72, 700, {"The river carries water from the hills", "to the sea."}), font);
  ASSERT_EQ(paragraphs_of(doc).size(), 1u);
  const std::string written = edit(doc, "The river carries water from the hazy hills to the sea.");
  ASSERT_EQ(written.rfind("error", 0), std::string::npos) << written;
  EXPECT_NE(written.find("/VLMHelv"), std::string::npos) << written;
  std::string all;
  for (const auto& run : runs_of(doc)) all += run.text + "|";
  EXPECT_NE(all.find("hazy"), std::string::npos) << all;
}

TEST(ParagraphEdit, LineBreaksOfTheNewText) {
  struct Case {
    std::string text;
    std::size_t lines;
    std::string block;
  };
  const std::string head = "q\nBT\n/F1 12 Tf\n1 0 0 1 72 700 Tm\n<4F6E65> Tj\n";
  const std::vector<Case> cases = {
      {"One\r\nTwo", 2, head + "1 0 0 1 72 686 Tm\n<54776F> Tj\nET\nQ"},
      {"One\rTwo  \n\t ", 2, head + "1 0 0 1 72 686 Tm\n<54776F> Tj\nET\nQ"},
      {"One\n\nTwo", 3, head + "1 0 0 1 72 672 Tm\n<54776F> Tj\nET\nQ"},
      // The space matches the old text's last space, in the last line's run.
      {"One\tTwo", 1, head + "1 0 0 1 94.68 700 Tm\n<2054776F> Tj\nET\nQ"},
      {" \n ", 0, "q\nBT\nET\nQ"},
  };
  for (const Case& c : cases) {
    auto doc = page_with(lines_at(72, 700, kWrapped));
    std::size_t lines = 99;
    const std::string content = edit(doc, c.text, &lines);
    EXPECT_EQ(lines, c.lines) << c.text;
    EXPECT_TRUE(content.ends_with("\nQ\n" + c.block)) << c.text << "\n" << content;
  }
}

TEST(ParagraphEdit, LongWordsAreCutAndSpacesNeverStartALine) {
  auto doc = page_with(lines_at(72, 700, kWrapped));
  const double width = paragraphs_of(doc)[0].width;
  std::size_t lines = 0;
  const std::string word(120, 'W');  // Helvetica's W is 944 thousandths: about 1359 points
  ASSERT_FALSE(edit(doc, "a " + word + "     b", &lines).starts_with("error"));
  EXPECT_GE(lines, 6u);
  for (const auto& run : runs_of(doc)) {
    EXPECT_FALSE(run.text.starts_with(" ")) << run.text;
    EXPECT_LE(run.rect[2] - run.rect[0], width + 0.01) << run.text;
  }
}

TEST(ParagraphEdit, WordsKeepTheirRunsStyles) {
  // Two colours and a horizontal scaling; the paragraph is justified (two word spacings).
  const std::string content =
      "BT /F1 12 Tf 14 TL 72 700 Td 0.5 Tw 1 0 0 rg (The river carries water from the) Tj 0 g 110 Tz ( hills "
      "down to) Tj "
      "100 Tz 1.5 Tw T* (the sea, and this short report tells how its flow) Tj T* (was measured.) Tj ET";
  auto doc = page_with(content);
  ASSERT_EQ(paragraphs_of(doc).size(), 1u);
  const std::string written = edit(doc, "A river carries water from the hills.");
  const std::size_t block = written.rfind("\nQ\nq\nBT\n");
  ASSERT_NE(block, std::string::npos) << written;
  // "A" replaces "The" and takes its red; " hills" keeps its black, scaled run and the
  // full stop the last line's; no word spacing is written.
  EXPECT_EQ(written.substr(block + 3),
            "q\nBT\n1 0 0 rg\n/F1 12 Tf\n1 0 0 1 72 700 "
            "Tm\n<4120726976657220636172726965732077617465722066726F6D20746865> Tj\n"
            "0 g\n110 Tz\n1 0 0 1 226.032 700 Tm\n<2068696C6C73> Tj\n100 Tz\n1 0 0 1 252.432 700 Tm\n<2E> "
            "Tj\nET\nQ")
      << written.substr(block + 3);
}

TEST(ParagraphEdit, Refusals) {
  // A table rule below the paragraph.
  auto ruled = page_with(lines_at(72, 700, kWrapped) + "72 660 300 1 re f");
  const std::string before = content_of(ruled);
  const std::string longer(kWrapped[0] + " " + kWrapped[1] + " " + kWrapped[0] + " " + kWrapped[1]);
  EXPECT_EQ(
      edit(ruled, longer),
      "error: the paragraph would grow into the text or drawing below it, and there is no room on this page "
      "to move that down. Shorten it, or make room below it first");
  EXPECT_EQ(content_of(ruled), before);
  // A fill behind the whole paragraph is no obstacle.
  auto backed = page_with("0.9 g 60 600 300 140 re f 0 g " + lines_at(72, 700, kWrapped));
  EXPECT_FALSE(edit(backed, longer).starts_with("error"));
  // Near the bottom of the page there is no room to grow.
  auto low = page_with(lines_at(72, 70, kWrapped));
  EXPECT_TRUE(edit(low, longer).starts_with("error: the paragraph would grow")) << content_of(low);
  // A link annotation in the way, its corners given in any order.
  auto linked = page_with(lines_at(72, 700, kWrapped), kHelvetica, "",
                          {{"<< /Type /Annot /Subtype /Link /Rect [300 660 100 640] >>"}});
  ASSERT_TRUE(linked.append_annotation_ref(0, {6, 0}));
  EXPECT_TRUE(edit(linked, longer).starts_with("error: the paragraph would grow"));

  const std::string plain = content_of(page_with(lines_at(72, 700, kWrapped)));
  auto cjk = page_with(lines_at(72, 700, kWrapped));
  EXPECT_TRUE(edit(cjk, "\xE2\x9C\x93")
                  .starts_with("error: the standard PDF fonts have no character for: \xE2\x9C\x93"));
  EXPECT_EQ(content_of(cjk), plain);

  // A paragraph found before the page changed.
  auto doc = page_with(lines_at(72, 700, kWrapped));
  const auto stale = paragraphs_of(doc).at(0);
  const std::string changed = "0 g " + lines_at(72, 700, kWrapped);
  ASSERT_TRUE(doc.set_page_contents(0, {changed.begin(), changed.end()}));
  auto done = para::edit_paragraph(doc, stale, "x");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, TextEditErrorKind::RunMoved);
  EXPECT_EQ(content_of(doc), changed);
}

TEST(ParagraphEdit, ContentWhoseStreamsCannotBeDecodedIsNotRewritten) {
  // The second stream's filter fails: rewriting the page would drop it.
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents [5 0 R 6 0 R] >>");
  b.add(std::string(kHelvetica));
  b.add_stream("", lines_at(72, 700, kWrapped));
  b.add_stream("/Filter /FlateDecode", "BT ET");
  b.set_root(1);
  auto doc = velmora_doc::Document::from_bytes(b.build());
  ASSERT_TRUE(doc);
  const std::string before = content_of(*doc);
  auto done = para::edit_paragraph(*doc, paragraphs_of(*doc).at(0), "Short");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, TextEditErrorKind::Decode);
  EXPECT_EQ(content_of(*doc), before);
}

TEST(RoomBelow, TheColumnBelowMovesUpToTheFirstWideGap) {
  para::Paragraph p;
  p.run_indices = {0};
  p.left = 72;
  p.width = 200;
  p.first_baseline = 700;
  p.leading = 14;
  p.line_count = 3;
  p.font_size = 12;
  const auto run_at = [](velmora_textedit::Rect rect) {
    velmora_textedit::TextRun run;
    run.font_size = 12;
    run.rect = rect;
    return run;
  };
  const std::vector<velmora_textedit::TextRun> runs = {
      run_at({72, 672, 272, 712}),     // the paragraph's own
      run_at({160, 650, 200, 662}),    // second on its line: its top is above the bottom reached
      run_at({72, 650, 150, 662}),     // 10 below the old last baseline
      run_at({72, 590, 100, 602}),     // 45 below the lowest footprint so far: stays
      run_at({72, 500, 100, 512}),     // and so does everything after that gap
      run_at({271.5, 650, 300, 662}),  // starts at the column's right edge less half a point
      run_at({0, 650, 72.5, 662}),     // ends at its left edge plus half a point
      run_at({72, 690, 100, 700}),     // beside the paragraph, not below it
  };
  EXPECT_EQ(para::flow_below(runs, p), (std::vector<std::size_t>{1, 2}));
}

TEST(RoomBelow, DrawingsAndAnnotationsAsBoxes) {
  const std::string content =
      "q 2 0 0 2 0 0 cm 10 10 m 20 30 l S Q 0 0 5 5 re W n 1 1 2 2 re f 5 5 10 10 re 20 20 m B 7 7 m";
  const auto boxes =
      para::drawing_boxes({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  EXPECT_EQ(boxes, (std::vector<velmora_textedit::Rect>{{20, 20, 40, 60}, {1, 1, 3, 3}, {5, 5, 20, 20}}));
  const std::string broken = "BT (unclosed";
  EXPECT_TRUE(
      para::drawing_boxes({reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size()}).empty());

  auto doc = page_with("", kHelvetica, "",
                       {{"<< /Type /Annot /Subtype /Link /Rect [300 700 100 680] >>"},
                        {"<< /Type /Annot /Subtype /Text /Rect [1 2 3] >>"}});
  ASSERT_TRUE(doc.append_annotation_ref(0, {6, 0}));
  ASSERT_TRUE(doc.append_annotation_ref(0, {7, 0}));
  EXPECT_EQ(para::annotation_boxes(doc, 0), (std::vector<velmora_textedit::Rect>{{100, 680, 300, 700}}));
  EXPECT_TRUE(para::annotation_boxes(doc, 5).empty());
}

}  // namespace
}  // namespace text_test
