// Text runs and placed images of an open document: the listings as records,
// and each edit as one commit whose file PDFium, poppler and qpdf read back,
// undone byte for byte.

#include <velmora_session/textedit.hpp>
#include <velmora_textedit/error.hpp>

#include "fixture.hpp"

using namespace session_test;
using namespace velmora_session;
using namespace velmora_session::textedit;

namespace {

// The fill colour is set outside q/Q, so it still holds for the second text run. The cm sits
// inside q/Q, so it scales and places the picture without moving the text after it. Expected
// rectangles in the tests below are worked out from these numbers, so a change here changes them
// too.
constexpr std::string_view kContent =
    "0 0 1 rg BT /F1 24 Tf 72 700 Td (Hello World) Tj ET q 200 0 0 100 50 400 cm /Im0 Do Q "
    "BT /F9 10 Tf 72 300 Td (Unknown font) Tj ET";

class TextEditTest : public SessionFixture {
 protected:
  // Returns a value, so it can't use the ASSERT macros, which need a void function. A failed open
  // is recorded by EXPECT_TRUE and the test carries on with the handle of a default
  // OpenedDocumentInfo.
  Handle open_fixture() {
    original = velmora_testing::make_image_pdf(kContent);
    auto opened = open_document_with_password_impl(*state, user_file("text.pdf", original), std::nullopt);
    EXPECT_TRUE(opened) << opened.error().message();
    return opened.value_or(OpenedDocumentInfo{}).handle;
  }

  std::string original;
};

}  // namespace

TEST_F(TextEditTest, RunsAreListedAsRecords) {
  Handle h = open_fixture();
  auto runs = list_text_runs_impl(*state, h, 0);
  ASSERT_OK(runs);
  ASSERT_EQ(runs->size(), 2u);
  // Comparing the dumped JSON pins field names and order as well as values. The right edge is the
  // Helvetica advance widths of "Hello World", 5167 thousandths of an em: 5.167 * 24 = 124.008,
  // and 72 + 124.008 = 196.008. The top is the baseline plus the font size, 700 + 24.
  EXPECT_EQ(velmora_json::dump(velmora_json::to_json((*runs)[0])),
            R"({"index":0,"text":"Hello World","rect":[72.0,700.0,196.008,724.0],"fontSize":24.0,)"
            R"("isEditable":true,"fontFamily":"Helvetica","bold":false,"italic":false,"serif":false,)"
            R"("monospace":false,"color":[0.0,0.0,1.0],"baseline":700.0,"drawnSize":24.0})");
  // A font the page lacks: no family, no style, and the fill colour carries over.
  EXPECT_EQ((*runs)[1].index, 1u);
  EXPECT_EQ((*runs)[1].font_family, "");
  EXPECT_FALSE((*runs)[1].bold || (*runs)[1].italic || (*runs)[1].serif || (*runs)[1].monospace);

  auto images = list_image_placements_impl(*state, h, 0);
  ASSERT_OK(images);
  ASSERT_EQ(images->size(), 1u);
  // The cm matrix maps the unit square to the page: x runs from 50 to 50 + 200, y from 400 to 400
  // + 100.
  EXPECT_EQ(velmora_json::dump(velmora_json::to_json((*images)[0])),
            R"({"index":0,"rect":[50.0,400.0,250.0,500.0]})");

  // Page indexes count from 0, so the one page is index 0. The message repeats the index as it was
  // passed.
  EXPECT_EQ(list_text_runs_impl(*state, h, 3).error(),
            SessionError::doc("page index 3 out of range (document has 1 pages)"));
  EXPECT_EQ(list_image_placements_impl(*state, h, 3).error(),
            SessionError::doc("page index 3 out of range (document has 1 pages)"));
  EXPECT_EQ(list_text_runs_impl(*state, h + 1000, 0).error(), SessionError::unknown_handle(h + 1000));
}

