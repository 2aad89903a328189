// Files of other producers (tests/corpus, and $VELMORA_CORPUS when set):
// every page whose content decodes lists its runs and paragraphs, and editing
// the first editable run or the first paragraph of each page gives a file
// that qpdf accepts and in which poppler finds every new text.

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pdfobj/content.hpp>
#include <velmora_testing/testing.hpp>
#include <velmora_textedit/edit.hpp>
#include <velmora_textedit/paragraph.hpp>
#include <velmora_textedit/runs.hpp>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus_files() {
  std::vector<fs::path> folders = {velmora_testing::source_dir() / "tests" / "corpus"};
  if (const char* extra = std::getenv("VELMORA_CORPUS")) folders.emplace_back(extra);
  std::vector<fs::path> files;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
      if (entry.is_regular_file() && entry.path().extension() == ".pdf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(TextEditCorpus, ListAndEditTheFirstRunOfEveryPage) {
  if (!velmora_testing::have_program("qpdf") || !velmora_testing::have_program("pdftotext"))
    GTEST_SKIP() << "qpdf and pdftotext are needed";
  velmora_testing::TempDir scratch;
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty());
  std::size_t edited_files = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string input = velmora_testing::read_file(file);
    auto doc = velmora_doc::Document::from_bytes(input);
    if (!doc) continue;  // encrypted with a password, or not a PDF the model reads
    const std::uint32_t pages = doc->page_count().value_or(0);
    std::vector<std::string> markers;
    for (std::uint32_t page = 0; page < pages; ++page) {
      auto content = doc->page_content_bytes(page);
      ASSERT_TRUE(content) << content.error().message();
      if (!pdfobj::decode_content(*content)) continue;
      auto runs = velmora_textedit::list_text_runs_in_page(*doc, page);
      ASSERT_TRUE(runs) << "page " << page << ": " << runs.error().message();
      auto editable = std::ranges::find_if(*runs, [](const auto& run) { return run.editable; });
      if (editable == runs->end()) continue;
      const std::string marker = fmt::format("VelmoraEdit{}", page + 1);
      auto edited = velmora_textedit::edit_text_run(*doc, *editable, marker);
      // A run whose new text would leave the page is refused, and that is all.
      if (!edited && edited.error().kind == velmora_textedit::TextEditErrorKind::TooLong) continue;
      ASSERT_TRUE(edited) << "page " << page << ": " << edited.error().message();
      markers.push_back(marker);
    }
    if (markers.empty()) continue;
    auto saved = doc->save_incremental();
    if (!saved && doc->edited_graph().encryption()) continue;  // an update cannot extend an encrypted file
    ASSERT_TRUE(saved) << saved.error().message();
    const fs::path out = scratch.path() / file.filename();
    velmora_testing::write_file(out, saved->view());
    if (velmora_testing::qpdf_check(file).empty()) EXPECT_EQ(velmora_testing::qpdf_check(out), "");
    const std::string text = velmora_testing::pdftotext(out);
    for (const std::string& marker : markers) EXPECT_NE(text.find(marker), std::string::npos) << marker;
    ++edited_files;
  }
  EXPECT_GT(edited_files, 0u) << "no file of the corpus was edited";
}

TEST(TextEditCorpus, ListAndRewriteTheFirstParagraphOfEveryPage) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftotext"}));
  velmora_testing::TempDir scratch;
  std::size_t edited_files = 0;
  for (const fs::path& file : corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    auto doc = velmora_doc::Document::from_bytes(velmora_testing::read_file(file));
    if (!doc) continue;
    const std::uint32_t pages = doc->page_count().value_or(0);
    std::vector<std::string> markers;
    for (std::uint32_t page = 0; page < pages; ++page) {
      auto content = doc->page_content_bytes(page);
      ASSERT_TRUE(content) << content.error().message();
      if (!pdfobj::decode_content(*content)) continue;
      auto paragraphs = velmora_textedit::paragraph::list_paragraphs_in_page(*doc, page);
      ASSERT_TRUE(paragraphs) << "page " << page << ": " << paragraphs.error().message();
      if (paragraphs->empty()) continue;
      const std::string marker = fmt::format("Velmora{}", page + 1);
      auto edited = velmora_textedit::paragraph::edit_paragraph(*doc, paragraphs->front(),
                                                                marker + " " + paragraphs->front().text);
      if (!edited && edited.error().kind == velmora_textedit::TextEditErrorKind::NoRoom) continue;
      ASSERT_TRUE(edited) << "page " << page << ": " << edited.error().message();
      markers.push_back(marker);
    }
    if (markers.empty()) continue;
    auto saved = doc->save_incremental();
    if (!saved && doc->edited_graph().encryption()) continue;
    ASSERT_TRUE(saved) << saved.error().message();
    const fs::path out = scratch.path() / file.filename();
    velmora_testing::write_file(out, saved->view());
    if (velmora_testing::qpdf_check(file).empty()) EXPECT_EQ(velmora_testing::qpdf_check(out), "");
    const std::string text = velmora_testing::pdftotext(out);
    for (const std::string& marker : markers) EXPECT_NE(text.find(marker), std::string::npos) << marker;
    ++edited_files;
  }
  EXPECT_GE(edited_files, 3u) << "too few files of the corpus had a paragraph";
}

}  // namespace
