// Paragraphs of an open document: the listing as records, an edit as one
// commit that PDFium, poppler and qpdf read back, and on files of other
// producers an edit that leaves every other character of the page in place.

#include <cmath>
#include <tuple>

#include <velmora_session/textedit.hpp>
#include <velmora_textedit/error.hpp>

#include "fixture.hpp"

using namespace session_test;
using namespace velmora_session;
using namespace velmora_session::textedit;

namespace {

constexpr std::string_view kContent =
    "BT /F1 12 Tf 14 TL 72 700 Td (The river carries water from the hills down to) Tj "
    "T* (the sea, and this short report tells how its flow) Tj T* (was measured.) Tj ET "
    "BT /F1 12 Tf 72 640 Td (Caption below) Tj ET";

class ParagraphTest : public SessionFixture {
 protected:
  Handle open_file(const fs::path& path) {
    auto opened = open_document_with_password_impl(*state, path, std::nullopt);
    EXPECT_TRUE(opened) << opened.error().message();
    return opened.value_or(OpenedDocumentInfo{}).handle;
  }

  // PDFium's characters of a page with their boxes, spaces and line ends left out.
  std::vector<std::tuple<char32_t, float, float, float, float>> engine_chars(Handle handle,
                                                                             std::uint32_t page) {
    auto chars = engine->page_chars(handle, page);
    auto boxes = engine->page_char_boxes(handle, page);
    EXPECT_TRUE(chars && boxes);
    std::vector<std::tuple<char32_t, float, float, float, float>> out;
    if (!chars || !boxes) return out;
    for (const auto& box : *boxes) {
      const char32_t c = box.index < chars->size() ? (*chars)[box.index] : U'?';
      if (c == U' ' || c == U'\r' || c == U'\n') continue;
      out.emplace_back(c, box.left, box.top, box.right, box.bottom);
    }
    return out;
  }
};

}  // namespace

TEST_F(ParagraphTest, ParagraphsAreListedAsRecords) {
  Handle h = open_file(user_file("para.pdf", velmora_testing::make_image_pdf(kContent)));
  auto paragraphs = list_paragraphs_impl(*state, h, 0);
  ASSERT_OK(paragraphs);
  ASSERT_EQ(paragraphs->size(), 1u);
  EXPECT_EQ(velmora_json::dump(velmora_json::to_json((*paragraphs)[0])),
            R"({"index":0,"text":"The river carries water from the hills down to the sea, and this short )"
            R"(report tells how its flow was measured.","pieces":[{"text":"The river carries water from the )"
            R"(hills down to ","runIndex":0},{"text":"the sea, and this short report tells how its flow ",)"
            R"("runIndex":1},{"text":"was measured.","runIndex":2}],"runIndices":[0,1,2],)"
            R"("rect":[72.0,669.0,314.772,712.0],"left":72.0,"firstBaseline":700.0,"leading":14.0,)"
            R"("width":242.772,"lineCount":3,"fontSize":12.0})");
  // The run indices are those of the run listing.
  auto runs = list_text_runs_impl(*state, h, 0);
  ASSERT_OK(runs);
  EXPECT_EQ((*runs)[2].text, "was measured.");

  EXPECT_EQ(list_paragraphs_impl(*state, h, 2).error(),
            SessionError::doc("page index 2 out of range (document has 1 pages)"));
  EXPECT_EQ(list_paragraphs_impl(*state, h + 1000, 0).error(), SessionError::unknown_handle(h + 1000));
}

TEST_F(ParagraphTest, AnEditedParagraphIsReadBackInReadingOrderAndUndone) {
  Handle h = open_file(user_file("para.pdf", velmora_testing::make_image_pdf(kContent)));
  const std::string before = working_bytes(h);
  const std::string text =
      "The river carries water from the hills down to the sea, and this short report tells how its flow "
      "was measured every morning at the same place on each of the three rivers.";
  auto edited = edit_paragraph_impl(*state, {h, 0, 0, text});
  ASSERT_OK(edited);
  EXPECT_TRUE(edited->can_undo);
  EXPECT_TRUE(working_bytes(edited->handle).starts_with(before)) << "an incremental update";
  const std::string pdfium = engine_text(edited->handle);
  EXPECT_NE(pdfium.find("was measured every morning at the same\r\nplace on each of the three rivers."),
            std::string::npos)
      << pdfium;
  const fs::path file = working_path(edited->handle);
  EXPECT_EQ(velmora_testing::qpdf_check(file), "");
  const std::string poppler = velmora_testing::run_program({"pdftotext", file.string(), "-"}).out;
  EXPECT_NE(poppler.find(
                "was measured every morning at the same\nplace on each of the three rivers.\nCaption below"),
            std::string::npos)
      << poppler;

  auto undone = undo_impl(*state, edited->handle);
  ASSERT_OK(undone);
  EXPECT_EQ(working_bytes(undone->handle), before);

  // Refusals keep the handle and the file.
  const Handle u = undone->handle;
  EXPECT_EQ(edit_paragraph_impl(*state, {u, 0, 1, "x"}).error(),
            SessionError::doc("paragraph index 1 out of range (1 paragraphs on this page)"));
  EXPECT_EQ(edit_paragraph_impl(*state, {u, 0, 0, "\xE2\x9C\x93"}).error().message(),
            "the standard PDF fonts have no character for: \xE2\x9C\x93 (without an embedded font, text is "
            "limited to the Western European characters of WinAnsiEncoding)");
  EXPECT_EQ(working_bytes(u), before);
}

