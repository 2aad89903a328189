// Text edits on files of real producers and on the hand-written rows of
// tests/corpus that once showed wrong: each edited through the commands and
// read back from the working copy by PDFium (its characters, and its render
// at the run's place) and by poppler, with the rest of the page where it was.

#include <fmt/format.h>
#include <velmora_session/numbering.hpp>
#include <velmora_session/pages.hpp>
#include <velmora_session/textedit.hpp>
#include <velmora_textedit/error.hpp>

#include "fixture.hpp"

using namespace session_test;
using namespace velmora_session;
using namespace velmora_session::textedit;

namespace {

class TextEditRowsTest : public SessionFixture {
 protected:
  Handle open_corpus(const std::string& name) {
    const std::string bytes =
        velmora_testing::read_file(velmora_testing::source_dir() / "tests/corpus" / name);
    auto opened = open_document_with_password_impl(*state, user_file(name, bytes), std::nullopt);
    EXPECT_TRUE(opened) << opened.error().message();
    return opened.value_or(OpenedDocumentInfo{}).handle;
  }

  std::vector<velmora_engine::StyledChar> chars_of(Handle h, std::uint32_t page = 0) {
    auto content = engine->page_content(h, page);
    EXPECT_TRUE(content) << content.error().message();
    std::vector<velmora_engine::StyledChar> out;
    for (const auto& c : content.value_or(velmora_engine::PageContent{}).chars)
      if (!c.generated && c.ch != U' ') out.push_back(c);
    return out;
  }

  // The characters PDFium draws for `text` (no spaces), in order; empty when it does not show it.
  std::vector<velmora_engine::StyledChar> drawn_text(Handle h, std::u32string_view text) {
    const auto chars = chars_of(h);
    std::u32string all;
    for (const auto& c : chars) all.push_back(c.ch);
    const std::size_t at = all.find(text);
    if (at == std::u32string::npos) return {};
    return {chars.begin() + static_cast<std::ptrdiff_t>(at),
            chars.begin() + static_cast<std::ptrdiff_t>(at + text.size())};
  }

  // The share of the pixels of the page box (x0, y0)-(x1, y1), in points,
  // that are not white in PDFium's render of page 1 (612 points drawn 612 pixels wide).
  double ink_share(Handle h, double x0, double y0, double x1, double y1) {
    auto tile = engine->render_page_once(h, 0, 612);
    EXPECT_TRUE(tile);
    if (!tile) return 0;
    std::size_t ink = 0, all = 0;
    for (long y = static_cast<long>(792 - y1); y < static_cast<long>(792 - y0); ++y)
      for (long x = static_cast<long>(x0); x < static_cast<long>(x1); ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * tile->width + static_cast<std::size_t>(x)) * 4;
        ++all;
        if (tile->rgba[at] + tile->rgba[at + 1] + tile->rgba[at + 2] < 600) ++ink;
      }
    return all ? static_cast<double>(ink) / static_cast<double>(all) : 0;
  }

  // Every character of `before` drawn at the same place in `after`, but those `skip` says.
  template <class Skip>
  void expect_in_place(const std::vector<velmora_engine::StyledChar>& before,
                       const std::vector<velmora_engine::StyledChar>& after, Skip skip) {
    for (const auto& c : before) {
      if (skip(c)) continue;
      const bool kept = std::ranges::any_of(after, [&](const auto& a) {
        return a.ch == c.ch && std::abs(a.origin_x - c.origin_x) < 0.5 &&
               std::abs(a.origin_y - c.origin_y) < 0.5;
      });
      EXPECT_TRUE(kept) << "character " << static_cast<std::uint32_t>(c.ch) << " at " << c.origin_x << ", "
                        << c.origin_y;
    }
  }
};

}  // namespace

// Set in clip mode and filled through its letters: the new title is filled the
// same way, and the fill does not turn into a solid rectangle.
TEST_F(TextEditRowsTest, AClipModeTitleStaysAClip) {
  const Handle h = open_corpus("clip-mode-title.pdf");
  const double title_ink = ink_share(h, 60, 670, 460, 740);
  ASSERT_GT(title_ink, 0.05);
  ASSERT_LT(title_ink, 0.6);
  const auto before = chars_of(h);

  auto edited = edit_text_run_impl(*state, {h, 0, 0, "Edited run"});
  ASSERT_OK(edited);
  const Handle e = edited->handle;
  const auto title = drawn_text(e, U"Editedrun");
  ASSERT_EQ(title.size(), 9u) << engine_text(e);
  EXPECT_NEAR(title.front().origin_x, 72, 0.5);
  EXPECT_NEAR(title.front().origin_y, 690, 0.5);
  EXPECT_LT(ink_share(e, 60, 670, 460, 740), 0.6) << "the fill lost its clip";
  EXPECT_GT(ink_share(e, title.front().left, 690, title.back().right, 720), 0.05)
      << "the title is not painted";
  EXPECT_NE(velmora_testing::pdftotext(working_path(e)).find("Edited run"), std::string::npos);
  expect_in_place(before, chars_of(e), [](const auto& c) { return c.origin_y > 680; });
}

