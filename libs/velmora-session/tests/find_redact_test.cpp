// The redaction scan's limit, the read-back of redacted areas and what a
// redaction answers when that read-back fails.

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <velmora_session/find_redact.hpp>
#include <velmora_session/markdown.hpp>
#include <velmora_session/redact.hpp>
#include <velmora_utf/utf.hpp>

#include "fixture.hpp"

using namespace session_test;
using namespace velmora_session;
using namespace velmora_session::find_redact;
using velmora_testing::PageSpec;

namespace {

// Text helpers start however loaded the machine running the tests is.
[[maybe_unused]] const int kFreeCores = ::setenv("VELMORA_FREE_CORES", "8", 0);

class FindRedactTest : public SessionFixture {
 protected:
  // `lines` lines of fifty "x" words each, from the top of a letter page.
  Handle open_words(int lines) {
    std::string content;
    for (int i = 0; i < lines; ++i) {
      std::string words;
      for (int w = 0; w < 50; ++w) words += "x ";
      content += "BT /F1 10 Tf 40 " + std::to_string(770 - 12 * i) + " Td (" + words + ") Tj ET\n";
    }
    return open(velmora_testing::make_simple_pdf({PageSpec{612, 792, content, ""}}));
  }

  Handle open(const std::string& pdf) {
    auto opened = open_document_with_password_impl(*state, user_file("doc.pdf", pdf), std::nullopt);
    EXPECT_TRUE(opened) << opened.error().message();
    return opened.value_or(OpenedDocumentInfo{}).handle;
  }

  Handle open_word() {
    return open(
        velmora_testing::make_simple_pdf({PageSpec{612, 792, "BT /F1 12 Tf 100 700 Td (Secret) Tj ET", ""}}));
  }

  // The box around the word's characters, as the scan answers it.
  std::array<float, 4> word_quad(Handle handle) {
    auto scan = scan_for_redaction_impl(*engine, {handle, {}, std::vector<std::string>{"Secret"}, {}, {}});
    EXPECT_TRUE(scan && scan->candidates.size() == 1);
    return scan && !scan->candidates.empty() ? scan->candidates[0].quads[0] : std::array<float, 4>{};
  }
};

TEST_F(FindRedactTest, ScanStopsAtTheLimitAndSaysSoOnlyWhenMoreWereFound) {
  for (auto [lines, expected, truncated] : {std::tuple{50, 2000u, true}, std::tuple{40, 2000u, false}}) {
    const Handle handle = open_words(lines);
    auto scan = scan_for_redaction_impl(*engine, {handle, {}, std::vector<std::string>{"x"}, {}, true});
    ASSERT_OK(scan);
    EXPECT_EQ(scan->candidates.size(), expected) << lines;
    EXPECT_EQ(scan->truncated, truncated) << lines;
    // Past the limit the matches are counted, so the page can say how many are left.
    EXPECT_EQ(scan->remaining, truncated ? lines * 50u - 2000u : 0u) << lines;
    close_document_impl(*state, handle);
  }
}

TEST_F(FindRedactTest, ScanOfAnUnknownHandleIsTheEnginesError) {
  auto scan = scan_for_redaction_impl(*engine, {987654, {RedactionCategory::Email}, {}, {}, {}});
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().kind(), SessionError::Kind::Engine);
  EXPECT_EQ(scan.error().text(), "unknown document handle 987654");
}

TEST_F(FindRedactTest, AnAreaCountsAsReadableOnlyWithACharacterCentreStrictlyInside) {
  const Handle handle = open_word();
  const auto [left, bottom, right, top] = word_quad(handle);
  auto boxes = engine->page_char_boxes(handle, 0);
  ASSERT_OK(boxes);
  const auto& s = boxes->front();
  const float centre_x = (s.left + s.right) / 2;
  const RedactArea over{0, {right, top, left, bottom}};                      // corners swapped
  const RedactArea to_centre{0, {left - 5, bottom - 5, centre_x, top + 5}};  // ends on the "S" centre
  const RedactArea elsewhere{0, {0, 0, 50, 50}};
  const RedactArea other_page{1, {0, 0, 612, 792}};
  auto readable = unredacted_areas(*engine, handle, {over, to_centre, elsewhere, over});
  ASSERT_OK(readable);
  EXPECT_EQ(*readable, (std::vector<RedactArea>{over, over}));
  EXPECT_FALSE(unredacted_areas(*engine, handle, {other_page}));
}