TEST_F(TextEditTest, EditedTextIsWhatReadersSeeAndUndoRestoresTheFile) {
  Handle h = open_fixture();
  const std::string before = working_bytes(h);
  // Shows that the engine reads the old text first; otherwise its absence after the edit would
  // prove nothing.
  ASSERT_NE(engine_text(h).find("Hello World"), std::string::npos);

  auto edited = edit_text_run_impl(*state, {h, 0, 0, "Goodbye Moon"});
  ASSERT_OK(edited);
  // A commit answers with a new handle, and the steps after it must go on from that one, not from
  // h.
  EXPECT_NE(edited->handle, h);
  EXPECT_TRUE(edited->can_undo);
  const std::string pdfium = engine_text(edited->handle);
  EXPECT_NE(pdfium.find("Goodbye Moon"), std::string::npos) << pdfium;
  // Looks for "Hello" alone, so that a partly replaced run is caught too.
  EXPECT_EQ(pdfium.find("Hello"), std::string::npos) << pdfium;
  const fs::path file = working_path(edited->handle);
  EXPECT_EQ(velmora_testing::qpdf_check(file), "");
  const std::string poppler = velmora_testing::pdftotext(file);
  EXPECT_NE(poppler.find("Goodbye Moon"), std::string::npos) << poppler;
  EXPECT_EQ(poppler.find("Hello"), std::string::npos) << poppler;
  // The earlier bytes must stay as an unchanged prefix, with the edit appended after them.
  EXPECT_TRUE(working_bytes(edited->handle).starts_with(before)) << "an incremental update";

  auto undone = undo_impl(*state, edited->handle);
  ASSERT_OK(undone);
  EXPECT_EQ(working_bytes(undone->handle), before);
  EXPECT_NE(engine_text(undone->handle).find("Hello World"), std::string::npos);
}

TEST_F(TextEditTest, MovesShiftTheRunAndThePicture) {
  Handle h = open_fixture();
  // The last two numbers are the shift in page units, y upwards: left 72 + 10 = 82, bottom 700 -
  // 20 = 680, right 196.008 + 10 = 206.008, top 724 - 20 = 704.
  auto moved = move_text_run_impl(*state, {h, 0, 0, 10, -20});
  ASSERT_OK(moved);
  auto runs = list_text_runs_impl(*state, moved->handle, 0);
  ASSERT_OK(runs);
  // Found by its text, so the test doesn't depend on the run keeping index 0 after the move.
  auto hello = std::ranges::find(*runs, std::string("Hello World"), &TextRunDto::text);
  ASSERT_NE(hello, runs->end());
  EXPECT_EQ(hello->rect, (std::array<float, 4>{82, 680, 206.008f, 704}));
  EXPECT_NE(engine_text(moved->handle).find("Hello World"), std::string::npos);

  // Works on the handle the text move returned, so both changes end up in one file. The picture
  // goes from 50..250 by 400..500 to 0..200 by 500..600.
  auto image = move_image_impl(*state, {moved->handle, 0, 0, -50, 100});
  ASSERT_OK(image);
  auto placements = list_image_placements_impl(*state, image->handle, 0);
  ASSERT_OK(placements);
  ASSERT_EQ(placements->size(), 1u);
  EXPECT_EQ((*placements)[0].rect, (std::array<float, 4>{0, 500, 200, 600}));
  EXPECT_EQ(velmora_testing::qpdf_check(working_path(image->handle)), "");
  EXPECT_NE(velmora_testing::run_program({"pdfimages", "-list", working_path(image->handle).string()})
                .out.find("image"),
            std::string::npos);
}

TEST_F(TextEditTest, RefusedEditsLeaveTheDocumentAsItWas) {
  Handle h = open_fixture();
  const std::string before = working_bytes(h);
  struct Case {
    SessionResult<OpenedDocumentInfo> answer;
    SessionError error;
  };
  // The calls run in order while the array is being built, all before the loop checks an answer.
  // Indexes 2 of 2 runs and 1 of 1 images are the first ones past the end, which an off-by-one
  // check would let through.
  const Case cases[] = {
      {edit_text_run_impl(*state, {h, 0, 5, "x"}),
       SessionError::doc("run index 5 out of range (2 runs on this page)")},
      {move_text_run_impl(*state, {h, 0, 2, 1, 1}),
       SessionError::doc("run index 2 out of range (2 runs on this page)")},
      {move_image_impl(*state, {h, 0, 1, 1, 1}),
       SessionError::doc("placement index 1 out of range (1 images on this page)")},
      {edit_text_run_impl(*state, {h, 4, 0, "x"}),
       SessionError::doc("page index 4 out of range (document has 1 pages)")},
      {edit_text_run_impl(*state, {h, 0, 0, "\xE4\xB8\xAD"}),
       SessionError::doc(
           "the standard PDF fonts have no character for: \xE4\xB8\xAD (without an embedded font, text is "
           "limited to the Western European characters of WinAnsiEncoding)")},
      {edit_text_run_impl(*state, {h + 1000, 0, 0, "x"}), SessionError::unknown_handle(h + 1000)},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.answer);
    EXPECT_EQ(c.answer.error(), c.error);
  }
  // Checked once after all the refusals: none of them may have written to the working file or left
  // an undo step.
  EXPECT_EQ(working_bytes(h), before);
  EXPECT_FALSE(info(h).can_undo);
  // The handle stays good after a refusal.
  EXPECT_OK(edit_text_run_impl(*state, {h, 0, 0, "Fine"}));
}

