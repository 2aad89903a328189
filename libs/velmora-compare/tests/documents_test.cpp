// Text and pixel comparison of real documents: the text layer lists the runs,
// PDFium renders the pages.

#include <gtest/gtest.h>

#include <stdexcept>

#include <velmora_compare/compare.hpp>
#include <velmora_engine/engine_handle.hpp>
#include <velmora_testing/testing.hpp>

namespace velmora_compare {
namespace {

using velmora_testing::PageSpec;

std::string line(double y, std::string_view text) {
  // Td sets the start of the baseline at x 72 and the given y, and Tj shows the string. The text
  // goes in unescaped, so a caller must not pass unbalanced parentheses or a backslash.
  return "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + std::string(text) + ") Tj ET\n";
}

// Every page shows "Page i" and the sentence.
std::string document(int pages, std::string_view sentence = "The quick brown fox", double width = 612) {
  std::vector<PageSpec> specs;
  for (int i = 0; i < pages; ++i) {
    // The page number keeps the first line different from page to page, while the sentence is
    // shared by all pages of one document.
    specs.push_back({width, 792, line(720, "Page " + std::to_string(i + 1)) + line(700, sentence), ""});
  }
  return velmora_testing::make_simple_pdf(specs);
}

velmora_doc::Document load(const std::string& pdf) {
  auto doc = velmora_doc::Document::from_bytes(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
  // Throwing makes the running test fail with the document's own message instead of going on
  // without a document.
  if (!doc) throw std::runtime_error(doc.error().message());
  return std::move(*doc);
}

TEST(CompareText, IdenticalDocumentsHaveNoChanges) {
  // The temporary documents last until the end of this statement; the report holds copies of the
  // texts and can be used after it.
  auto report = compare_text(load(document(3)), load(document(3)));
  ASSERT_TRUE(report) << report.error().message();
  // Agreeing pages leave no entry, yet both page counts are filled in.
  EXPECT_TRUE(report->pages.empty());
  EXPECT_EQ(report->page_count_a, 3u);
  EXPECT_EQ(report->page_count_b, 3u);
}

TEST(CompareText, OneChangedWordIsOneReplacementWithItsBox) {
  const std::string a = document(2), b = document(2, "The quick brown cat");
  auto report = compare_text(load(a), load(b));
  ASSERT_TRUE(report) << report.error().message();
  // The sentence is on both pages, so both appear in the report; the line with the page number
  // agrees and is in neither list.
  ASSERT_EQ(report->pages.size(), 2u);
  const TextPageDiff& page = report->pages[1];
  EXPECT_EQ(page.page_index, 1u);
  EXPECT_EQ(page.removed, std::vector<std::string>{"The quick brown fox"});
  EXPECT_EQ(page.added, std::vector<std::string>{"The quick brown cat"});
  ASSERT_EQ(page.changes.size(), 1u);
  // The box lies where poppler finds the sentence (its words measured from the top).
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "a.pdf", a);
  // The measurement below needs the tool, so without it the test fails here rather than passing
  // unchecked.
  ASSERT_TRUE(velmora_testing::installed({"pdftotext"}));
  auto pages = velmora_testing::pdftotext_words(dir / "a.pdf");
  ASSERT_EQ(pages.size(), 2u);
  const auto& words = pages[1].words;
  // The word fox ends the sentence, so its right edge is the right edge of the whole run.
  auto fox = std::find_if(words.begin(), words.end(), [](const auto& w) { return w.text == "fox"; });
  ASSERT_NE(fox, words.end());
  const auto& box = page.changes[0].removed[0].rect;
  // Both lines start at x 72, so the first word of the page serves as the left edge of the
  // sentence.
  EXPECT_NEAR(box[0], words.front().x_min, 2);
  EXPECT_NEAR(box[2], fox->x_max, 2);
  // Page space counts y upwards and the words are measured downwards, so on a page 792 high the
  // lower edge is 792 - y_max. The two checks ask that the box reach the word's lower and upper
  // edge to within 3 points; a taller box passes too.
  EXPECT_LT(box[1], 792 - fox->y_max + 3);
  EXPECT_GT(box[3], 792 - fox->y_min - 3);
  EXPECT_EQ(page.changes[0].added[0].text, "The quick brown cat");
}

TEST(CompareText, PagesOfOneDocumentOnlyAreAllAdded) {
  auto report = compare_text(load(document(3)), load(document(5)));
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->page_count_a, 3u);
  EXPECT_EQ(report->page_count_b, 5u);
  // The three shared pages agree, which leaves the two that the second document has alone.
  ASSERT_EQ(report->pages.size(), 2u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const TextPageDiff& page = report->pages[i];
    // Page indices start at 0 and the printed numbers at 1, so index 3 shows Page 4.
    EXPECT_EQ(page.page_index, 3 + i);
    // With no runs on the first side there is no agreement to split the insertions, so both lines
    // fall into one change.
    ASSERT_EQ(page.changes.size(), 1u);
    EXPECT_TRUE(page.changes[0].removed.empty());
    EXPECT_EQ(page.added, (std::vector<std::string>{"Page " + std::to_string(4 + i), "The quick brown fox"}));
  }
}