TEST_F(FindRedactTest, RectOfOrdersTheCornersAndTakesTheNumberBesideANaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto r = rect_of({0, {300, nan, 100, 40}});
  EXPECT_EQ(r.x0, 100);
  EXPECT_EQ(r.x1, 300);
  EXPECT_EQ(r.y0, 40);
  EXPECT_EQ(r.y1, 40);
}

TEST_F(FindRedactTest, NothingToRedactChangesNothing) {
  const Handle handle = open_word();
  auto answer = redact_areas_impl(*state, {handle, {}, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), SessionError::doc("nothing to redact"));
  EXPECT_FALSE(info(handle).can_undo);
}

TEST_F(FindRedactTest, AFailingReadBackStillAnswersTheCommittedDocumentWithEveryAreaUnconfirmed) {
  const Handle handle = open_word();
  const RedactArea area{0, word_quad(handle)};
  engine->fail_page_char_boxes = true;
  auto answer = redact_areas_impl(*state, {handle, {area}, std::nullopt});
  engine->fail_page_char_boxes = false;
  ASSERT_OK(answer);
  EXPECT_NE(answer->document.handle, handle);
  EXPECT_TRUE(answer->document.can_undo);
  EXPECT_EQ(answer->redacted, 1u);
  EXPECT_EQ(answer->still_readable, std::vector<RedactArea>{area});
  EXPECT_EQ(engine_text(answer->document.handle).find("Secret"), std::string::npos);
}

// One line "ABCDEFGH" in a Type 3 font whose glyph space is a hundredth of
// text space: each glyph advances 20 points at 10 points (a 15 by 7 box), A at x = 100.
std::string type3_pdf() {
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T3 5 0 R >> >> "
      "/Contents 4 0 R >>");
  b.add_stream("", "BT /T3 10 Tf 100 700 Td (ABCDEFGH) Tj ET");
  b.add(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 150 70] /FontMatrix [0.01 0 0 0.01 0 0] "
      "/CharProcs << /A 6 0 R /B 6 0 R /C 6 0 R /D 6 0 R /E 6 0 R /F 6 0 R /G 6 0 R /H 6 0 R >> "
      "/Encoding << /Type /Encoding /Differences [65 /A /B /C /D /E /F /G /H] >> "
      "/FirstChar 65 /LastChar 72 /Widths [200 200 200 200 200 200 200 200] /Resources << >> >>");
  b.add_stream("", "200 0 0 0 150 70 d1 0 0 150 70 re f");
  b.set_root(1);
  return b.build();
}

