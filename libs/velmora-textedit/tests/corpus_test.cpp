// Files of other producers (tests/corpus, and $VELMORA_CORPUS when set):
// every page whose content decodes lists its runs and paragraphs, and editing
// the first editable run or the first paragraph of each page gives a file
// that qpdf accepts and in which poppler finds every new text.

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <optional>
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

// Saves the edited document as an update into `scratch`; qpdf must accept it
// (when it accepts the original) and poppler find every marker. False when
// nothing was edited or the file is encrypted (an update cannot extend it).
bool saved_and_read_back(velmora_doc::Document& doc, const fs::path& file, const fs::path& scratch,
                         const std::vector<std::string>& markers) {
  if (markers.empty()) return false;
  auto saved = doc.save_incremental();
  if (!saved && doc.edited_graph().encryption()) return false;
  if (!saved) {
    ADD_FAILURE() << saved.error().message();
    return false;
  }
  const fs::path out = scratch / file.filename();
  velmora_testing::write_file(out, saved->view());
  if (velmora_testing::qpdf_check(file).empty()) {
    EXPECT_EQ(velmora_testing::qpdf_check(out), "");
  }
  const std::string text = velmora_testing::pdftotext(out);
  for (const std::string& marker : markers) EXPECT_NE(text.find(marker), std::string::npos) << marker;
  return true;
}

// Runs `edit` (document, page index -> marker written, or none) on every page
// whose content decodes, of every corpus file the model reads, and checks
// each edited file as saved; answers how many files were edited.
template <class Edit>
std::size_t edit_every_page(Edit edit) {
  velmora_testing::TempDir scratch;
  std::size_t edited_files = 0;
  for (const fs::path& file : corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    auto doc = velmora_doc::Document::from_bytes(velmora_testing::read_file(file));
    if (!doc) continue;  // encrypted with a password, or not a PDF the model reads
    std::vector<std::uint32_t> every(doc->page_count().value_or(0));
    std::iota(every.begin(), every.end(), 0u);
    std::vector<std::string> markers;
    // A page the tree lists twice is edited once.
    for (std::uint32_t page : doc->distinct_pages(every)) {
      auto content = doc->page_content_bytes(page);
      if (!content) {
        ADD_FAILURE() << content.error().message();
        continue;
      }
      if (!pdfobj::decode_content(*content)) continue;
      if (std::optional<std::string> marker = edit(*doc, page)) markers.push_back(std::move(*marker));
    }
    if (saved_and_read_back(*doc, file, scratch.path(), markers)) ++edited_files;
  }
  return edited_files;
}

TEST(TextEditCorpus, ListAndEditTheFirstRunOfEveryPage) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftotext"}));
  const std::size_t edited =
      edit_every_page([](velmora_doc::Document& doc, std::uint32_t page) -> std::optional<std::string> {
        auto runs = velmora_textedit::list_text_runs_in_page(doc, page);
        if (!runs) {
          ADD_FAILURE() << "page " << page << ": " << runs.error().message();
          return std::nullopt;
        }
        auto editable = std::ranges::find_if(*runs, [](const auto& run) { return run.editable; });
        if (editable == runs->end()) return std::nullopt;
        std::string marker = fmt::format("VelmoraEdit{}", page + 1);
        auto edited = velmora_textedit::edit_text_run(doc, *editable, marker);
        // A run whose new text would leave the page is refused, and that is all.
        if (!edited && edited.error().kind == velmora_textedit::TextEditErrorKind::TooLong)
          return std::nullopt;
        if (!edited) {
          ADD_FAILURE() << "page " << page << ": " << edited.error().message();
          return std::nullopt;
        }
        return marker;
      });
  EXPECT_GT(edited, 0u) << "no file of the corpus was edited";
}

TEST(TextEditCorpus, ListAndRewriteTheFirstParagraphOfEveryPage) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftotext"}));
  const std::size_t edited =
      edit_every_page([](velmora_doc::Document& doc, std::uint32_t page) -> std::optional<std::string> {
        auto paragraphs = velmora_textedit::paragraph::list_paragraphs_in_page(doc, page);
        if (!paragraphs) {
          ADD_FAILURE() << "page " << page << ": " << paragraphs.error().message();
          return std::nullopt;
        }
        if (paragraphs->empty()) return std::nullopt;
        std::string marker = fmt::format("Velmora{}", page + 1);
        auto edited = velmora_textedit::paragraph::edit_paragraph(doc, paragraphs->front(),
                                                                  marker + " " + paragraphs->front().text);
        // A paragraph grown by the marker may have no room below it.
        if (!edited && edited.error().kind == velmora_textedit::TextEditErrorKind::NoRoom)
          return std::nullopt;
        if (!edited) {
          ADD_FAILURE() << "page " << page << ": " << edited.error().message();
          return std::nullopt;
        }
        return marker;
      });
  EXPECT_GE(edited, 3u) << "too few files of the corpus had a paragraph";
}

}  // namespace