// Every paragraph of a TeX and an office-suite file, edited one at a time
// (and undone) to its text less the last word: PDFium finds every character
// outside the paragraph where it was.
TEST_F(ParagraphTest, EditsOnFilesOfOtherProducersKeepTheRestOfThePage) {
  std::size_t edited_count = 0;
  for (const char* name : {"tex-type1.pdf", "libreoffice-writer.pdf"}) {
    SCOPED_TRACE(name);
    Handle h = open_file(velmora_testing::source_dir() / "tests" / "corpus" / name);
    const std::uint32_t pages = info(h).page_count;
    for (std::uint32_t page = 0; page < pages; ++page) {
      auto paragraphs = list_paragraphs_impl(*state, h, page);
      ASSERT_OK(paragraphs);
      for (std::size_t k = 0; k < paragraphs->size(); ++k) {
        const ParagraphDto& p = (*paragraphs)[k];
        SCOPED_TRACE(p.text);
        const auto outside = [&](const auto& chars) {
          std::vector<std::tuple<char32_t, float, float, float, float>> kept;
          for (const auto& c : chars) {
            const float x = (std::get<1>(c) + std::get<3>(c)) / 2, y = (std::get<2>(c) + std::get<4>(c)) / 2;
            if (!(x > p.rect[0] - 1 && x < p.rect[2] + 1 && y > p.rect[1] - 1 && y < p.rect[3] + 1))
              kept.push_back(c);
          }
          return kept;
        };
        const auto before = outside(engine_chars(h, page));
        // Without its last word the paragraph never grows.
        const std::string shorter = p.text.substr(0, p.text.rfind(' '));
        auto edited = edit_paragraph_impl(*state, {h, page, k, shorter});
        if (!edited) {
          // Kerned text set again without its kerning can need one more line: a
          // table column with a rule below then has no room, and nothing changes.
          EXPECT_EQ(edited.error(), SessionError::doc(velmora_textedit::TextEditError::no_room().message()));
          EXPECT_FALSE(info(h).can_undo);
          continue;
        }
        EXPECT_EQ(outside(engine_chars(edited->handle, page)), before);
        EXPECT_EQ(velmora_testing::qpdf_check(working_path(edited->handle)), "");
        auto undone = undo_impl(*state, edited->handle);
        ASSERT_OK(undone);
        h = undone->handle;
        ++edited_count;
      }
    }
  }
  EXPECT_GE(edited_count, 12u);
}

TEST_F(ParagraphTest, AnEditPdfiumDoesNotReadBackIsTakenBack) {
  // The font's Differences give code 65 the glyph B, which its own encoding
  // (no base encoding: plain ASCII) does not know: an A would draw as B.
  std::string widths;
  for (int code = 32; code <= 122; ++code) widths += code == 32 ? "278 " : "556 ";
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents "
      "5 0 "
      "R >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 122 /Widths [" + widths +
        "] /Encoding << /Differences [65 /B] >> >>");
  b.add_stream("", std::string(kContent));
  b.set_root(1);
  Handle h = open_file(user_file("differences.pdf", b.build()));
  const std::string before = working_bytes(h);
  auto paragraphs = list_paragraphs_impl(*state, h, 0);
  ASSERT_OK(paragraphs);
  ASSERT_EQ(paragraphs->size(), 1u);

  auto refused = edit_paragraph_impl(*state, {h, 0, 0, "A river carries water to the sea."});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SessionError::doc("this document's embedded font subset has no glyph for: A"));
  EXPECT_EQ(working_bytes(h), before);
  EXPECT_FALSE(info(h).can_undo);
  auto edited = edit_paragraph_impl(*state, {h, 0, 0, "The river carries water to the sea."});
  ASSERT_OK(edited);
  EXPECT_NE(engine_text(edited->handle).find("The river carries water to the sea."), std::string::npos);
}