TEST(CompareText, FailuresCarryTheWrappedText) {
  // A page tree without pages.
  velmora_testing::PdfBuilder empty;
  // The catalog refers to its page tree as object 2, so the page tree has to be the second object
  // added.
  empty.set_root(empty.add("<< /Type /Catalog /Pages 2 0 R >>"));
  empty.add("<< /Type /Pages /Kids [] /Count 0 >>");
  auto no_pages = compare_text(load(document(1)), load(empty.build()));
  ASSERT_FALSE(no_pages);
  // The text comes from counting the second document's pages, before a page of either one is read.
  EXPECT_EQ(no_pages.error().message(), "document has no pages");
  // Content the text layer cannot read.
  auto unreadable = compare_text(
      load(document(1)),
      load(velmora_testing::make_simple_pdf({{612, 792, "BT /F1 12 Tf " + std::string(100, '['), ""}})));
  ASSERT_FALSE(unreadable);
  // Searching backwards from position 0 can match at the very start only, so this tests the prefix
  // and leaves the rest of the message open.
  EXPECT_EQ(unreadable.error().message().rfind("failed to decode content stream", 0), 0u)
      << unreadable.error().message();
}

TEST(DiffTilePair, CountsAndBoxesDifferingPixels) {
  auto tile = [](std::uint32_t w, std::uint32_t h) {
    // All bytes are 0xff, so setting one byte to 0 changes just the pixel it belongs to.
    return velmora_engine::RenderedTile{velmora_engine::Bytes(std::size_t{w} * h * 4, 0xff), w, h};
  };
  auto base = tile(4, 3);
  auto changed = base;
  // A byte is found at (y x width + x) x 4 + channel, here (4 + 2) x 4 + 3 = 27 of 48.
  changed.rgba[(1 * 4 + 2) * 4 + 3] = 0;  // alpha of (2, 1)
  changed.rgba[(2 * 4 + 1) * 4 + 0] = 0;  // red of (1, 2)
  struct Case {
    const char* name;
    velmora_engine::RenderedTile a, b;
    PixelPageDiff expected;
  };
  // The two changed pixels span x 1 to 2 and y 1 to 2, hence the box 1, 1, 3, 3. The short buffer
  // holds 2 pixels where 4 x 3 asks for 12, and is answered like a bitmap of another size.
  const std::vector<Case> cases = {
      {"same", base, base, {0, 12, std::nullopt, 7}},
      {"two pixels", base, changed, {2, 12, std::array<std::uint32_t, 4>{1, 1, 3, 3}, 7}},
      {"other width", base, tile(3, 3), {0, 0, std::nullopt, 7}},
      {"other height", base, tile(4, 2), {0, 0, std::nullopt, 7}},
      {"empty", tile(0, 5), tile(0, 5), {0, 0, std::nullopt, 7}},
      {"short buffer",
       base,
       velmora_engine::RenderedTile{velmora_engine::Bytes(8, 0), 4, 3},
       {0, 0, std::nullopt, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index 7 must come back in each case, also where nothing was compared.
    EXPECT_EQ(diff_tile_pair(7, c.a, c.b), c.expected);
  }
}

class ComparePixels : public ::testing::Test {
 protected:
  static const velmora_engine::EngineHandle& engine() {
    // The engine is started on first use and shared by the tests of this fixture. It is
    // deliberately held by a pointer that is not deleted, so no destructor runs for it at exit. If
    // starting it throws, the static stays unset and the next call tries again.
    static const auto* shared = [] {
      auto spawned = velmora_engine::EngineHandle::spawn(velmora_testing::resource_dir());
      if (!spawned) throw std::runtime_error(spawned.error().message());
      return new velmora_engine::EngineHandle(std::move(*spawned));
    }();
    return *shared;
  }
  velmora_engine::DocHandle open(const std::string& pdf) {
    auto handle = engine().open_bytes(velmora_engine::Bytes(pdf.begin(), pdf.end()));
    if (!handle) throw std::runtime_error(handle.error().message());
    // The handle is noted as soon as it is valid, so TearDown closes it even when a later step of
    // the test fails.
    handles_.push_back(*handle);
    return *handle;
  }
  void TearDown() override {
    // The shared engine outlives each test, so documents left open here would pile up in it.
    for (auto h : handles_) engine().close(h);
  }
  std::vector<velmora_engine::DocHandle> handles_;
};

TEST_F(ComparePixels, IdenticalPagesDifferNowhere) {
  auto report = compare_pixels(engine(), open(document(2)), open(document(2)), 200);
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_EQ(report->pages.size(), 2u);
  for (const PixelPageDiff& page : report->pages) {
    EXPECT_EQ(page.differing_pixels, 0u);
    EXPECT_EQ(page.total_pixels, 200u * 259u);  // 792 / 612 x 200, rounded
    EXPECT_FALSE(page.bbox);
  }
}

TEST_F(ComparePixels, ChangedWordIsBoxedAndMissingPagesCountZero) {
  // The second document has two pages more, so pages 0 to 2 are rendered as pairs and pages 3 and
  // 4 are not.
  auto report = compare_pixels(engine(), open(document(3)), open(document(5, "The quick brown cat")), 612);
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_EQ(report->pages.size(), 5u);
  const PixelPageDiff& first = report->pages[0];
  EXPECT_GT(first.differing_pixels, 0u);
  ASSERT_TRUE(first.bbox);
  // At 612 pixels a pixel is a point: "fox" ends the line at about x 185,
  // baseline 92 points below the top.
  EXPECT_GT((*first.bbox)[0], 140u);
  EXPECT_LT((*first.bbox)[2], 200u);
  // The line with the page number has its baseline 792 - 720 = 72 pixels down and is the same in
  // both documents, so the box must begin about there or lower.
  EXPECT_GT((*first.bbox)[1], 70u);
  EXPECT_LT((*first.bbox)[3], 100u);
  for (std::uint32_t p = 3; p < 5; ++p) {
    // No pixel is counted as differing on such a page; zero total pixels is what tells it from an
    // identical one.
    EXPECT_EQ(report->pages[p], (PixelPageDiff{0, 0, std::nullopt, p}));
  }
}

TEST_F(ComparePixels, PagesOfOtherSizesAreNotCompared) {
  // At 300 pixels wide, a page of 612 x 792 is about 388 pixels high and one of 595 x 792 about
  // 399. The heights differ, so the bitmaps are not compared although the text is the same.
  auto report =
      compare_pixels(engine(), open(document(1)), open(document(1, "The quick brown fox", 595)), 300);
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_EQ(report->pages.size(), 1u);
  EXPECT_EQ(report->pages[0], (PixelPageDiff{0, 0, std::nullopt, 0}));
}

TEST_F(ComparePixels, EngineFailureIsWrapped) {
  // The first document is valid, so the failure comes from counting the pages of the second
  // handle, before anything is rendered.
  auto report = compare_pixels(engine(), open(document(1)), 999999, 300);
  ASSERT_FALSE(report);
  // The engine's message arrives unchanged through the variant, with nothing added by the
  // comparison.
  EXPECT_EQ(report.error().message(), "unknown document handle 999999");
}

}  // namespace
}  // namespace velmora_compare
