// The page edits over a selection (one commit for the whole selection) and
// the files made from pages: extract, merge and split.

#include <velmora_metadata/properties.hpp>

#include "fixture.hpp"

using namespace session_test;
using namespace velmora_session;
using velmora_testing::PageSpec;

namespace {

// Each test opens its own generated document through open_pages and tells pages apart by width, so
// a list of sizes shows order, copies and losses at once.
class PagesTest : public SessionFixture {
 protected:
  // Pages told apart by their sizes: page i is (100 + i) by 200 points.
  Handle open_pages(int n) {
    // The document has no password, and a failed open is reported but still returns the handle of
    // an empty info, so the test goes on to its own assertions.
    std::vector<PageSpec> specs;
    for (int i = 0; i < n; ++i) specs.push_back(PageSpec{100.0 + i, 200.0, "", ""});
    original = velmora_testing::make_simple_pdf(specs);
    auto opened = open_document_with_password_impl(*state, user_file("pages.pdf", original), std::nullopt);
    EXPECT_TRUE(opened) << opened.error().message();
    return opened.value_or(OpenedDocumentInfo{}).handle;
  }

  static std::vector<Size> sizes(const OpenedDocumentInfo& info) {
    std::vector<Size> out;
    for (const auto& s : info.page_sizes) out.emplace_back(s.width, s.height);
    return out;
  }

  // The bytes as opened. Tests compare working_bytes with them to show that a refused or read-only
  // call wrote nothing.
  std::string original;
};

}  // namespace

TEST_F(PagesTest, RotateTakesEachListedPageOnceInOneStep) {
  Handle h = open_pages(3);
  // Page 2 is listed twice but turned once: 102 by 200 becomes 200 by 102, while two turns would
  // give 102 by 200 again.
  auto rotated = pages::rotate_pages_impl(*state, h, {2, 0, 2}, 90);
  ASSERT_OK(rotated);
  EXPECT_EQ(sizes(*rotated), (std::vector<Size>{{200, 100}, {101, 200}, {200, 102}}));
  // A single undo uses up the history, which shows that both pages were turned in one commit.
  auto undone = undo_impl(*state, rotated->handle);
  ASSERT_OK(undone);
  EXPECT_FALSE(undone->can_undo);
}

TEST_F(PagesTest, DeleteKeepsAtLeastOnePage) {
  Handle h = open_pages(3);
  // Four entries name only three different pages, which is still the whole document, so the check
  // has to count distinct pages.
  EXPECT_EQ(pages::delete_pages_impl(*state, h, {0, 1, 2, 1}).error(),
            SessionError::doc("a document has to keep at least one page"));
  EXPECT_EQ(working_bytes(h), original);
  // The refusal left h valid, so it is used again. Indices mean the pages before the edit: without
  // 2 and 0, the page 101 wide remains.
  auto deleted = pages::delete_pages_impl(*state, h, {2, 0});
  ASSERT_OK(deleted);
  EXPECT_EQ(sizes(*deleted), (std::vector<Size>{{101, 200}}));
}

TEST_F(PagesTest, DuplicatePutsEachCopyAfterItsPage) {
  Handle h = open_pages(2);
  // Both indices mean the pages before any copy is put in. Read one after the other, index 1 would
  // hit the new copy of page 0 and give widths 100, 100, 100, 101.
  auto duplicated = pages::duplicate_pages_impl(*state, h, {0, 1});
  ASSERT_OK(duplicated);
  EXPECT_EQ(sizes(*duplicated), (std::vector<Size>{{100, 200}, {100, 200}, {101, 200}, {101, 200}}));
}

TEST_F(PagesTest, CropChangesTheVisiblePage) {
  Handle h = open_pages(2);
  // The rectangle is given by two corners, not a size: 60 - 10 by 120 - 20 leaves 50 by 100.
  auto cropped = pages::crop_pages_impl(*state, h, {1}, {10, 20, 60, 120});
  ASSERT_OK(cropped);
  EXPECT_EQ(sizes(*cropped), (std::vector<Size>{{100, 200}, {50, 100}}));
  EXPECT_EQ(pages::crop_pages_impl(*state, cropped->handle, {0}, {500, 500, 600, 600}).error(),
            SessionError::doc("the crop rectangle does not overlap the visible page"));
}