namespace {

// One page whose content uses /F1 (Helvetica) and /F2 as given.
std::string two_font_pdf(std::string_view f2, std::string_view content) {
  // Objects are numbered in the order they are added, and the references are written out by hand:
  // catalog 1, page tree 2, page 3, F1 4, F2 5, content 6. Adding one in between would break the
  // references.
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> "
      "/Contents 6 0 R >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.add(std::string(f2));
  b.add_stream("", content);
  b.set_root(1);
  return b.build();
}

// PDFium's origin of the first character `c` on page 0.
std::optional<float> origin_of(const velmora_engine::Engine& engine, Handle h, char32_t c) {
  auto content = engine.page_content(h, 0);
  // An unreadable page and a missing character both give nullopt, so callers assert that there is
  // a value before using it.
  if (!content) return std::nullopt;
  for (const auto& ch : content->chars)
    if (ch.ch == c) return ch.origin_x;
  return std::nullopt;
}

}  // namespace

TEST_F(TextEditTest, AnEditPdfiumDoesNotReadBackInTheRunsFontIsSetInTheStandardFace) {
  // The encoding's Differences give code 65 the glyph B, which the run's own
  // encoding does not know: an A typed there would draw and read as B, so the
  // text is set in Helvetica instead. The second page ends the run's line with
  // a hyphen that PDFium reads as the end of a word broken across the line,
  // not as "-".
  for (const auto& [content, run, typed, kept] :
       {std::tuple{"BT /F2 24 Tf 72 700 Td (xyz) Tj ET", "xyz", "Axe", "xyzzy"},
        std::tuple{"BT /F2 24 Tf 72 700 Td (xyz-) Tj ET BT /F1 24 Tf 72 674 Td (word) Tj ET", "xyz-", "Axe-",
                   "xyzzy-"}}) {
    SCOPED_TRACE(run);
    const std::string pdf = two_font_pdf(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /B] >> >>",
        content);
    auto opened = open_document_with_password_impl(*state, user_file("differences.pdf", pdf), std::nullopt);
    ASSERT_OK(opened);
    const Handle h = opened->handle;
    ASSERT_NE(engine_text(h).find("xyz"), std::string::npos);

    auto edited = edit_text_run_impl(*state, {h, 0, 0, typed});
    ASSERT_OK(edited);
    // Searches without the hyphen, since PDFium may not report it as "-" at the end of the line in
    // the second case.
    EXPECT_NE(engine_text(edited->handle).find("Axe"), std::string::npos) << engine_text(edited->handle);
    EXPECT_NE(velmora_testing::pdftotext(working_path(edited->handle)).find("Axe"), std::string::npos);
    // Letters the encoding keeps stay in the run's font.
    auto undone = undo_impl(*state, edited->handle);
    ASSERT_OK(undone);
    // Starts from the undone document, so run 0 is the original run again and not the one already
    // set in Helvetica.
    auto own = edit_text_run_impl(*state, {undone->handle, 0, 0, kept});
    ASSERT_OK(own);
    EXPECT_NE(engine_text(own->handle).find("xyzzy"), std::string::npos);
    // Both passes use the same file name, so the first document is closed before the second is
    // made.
    close_document_impl(*state, own->handle);
  }
}