// The Helvetica case's page with a secret over its box that the page's own
// text does not hold: a FreeText annotation whose Rect is an object of its
// own, one of a field's two widgets (the other hidden), or text that a soft
// mask's group draws at x 300.
std::string secret_beside_text_pdf(std::string_view kind) {
  constexpr std::string_view kText =
      "BT /F1 20 Tf 100 700 Td (ABCDE) Tj ET BT /F1 20 Tf 180 700 Td (FGH) Tj ET";
  constexpr std::string_view kForm =
      "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceGray >> "
      "/Resources << /Font << /F1 5 0 R >> >>";
  velmora_testing::PdfBuilder b;
  b.add(fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>",
                    kind == "widget" ? "/AcroForm << /Fields [7 0 R] >>" : ""));
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> /ExtGState "
      "<< "
      "/GS0 6 0 R >> >> /Contents 4 0 R /Annots [8 0 R 9 0 R] >>");
  b.add_stream("", kind == "soft mask" ? fmt::format("{} q /GS0 gs 0 0 1 rg 150 650 200 100 re f Q", kText)
                                       : std::string(kText));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.add("<< /Type /ExtGState /SMask << /S /Luminosity /G 10 0 R >> >>");
  b.add("<< /FT /Tx /T (field) /V (SecretValue) /Kids [8 0 R 9 0 R] >>");
  if (kind == "widget") {
    b.add("<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [180 695 255 720] /AP << /N 11 0 R >> >>");
    b.add(
        "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /F 2 /Rect [180 95 255 120] /AP << /N 11 0 R >> >>");
  } else {
    const std::string rect = kind == "annotation" ? "12 0 R" : "[180 95 255 120]";
    b.add(fmt::format("<< /Type /Annot /Subtype /FreeText /Rect {} /DA (/F1 12 Tf) /AP << /N 11 0 R >> >>",
                      rect));
    b.add("<< /Type /Annot /Subtype /Square /Rect [300 300 320 320] >>");
  }
  b.add_stream(kForm, "1 g BT /F1 12 Tf 300 702 Td (SecretValue) Tj ET");
  b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 75 25] /Resources << /Font << /F1 5 0 R >> >>",
               "BT /F1 12 Tf 2 7 Td (SecretValue) Tj ET");
  b.add("[180 695 255 720]");
  b.set_root(1);
  return b.build();
}

// The non-white-space characters of page 1 of `file` whose centre lies inside
// `rect` (page space), as PDFium and as poppler read them, on their own.
struct Extracted {
  std::string pdfium_inside, pdfium_all, poppler_inside;
};

Extracted read_independently(FlakyEngine& engine, const fs::path& file, const std::array<float, 4>& rect) {
  Extracted out;
  auto handle = engine.open(file);
  EXPECT_TRUE(handle);
  if (!handle) return out;
  auto chars = engine.page_chars(*handle, 0);
  auto boxes = engine.page_char_boxes(*handle, 0);
  engine.close(*handle);
  EXPECT_TRUE(chars && boxes);
  if (!chars || !boxes) return out;
  for (const auto& box : *boxes) {
    const char32_t c = (*chars)[box.index];
    if (c <= U' ' || c >= 128) continue;
    out.pdfium_all += static_cast<char>(c);
    const double x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
    if (rect[0] < x && x < rect[2] && rect[1] < y && y < rect[3]) out.pdfium_inside += static_cast<char>(c);
  }
  const auto pages = velmora_testing::pdftotext_words(file);
  EXPECT_EQ(pages.size(), 1u);
  for (const auto& word : pages.empty() ? std::vector<velmora_testing::BoxedWord>{} : pages[0].words) {
    // Poppler measures from the top-left corner; a word counts by its centre.
    const double x = (word.x_min + word.x_max) / 2, y = pages[0].height - (word.y_min + word.y_max) / 2;
    if (rect[0] < x && x < rect[2] && rect[1] < y && y < rect[3]) out.poppler_inside += word.text;
  }
  return out;
}