// Fonts whose codes would not show the new letters as typed: a Symbol font
// (Greek under Latin codes) and a non-embedded bold Arial whose Widths give 0
// to the codes its text does not use. The new text is set in the standard
// face, reads back in both readers and advances letter by letter.
TEST_F(TextEditRowsTest, FontsThatWouldDrawOtherGlyphsGiveTheStandardFace) {
  for (const char* name : {"font-symbol.pdf", "font-zero-widths.pdf"}) {
    SCOPED_TRACE(name);
    const Handle h = open_corpus(name);
    const auto before = chars_of(h);
    auto edited = edit_text_run_impl(*state, {h, 0, 0, "Edited run"});
    ASSERT_OK(edited);
    const Handle e = edited->handle;
    const auto text = drawn_text(e, U"Editedrun");
    ASSERT_EQ(text.size(), 9u) << engine_text(e);
    EXPECT_NEAR(text.front().origin_x, 72, 0.5);
    for (std::size_t i = 1; i < text.size(); ++i)
      EXPECT_GT(text[i].origin_x, text[i - 1].origin_x + 1) << "letter " << i << " set over the one before";
    EXPECT_NE(velmora_testing::pdftotext(working_path(e)).find("Edited run"), std::string::npos);
    expect_in_place(before, chars_of(e), [](const auto& c) { return c.origin_y > 690; });
  }
}

// LibreOffice places the link after the first word on its own: a longer word
// would be drawn over it, so it is refused as too long for its line and the
// file stays as it was; a word that fits leaves the link where it was.
TEST_F(TextEditRowsTest, ANewWordNeverCoversTheLinkAfterIt) {
  const Handle h = open_corpus("libreoffice-link-line.pdf");
  auto runs = list_text_runs_impl(*state, h, 0);
  ASSERT_OK(runs);
  ASSERT_FALSE(runs->empty());
  ASSERT_EQ((*runs)[0].text.substr(0, 3), "See");
  const std::string file = working_bytes(h);
  const auto before = chars_of(h);
  const auto link = drawn_text(h, U"example.org");
  ASSERT_FALSE(link.empty()) << engine_text(h);
  const double link_x = link.front().origin_x;

  auto refused = edit_text_run_impl(*state, {h, 0, 0, "Edited run"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SessionError::doc(velmora_textedit::TextEditError::too_long().message()));
  EXPECT_EQ(working_bytes(h), file);

  auto edited = edit_text_run_impl(*state, {h, 0, 0, "Saw"});
  ASSERT_OK(edited);
  const Handle e = edited->handle;
  EXPECT_EQ(drawn_text(e, U"Saw").size(), 3u) << engine_text(e);
  const double first_line = (*runs)[0].baseline;
  expect_in_place(before, chars_of(e), [&](const auto& c) {
    return std::abs(c.origin_y - first_line) < 1 && c.origin_x < link_x - 1;
  });
  EXPECT_NE(velmora_testing::pdftotext(working_path(e)).find("example.org"), std::string::npos);
}

// The tree lists its first page twice: the window shows it twice, and page
// numbers put one number on it, not two over each other.
TEST_F(TextEditRowsTest, APageListedTwiceGetsOnePageNumber) {
  const Handle h = open_corpus("page-tree-page-listed-twice.pdf");
  EXPECT_EQ(info(h).page_count, 3u);
  auto numbered = numbering::number_pages_impl(*state, {.handle = h, .prefix = "Page "});
  ASSERT_OK(numbered);
  const std::string first = engine_text(numbered->handle, 0);
  EXPECT_EQ(count_of(first, "Page "), 1u) << first;
  EXPECT_NE(first.find("Page 1"), std::string::npos) << first;
  const std::string last = engine_text(numbered->handle, 2);
  EXPECT_NE(last.find("Page 2"), std::string::npos) << last;
}

// Trees whose nodes say another Type than PDFium reads them as (it reads a
// node by its Kids): the window's pages are the pages every command finds.
TEST_F(TextEditRowsTest, TheWindowAndTheCommandsReadOnePageTree) {
  const char* kPage = "/MediaBox [0 0 300 300] /Contents 4 0 R";
  for (const std::string& page :
       {fmt::format("<< /Type /Pages {} >>", kPage), fmt::format("<< /Type /Pagex {} >>", kPage),
        fmt::format("<< /Type 7 {} >>", kPage)}) {
    SCOPED_TRACE(page);
    velmora_testing::PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Page /Kids [3 0 R] /Count 1 >>");
    b.add(page);
    b.add_stream("", "0 0 1 rg 10 10 100 100 re f");
    b.set_root(1);
    auto opened = open_document_with_password_impl(*state, user_file("typed.pdf", b.build()), std::nullopt);
    ASSERT_OK(opened);
    ASSERT_GT(opened->page_count, 0u);
    Handle h = opened->handle;
    for (std::uint32_t p = 0; p < opened->page_count; ++p) {
      auto turned = pages::rotate_pages_impl(*state, h, {p}, 90);
      ASSERT_OK(turned);
      h = turned->handle;
    }
    EXPECT_EQ(info(h).page_count, opened->page_count);
    close_document_impl(*state, h);
  }
}