TEST_F(TextEditTest, TheRestOfTheLineStaysWhereItWasAfterARunInAFontWithoutWidths) {
  // F2 gives no widths: only PDFium knows how far "Hello" took the pen.
  const std::string pdf = two_font_pdf("<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>",
                                       "BT /F2 12 Tf 72 700 Td (Hello) Tj /F1 12 Tf ( world) Tj ET");
  auto opened = open_document_with_password_impl(*state, user_file("no-widths.pdf", pdf), std::nullopt);
  ASSERT_OK(opened);
  const Handle h = opened->handle;
  auto runs = list_text_runs_impl(*state, h, 0);
  ASSERT_OK(runs);
  // The font change splits the line into two runs, so "Hello" can be edited without touching "
  // world".
  ASSERT_EQ(runs->size(), 2u);
  ASSERT_EQ((*runs)[0].text, "Hello");
  const auto w_before = origin_of(*engine, h, U'w');
  ASSERT_TRUE(w_before);
  // Makes sure PDFium gives "Hello" a real width. With none, w would start near 72 + 0.278 * 12 =
  // 75.3, just past the space, and the comparisons below would show little.
  ASSERT_GT(*w_before, 90);

  auto edited = edit_text_run_impl(*state, {h, 0, 0, "Hi"});
  ASSERT_OK(edited);
  const auto w_after = origin_of(*engine, edited->handle, U'w');
  ASSERT_TRUE(w_after);
  // "Hi" is narrower than "Hello", by about 16 points at size 12 in Helvetica's widths, so without
  // a correction " world" would slide left far beyond the 0.5 allowed.
  EXPECT_NEAR(*w_after, *w_before, 0.5);
  EXPECT_NE(engine_text(edited->handle).find("Hi"), std::string::npos);

  // Moving the run away leaves the rest of the line in place too.
  auto undone = undo_impl(*state, edited->handle);
  ASSERT_OK(undone);
  // The shift is purely vertical, so any sideways change in w comes from the gap the run leaves in
  // its line.
  auto moved = move_text_run_impl(*state, {undone->handle, 0, 0, 0, -100});
  ASSERT_OK(moved);
  const auto w_moved = origin_of(*engine, moved->handle, U'w');
  ASSERT_TRUE(w_moved);
  EXPECT_NEAR(*w_moved, *w_before, 0.5);
}

TEST_F(TextEditTest, AnEditThatWouldMoveTextOutsideItsRunIsRefused) {
  // F2 gives no widths, and its ToUnicode turns H into "HH": PDFium shows one
  // character more than the run has codes, so where the run's operator took
  // the pen cannot be told, and taking it out would pull " world" along.
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> "
      "/Contents 6 0 R >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // Object 7 is the second stream added below, so the content stream must be added before it, as
  // object 6.
  b.add("<< /Type /Font /Subtype /TrueType /BaseFont /Arial /ToUnicode 7 0 R >>");
  b.add_stream("", "BT /F2 12 Tf 72 700 Td (Hello) Tj /F1 12 Tf ( world) Tj ET");
  // The two ranges map codes 20 to 47 and 49 to 7E to themselves and leave out 48, which the
  // bfchar line maps to two characters. The five codes of "Hello" thus read as six characters,
  // "HHello".
  b.add_stream("",
               "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
               "1 beginbfchar <48> <00480048> endbfchar\n"
               "2 beginbfrange <20> <47> <0020> <49> <7E> <0049> endbfrange\n"
               "endcmap CMapName currentdict /CMap defineresource pop end end\n");
  b.set_root(1);
  auto opened =
      open_document_with_password_impl(*state, user_file("broken-to-unicode.pdf", b.build()), std::nullopt);
  ASSERT_OK(opened);
  const Handle h = opened->handle;
  ASSERT_NE(engine_text(h).find("world"), std::string::npos) << engine_text(h);
  const std::string before = working_bytes(h);

  auto refused = edit_text_run_impl(*state, {h, 0, 0, "Hi"});
  ASSERT_FALSE(refused);
  // The expected text is taken from the text edit library's own error, so the test also holds the
  // session to passing that message on unchanged.
  EXPECT_EQ(refused.error(), SessionError::doc(velmora_textedit::TextEditError::run_moved().message()));
  EXPECT_EQ(working_bytes(h), before);
  EXPECT_FALSE(info(h).can_undo);
}