// A drawn box is read back like a list of areas. Whatever the redaction
// manages to remove, the answer never says "done" while PDFium or poppler
// still extract a character under the box from the saved file, and text
// beside the box stays.
TEST_F(FindRedactTest, RedactPageAnswersTheAreaStillReadableExactlyWhenTextIsLeftUnderIt) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext"}));
  struct Case {
    const char* name;
    std::string pdf;
    std::array<float, 4> rect;  // over the last letters
    std::string kept;           // the letters beside the box
  };
  const Case cases[] = {
      {"Helvetica",
       velmora_testing::make_simple_pdf({PageSpec{
           612, 792, "BT /F1 20 Tf 100 700 Td (ABCDE) Tj ET BT /F1 20 Tf 180 700 Td (FGH) Tj ET", ""}}),
       {175, 690, 260, 725},
       "ABCDE"},
      {"Type 3", type3_pdf(), {222, 695, 262, 712}, "ABCDEF"},
      {"annotation", secret_beside_text_pdf("annotation"), {175, 690, 260, 725}, "ABCDE"},
      {"widget", secret_beside_text_pdf("widget"), {175, 690, 260, 725}, "ABCDE"},
      {"soft mask", secret_beside_text_pdf("soft mask"), {175, 690, 390, 725}, "ABCDE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Handle handle = open(c.pdf);
    ASSERT_NE(read_independently(*engine, working_path(handle), c.rect).pdfium_inside, "");
    auto answer = velmora_session::redact::redact_page_impl(*state, {handle, 0, c.rect, std::nullopt});
    ASSERT_OK(answer);
    EXPECT_NE(answer->document.handle, handle);
    EXPECT_EQ(answer->redacted, 1u);
    const Extracted left = read_independently(*engine, working_path(answer->document.handle), c.rect);
    const bool extractable = !left.pdfium_inside.empty() || !left.poppler_inside.empty();
    EXPECT_EQ(answer->still_readable.empty(), !extractable)
        << "PDFium: \"" << left.pdfium_inside << "\", poppler: \"" << left.poppler_inside << "\"";
    if (!answer->still_readable.empty()) {
      EXPECT_EQ(answer->still_readable, (std::vector<RedactArea>{{0, c.rect}}));
    }
    EXPECT_EQ(left.pdfium_all.substr(0, c.kept.size()), c.kept);
    close_document_impl(*state, answer->document.handle);
  }
}