TEST_F(PagesTest, ErrorsBeforeAndInsideTheEdit) {
  Handle h = open_pages(2);
  EXPECT_EQ(pages::distinct({}).error(), SessionError::doc("no pages selected"));
  // The result is sorted as well as freed of repeats, so the order of a selection is lost here.
  EXPECT_EQ(pages::distinct({3, 1, 3, 0}).value(), (std::vector<std::uint32_t>{0, 1, 3}));
  EXPECT_EQ(pages::rotate_pages_impl(*state, h, {}, 90).error(), SessionError::doc("no pages selected"));
  // Index 0 is valid and 5 is not. The selection is refused as a whole, so page 0 is not turned
  // either.
  EXPECT_EQ(pages::rotate_pages_impl(*state, h, {0, 5}, 90).error(),
            SessionError::doc("page index 5 out of range (document has 2 pages)"));
  EXPECT_EQ(working_bytes(h), original);
  EXPECT_FALSE(info(h).can_undo);
}

TEST_F(PagesTest, ExtractAndMergeLeaveTheOpenDocumentAsItIs) {
  Handle h = open_pages(3);
  auto rotated = pages::rotate_pages_impl(*state, h, {0}, 90);
  ASSERT_OK(rotated);
  const std::string edited = working_bytes(rotated->handle);

  const fs::path out = user_files / "extract.pdf";
  // Extraction keeps the order given, page 2 before page 0, and takes the unsaved state: page 0
  // arrives turned, as 200 by 100.
  auto extracted = pages::extract_pages_impl(*state, {rotated->handle, {2, 0}, out.string()});
  ASSERT_OK(extracted);
  EXPECT_EQ(sizes(*extracted), (std::vector<Size>{{102, 200}, {200, 100}}));
  EXPECT_FALSE(extracted->is_dirty);
  EXPECT_FALSE(extracted->can_undo);
  EXPECT_EQ(file_page_sizes(out), sizes(*extracted));

  const fs::path merged_path = user_files / "merged.pdf";
  // The open document's three pages come first, with the unsaved turn, then the two of the
  // extracted file.
  auto merged = pages::merge_documents_impl(*state, {rotated->handle, {out.string()}, merged_path.string()});
  ASSERT_OK(merged);
  EXPECT_EQ(sizes(*merged), (std::vector<Size>{{200, 100}, {101, 200}, {102, 200}, {102, 200}, {200, 100}}));

  // The source keeps its handle, its unsaved edit and its history.
  EXPECT_EQ(working_bytes(rotated->handle), edited);
  EXPECT_TRUE(info(rotated->handle).can_undo);
  EXPECT_TRUE(info(rotated->handle).is_dirty);
}

TEST_F(PagesTest, SplitPartsAreTitledAndTheDocumentUnchanged) {
  Handle h = open_pages(3);
  // The cut at 2 falls after two of the three pages, so the second part holds one.
  auto parts = pages::split_document_bytes(*state, h, pages::AtPages{{2}});
  ASSERT_OK(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].file_name, "pages (part 1).pdf");
  EXPECT_EQ((*parts)[1].file_name, "pages (part 2).pdf");
  auto second = velmora_doc::Document::from_bytes((*parts)[1].bytes);
  ASSERT_OK(second);
  EXPECT_EQ(second->page_count().value(), 1u);
  EXPECT_EQ(velmora_metadata::read(*second).title, "pages (part 2)");
  EXPECT_EQ(working_bytes(h), original);
  EXPECT_FALSE(info(h).can_undo);
  EXPECT_EQ(pages::split_document_bytes(*state, h, pages::EveryN{0}).error(),
            SessionError::doc("a part needs at least one page"));
}