// Terms that PDFium's text does not hold as typed: a wide gap inside one
// makes it guess a space ("4711- 22"), a line LibreOffice broke after the
// hyphen of "4711-22" gets a line break PDFium adds (on the page as made and
// turned a quarter, its lines then shown running down), and a word hyphenated
// at a line end comes joined with U+0002 for its hyphen. The scan still
// finds each, and after the redaction poppler reads none of it, while the
// words beside it stay.
TEST_F(FindRedactTest, TermsThatTheTextHoldsOtherwiseAreFoundAndRedactedWhole) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext"}));
  const auto page = [](const char* content) {
    return velmora_testing::make_simple_pdf({PageSpec{612, 792, content, ""}});
  };
  struct Case {
    std::string pdf;
    const char* term;
    const char* read;     // as the engine reads it
    const char* context;  // as the scan shows it
    std::vector<const char*> gone;
    std::vector<const char*> kept;
  };
  const Case cases[] = {
      {page("BT /F1 12 Tf 100 700 Td [(opened account 4711-) -700 (22 today)] TJ ET"),
       "account 4711-22",
       "account 4711- 22",
       "account 4711- 22",
       {"account", "4711", "22"},
       {"opened", "today"}},
      {velmora_testing::read_file(velmora_testing::source_dir() /
                                  "tests/corpus/libreoffice-hyphen-line-break.pdf"),
       "account 4711-22",
       "account 4711-\r\n22",
       "account 4711- 22",
       {"account", "4711"},
       {"office general and", "general have nature"}},
      {velmora_testing::read_file(velmora_testing::source_dir() /
                                  "tests/corpus/libreoffice-hyphen-line-break-rotated.pdf"),
       "account 4711-22",
       "account 4711-\r\n22",
       "account 4711- 22",
       {"account", "4711"},
       {"office general and", "general have nature"}},
      {page("BT /F1 12 Tf 100 700 Td (opened the confi-) Tj 0 -14 Td (dential file today) Tj ET"),
       "confidential",
       "confi\u0002dential",
       "confidential",
       {"confi", "dential"},
       {"opened", "today"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const Handle handle = open(c.pdf);
    auto chars = engine->page_chars(handle, 0);
    ASSERT_OK(chars);
    ASSERT_NE(velmora_utf::to_utf8(*chars).find(c.read), std::string::npos) << velmora_utf::to_utf8(*chars);
    auto scan = scan_for_redaction_impl(*engine, {handle, {}, std::vector<std::string>{c.term}, {}, {}});
    ASSERT_OK(scan);
    ASSERT_EQ(scan->candidates.size(), 1u);
    EXPECT_EQ(scan->candidates[0].context_match, c.context);
    RedactAreasRequest request{handle, {}, std::nullopt};
    for (const auto& quad : scan->candidates[0].quads) request.areas.push_back({0, quad});
    auto answer = redact_areas_impl(*state, request);
    ASSERT_OK(answer);
    EXPECT_TRUE(answer->still_readable.empty());
    const std::string left =
        velmora_testing::run_program({"pdftotext", working_path(answer->document.handle).string(), "-"}).out;
    for (const char* word : c.gone) EXPECT_EQ(left.find(word), std::string::npos) << word << " in " << left;
    for (const char* words : c.kept)
      EXPECT_NE(left.find(words), std::string::npos) << words << " in " << left;
    close_document_impl(*state, answer->document.handle);
  }
}

// A term that begins at the end of a page and ends at the start of the next,
// broken after its hyphen or at its space, is found as a part on each page,
// each shown with the whole term around it; after the redaction poppler
// reads none of it, and the words beside it stay.
TEST_F(FindRedactTest, TermsAcrossAPageBreakAreFoundAsAPartOnEachPage) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext"}));
  struct Case {
    const char* end;    // the last line of page 1
    const char* start;  // the first line of page 2
    const char* term;
    // page first..last (the page's characters, PDFium's line break after
    // "first page" counted): before[match]after
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"opened account 4711-",
       "22 today",
       "account 4711-22",
       {"0 19..31: first page opened [account 4711-] 22 today second page",
        "1 0..1: first page opened account 4711- [22] today second page"}},
      {"opened the account",
       "4711-22 today",
       "Account 4711-22",
       {"0 23..29: first page opened the [account] 4711-22 today second page",
        "1 0..6: first page opened the account [4711-22] today second page"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const auto line = [](const char* text) { return fmt::format("BT /F1 12 Tf 100 80 Td ({}) Tj ET", text); };
    const Handle handle = open(velmora_testing::make_simple_pdf(
        {PageSpec{612, 792, "BT /F1 12 Tf 100 700 Td (first page) Tj ET " + line(c.end), ""},
         PageSpec{
             612, 792,
             fmt::format("BT /F1 12 Tf 100 700 Td ({}) Tj ET BT /F1 12 Tf 100 600 Td (second page) Tj ET",
                         c.start),
             ""}}));
    auto scan = scan_for_redaction_impl(*engine, {handle, {}, std::vector<std::string>{c.term}, {}, {}});
    ASSERT_OK(scan);
    std::vector<std::string> found;
    RedactAreasRequest request{handle, {}, std::nullopt};
    for (const RedactionCandidateDto& candidate : scan->candidates) {
      found.push_back(fmt::format("{} {}..{}: {}[{}]{}", candidate.page_index, candidate.char_start,
                                  candidate.char_end, candidate.context_before, candidate.context_match,
                                  candidate.context_after));
      for (const auto& quad : candidate.quads) request.areas.push_back({candidate.page_index, quad});
    }
    EXPECT_EQ(found, c.parts);
    auto answer = redact_areas_impl(*state, request);
    ASSERT_OK(answer);
    EXPECT_TRUE(answer->still_readable.empty());
    const std::string left =
        velmora_testing::run_program({"pdftotext", working_path(answer->document.handle).string(), "-"}).out;
    for (const char* word : {"account", "4711", "22"})
      EXPECT_EQ(left.find(word), std::string::npos) << word << " in " << left;
    for (const char* words : {"first page", "opened", "today", "second page"})
      EXPECT_NE(left.find(words), std::string::npos) << words << " in " << left;
    close_document_impl(*state, answer->document.handle);
  }
}

// Text wholly outside a page's media box is left out of the text export, but
// the redaction scan, which must miss nothing hidden, still finds it; and
// reading the text leaves the document as it was.
TEST_F(FindRedactTest, OffPageTextIsNoPageTextButTheScanStillFindsIt) {
  const std::string pdf = velmora_testing::make_off_page_text_pdf();
  const Handle handle = open(pdf);
  auto text = markdown::page_text_as_plain(*engine, handle);
  ASSERT_OK(text);
  EXPECT_EQ(*text,
            "Inside words\nStraddle term\nBoxed term\n\f\nCropped inside\nCropped away term\n\f\nInherited "
            "inside\nInherited below term\n");
  auto markdown = markdown::page_text_as_markdown(*engine, handle);
  ASSERT_OK(markdown);
  EXPECT_EQ(markdown->find("Below"), std::string::npos);
  auto has_text = markdown::has_text(*engine, handle);
  ASSERT_OK(has_text);
  EXPECT_TRUE(*has_text);

  auto scan = scan_for_redaction_impl(*engine, {handle, {}, std::vector<std::string>{"term"}, {}, true});
  ASSERT_OK(scan);
  std::vector<std::string> found;
  for (const RedactionCandidateDto& c : scan->candidates)
    found.push_back(std::to_string(c.page_index) + ": " + c.context_before + "[" + c.context_match + "]");
  EXPECT_EQ(found.size(), 9u);
  for (std::string_view hidden : {"Below", "Above", "Left", "Right"}) {
    EXPECT_TRUE(std::ranges::any_of(found, [&](const std::string& f) {
      return f.ends_with(std::string(hidden) + " [term]");
    })) << hidden;
  }

  auto hits = engine->search_document(handle, "term", false, false, 500);
  ASSERT_OK(hits);
  EXPECT_EQ(hits->size(), 4u);
  const fs::path saved = user_files / "saved.pdf";
  ASSERT_OK(save_document_as_impl(*state, handle, saved));
  const std::string bytes = velmora_testing::read_file(saved);
  for (std::string_view word : {"(Below term)", "(Above term)", "(Left term)", "(Right term)"})
    EXPECT_NE(bytes.find(word), std::string::npos) << word;
}

// A term in every place outside the page content that a redaction of areas
// does not reach is reported, place by place, and left as it is.
TEST_F(FindRedactTest, ScanOfTheDocumentReportsMatchesOutsideThePageContent) {
  velmora_testing::PdfBuilder b;
  b.add(
      "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Metadata 7 0 R /StructTreeRoot 8 0 R "
      "/PageLabels << /Nums [0 << /S /D /P (Budget-) >>] >> /Names << /EmbeddedFiles << /Names [(Budget.txt) "
      "10 0 R] "
      ">> >> /AcroForm << /Fields [14 0 R] >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [13 0 R 15 0 R] >>");
  b.add_stream("", "");
  b.add("<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>");
  b.add("<< /Title (The budget plan) /Parent 5 0 R >>");
  b.add_stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta><dc:title>Budget 2026</dc:title></x:xmpmeta>");
  b.add("<< /Type /StructTreeRoot /K [9 0 R] >>");
  b.add(
      "<< /Type /StructElem /S /Figure /Alt (Chart of the budget) /K [<< /S /Span /ActualText (nothing) >>] "
      ">>");
  b.add("<< /Type /Filespec /F (notes.txt) /UF (Budget.txt) /EF << /F 11 0 R >> >>");
  b.add_stream("/Type /EmbeddedFile", "The budget is due.");
  const int info = b.add("<< /Title (Budget) /Author (Jane) >>");
  b.add(
      "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Cut the budget) /T (Budget office) >>");
  b.add("<< /FT /Tx /T (plan) /Kids [15 0 R 16 0 R] >>");
  b.add(
      "<< /Type /Annot /Subtype /Widget /Rect [50 50 200 70] /Parent 14 0 R /T (a) /V (Budget 2027) /DV "
      "(nothing) >>");
  b.add(
      "<< /FT /Ch /Parent 14 0 R /T (b) /V [(Travel) (Budget items)] /Opt [(Travel) (Budget items) [(cut) "
      "(Budget cuts)]] >>");
  b.set_root(1);
  b.set_info(info);
  const Handle handle = open(b.build());
  auto scan = scan_document_for_redaction(*state, {handle, {}, std::vector<std::string>{"budget"}, {}, true});
  ASSERT_OK(scan);
  // The widget shows its field's value: that is page text, boxed by the widget.
  ASSERT_EQ(scan->candidates.size(), 1u);
  EXPECT_EQ(scan->candidates[0].context_match, "Budget");
  EXPECT_EQ(scan->candidates[0].quads, (std::vector<std::array<float, 4>>{{50, 50, 200, 70}}));
  std::vector<std::string> places;
  for (const auto& found : scan->outside_content) places.push_back(found.place + ": " + found.text);
  EXPECT_EQ(places, (std::vector<std::string>{
                        "outline: The budget plan",
                        "info: Title: Budget",
                        "xmp: <x:xmpmeta><dc:title>Budget 2026</dc:title></x:xmpmeta>",
                        "annotation: Cut the budget",
                        "annotation: Budget office",
                        "formField: Budget items",
                        "formField: Budget cuts",
                        "structure: Chart of the budget",
                        "pageLabel: Budget-",
                        "attachmentName: Budget.txt",
                        "attachment: The budget is due.",
                    }));
  // The engine-only scan, as the flow runner uses it, sees page text alone.
  auto engine_only =
      scan_for_redaction_impl(*engine, {handle, {}, std::vector<std::string>{"budget"}, {}, true});
  ASSERT_OK(engine_only);
  EXPECT_TRUE(engine_only->outside_content.empty());
  // Nothing asked for, nothing reported.
  auto nothing = scan_document_for_redaction(*state, {handle, {}, {}, {}, {}});
  ASSERT_OK(nothing);
  EXPECT_TRUE(nothing->outside_content.empty());
}

// Trees and chains of actions that lead back into themselves are walked once.
TEST_F(FindRedactTest, OutsideContentWalksLoopingTreesOnce) {
  velmora_testing::PdfBuilder b;
  b.add(
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /Names << /EmbeddedFiles 6 0 R >> "
      "/PageLabels 7 0 R /AcroForm << /Fields [8 0 R] >> /OpenAction 9 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  b.add_stream("", "");
  b.add("<< /Type /StructTreeRoot /Alt (secret root) /K [5 0 R 5 0 R] >>");
  b.add("<< /Kids [6 0 R] /Names [(secret.txt) << /F (a) >>] >>");
  b.add("<< /Kids [7 0 R 6 0 R] /Nums [0 << /P (secret-) >>] >>");
  b.add("<< /T (f) /V (secret value) /Kids [8 0 R] >>");
  b.add("<< /S /URI /URI (https://example.org/secret) /Next [9 0 R] >>");
  b.set_root(1);
  const Handle handle = open(b.build());
  auto scan = scan_document_for_redaction(*state, {handle, {}, std::vector<std::string>{"secret"}, {}, {}});
  ASSERT_OK(scan);
  std::vector<std::string> places;
  for (const auto& found : scan->outside_content) places.push_back(found.place + ": " + found.text);
  EXPECT_EQ(places, (std::vector<std::string>{"link: https://example.org/secret", "formField: secret value",
                                              "structure: secret root", "pageLabel: secret-",
                                              "attachmentName: secret.txt"}));
}

TEST_F(FindRedactTest, CategoriesReadAsNamesOrSingleKeyObjects) {
  auto read = velmora_json::from_json<ScanForRedactionRequest>(
      velmora_json::Json::parse(R"({"handle":1,"categories":["iban",{"term":null}]})"));
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->categories,
            (std::vector<RedactionCategory>{RedactionCategory::Iban, RedactionCategory::Term}));
  auto unknown = velmora_json::from_json<ScanForRedactionRequest>(
      velmora_json::Json::parse(R"({"handle":1,"categories":["name"]})"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text,
            "unknown variant `name`, expected one of `email`, `phone`, `ssn`, `card`, `iban`, `term`");
  auto missing = velmora_json::from_json<RedactAreasRequest>(velmora_json::Json::parse(R"({"handle":1})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "missing field `areas`");
}

// `pages` pages of 48 lines, each with "secret" and every fourth with an
// e-mail address, and "hidden" only on a line below the page; every tenth
// page empty.
std::string scan_pages_pdf(int pages) {
  std::vector<PageSpec> specs;
  for (int p = 0; p < pages; ++p) {
    std::string content;
    if (p % 10 != 9) {
      content = "BT /F1 10 Tf 12 TL 40 760 Td\n";
      for (int line = 0; line < 48; ++line) {
        const std::string mail = line % 4 == 0 ? fmt::format(" mail p{}l{}@example.com", p, line) : "";
        content += fmt::format("(Page {} line {}: a secret{} here) '\n", p + 1, line, mail);
      }
      content += "ET\nBT /F1 10 Tf 40 -200 Td (hidden below the page) Tj ET\n";
    }
    specs.push_back(PageSpec{612, 792, content, ""});
  }
  return velmora_testing::make_simple_pdf(specs);
}

// The scan reads its pages in helper processes when there are many; what it
// answers is what the engine alone answers, whatever the helpers do, and text
// off the page is found either way.
TEST_F(FindRedactTest, AScanThroughTextHelpersAnswersWhatTheEngineAloneAnswers) {
  const Handle handle = open(scan_pages_pdf(44));
  const std::vector<ScanForRedactionRequest> requests = {
      // Past the limit: counted, not listed.
      {handle,
       {RedactionCategory::Email, RedactionCategory::Term},
       std::vector<std::string>{"secret", " hidden "},
       {},
       true},
      {handle, {RedactionCategory::Email}, std::vector<std::string>{"HIDDEN"}, true, {}},
  };
  const auto scan = [&](const ScanForRedactionRequest& request) {
    auto answer = scan_for_redaction_impl(*engine, request);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error().message());
    return answer ? velmora_json::dump(velmora_json::to_json(*answer)) : std::string();
  };
  std::vector<std::string> helped;
  for (const ScanForRedactionRequest& request : requests) helped.push_back(scan(request));

  auto first = scan_for_redaction_impl(*engine, requests[0]);
  ASSERT_OK(first);
  EXPECT_TRUE(first->truncated);
  EXPECT_EQ(first->candidates.size(), 2000u);
  // 40 pages with text: 48 terms, 12 addresses and one hidden term each.
  EXPECT_EQ(first->remaining, 40u * 61 - 2000);
  // Page 39 comes past the limit, where empty pages are no longer listed.
  EXPECT_EQ(first->pages_without_text, (std::vector<std::uint32_t>{9, 19, 29}));
  auto second = scan_for_redaction_impl(*engine, requests[1]);
  ASSERT_OK(second);
  EXPECT_FALSE(second->truncated);
  // Match case: "HIDDEN" is nowhere.
  EXPECT_EQ(second->candidates.size(), 40u * 12);
  auto third = scan_for_redaction_impl(
      *engine, {handle, {RedactionCategory::Email}, std::vector<std::string>{"hidden"}, {}, true});
  ASSERT_OK(third);
  const auto hidden = std::ranges::count_if(third->candidates, [](const RedactionCandidateDto& c) {
    return c.context_match == "hidden" && !c.quads.empty() && c.quads[0][1] < 0;
  });
  EXPECT_EQ(hidden, 40);

  {
    const velmora_testing::TextHelperProgram none("/nonexistent/velmora-text-worker");
    for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(scan(requests[i]), helped[i]) << i;
  }
  for (const char* mode : {"exit", "crash", "garbage", "wrong-page", "bad-match", "bad-finder",
                           "finders-mismatch", "truncated", "early-end"}) {
    const velmora_testing::TextHelperProgram broken(VELMORA_BROKEN_TEXT_WORKER, mode);
    for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(scan(requests[i]), helped[i]) << mode << i;
  }
}

}  // namespace
