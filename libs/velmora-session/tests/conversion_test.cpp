// The layout of open documents as the engine reads them: hand-made files with
// a known structure, and every file of the corpus.

#include <velmora_session/conversion.hpp>

#include <fmt/format.h>

#include "fixture.hpp"

using namespace session_test;
namespace layout = velmora_convert::layout;

namespace {

// Opened in the shared engine from bytes; closed at the end of the test.
struct EngineDoc {
  explicit EngineDoc(const std::string& pdf, const std::string& password = {}) {
    velmora_engine::Bytes bytes(pdf.begin(), pdf.end());
    auto opened = password.empty() ? real_engine()->open_bytes(std::move(bytes))
                                   : real_engine()->open_bytes_with_password(std::move(bytes), password);
    if (!opened) throw std::runtime_error(opened.error().message());
    handle = *opened;
  }
  ~EngineDoc() { real_engine()->close(handle); }
  velmora_engine::DocHandle handle = 0;
};

std::string plain(const std::vector<layout::Inline>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += p.kind == layout::Inline::Kind::Text ? p.text : " ";
  return out;
}

std::vector<std::string> summary(const layout::Page& page) {
  std::vector<std::string> out;
  for (const auto& block : page.blocks) {
    if (auto* h = std::get_if<layout::Heading>(&block)) out.push_back(fmt::format("H{} {}", h->level, plain(h->inlines)));
    if (auto* p = std::get_if<layout::Paragraph>(&block)) out.push_back("P " + plain(p->inlines));
    if (auto* t = std::get_if<layout::Table>(&block)) {
      out.push_back(fmt::format("T {}x{}", t->rows.size(), t->columns.size()));
    }
    if (auto* i = std::get_if<layout::Image>(&block)) out.push_back(i->format == layout::ImageFormat::Png ? "I png" : "I jpeg");
  }
  return out;
}

std::string text_at(double x, double y, double size, const std::string& text) {
  return fmt::format("BT /F1 {} Tf {} {} Td ({}) Tj ET\n", size, x, y, text);
}

TEST(LayoutOf, FindsHeadingTableAndParagraphs) {
  std::string content = text_at(72, 720, 20, "Annual results");
  content += text_at(72, 690, 11, "The figures below are the totals of the year for each of the regions.");
  content += text_at(72, 676, 11, "They are given in thousands.");
  const char* rows[][3] = {{"Region", "Sales", "Staff"}, {"North", "1200", "14"}, {"South", "950", "11"}};
  double y = 640;
  for (const auto& row : rows) {
    content += text_at(72, y, 11, row[0]) + text_at(220, y, 11, row[1]) + text_at(340, y, 11, row[2]);
    content += fmt::format("0.5 w 66 {} m 400 {} l S\n", y - 5, y - 5);
    y -= 18;
  }
  content += text_at(72, 560, 11, "Both regions grew in the second half of the year.");
  const EngineDoc doc(velmora_testing::make_simple_pdf({{612, 792, content, ""}}));

  const auto laid = velmora_session::convert::layout_of(*real_engine(), doc.handle);
  ASSERT_OK(laid);
  ASSERT_EQ(laid->pages.size(), 1u);
  EXPECT_EQ(summary(laid->pages[0]),
            (std::vector<std::string>{"H1 Annual results",
                                      "P The figures below are the totals of the year for each of the regions. "
                                      "They are given in thousands.",
                                      "T 3x3", "P Both regions grew in the second half of the year."}));
  const auto& table = std::get<layout::Table>(laid->pages[0].blocks[2]);
  EXPECT_EQ(plain(table.rows[1][0].inlines), "North");
  EXPECT_EQ(table.columns[1].align, layout::Align::Left);
  EXPECT_EQ(laid->font, "Arial");
  EXPECT_FLOAT_EQ(laid->body_size, 11);
  EXPECT_EQ(laid->heading_sizes, std::vector<float>{20});
}

TEST(LayoutOf, EveryPagesPicturesBecomePng) {
  // An inline RGB picture of 2 × 2 pixels on each page.
  const std::string picture = "q 100 0 0 80 200 400 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID "
                              "\x80\x10\x10\x10\x80\x10\x10\x10\x80\x80\x80\x10 EI Q\n";
  std::vector<velmora_testing::PageSpec> pages;
  for (int p = 0; p < 30; ++p) {
    pages.push_back({612, 792, text_at(72, 600, 11, fmt::format("Text of page {}", p + 1)) + picture, ""});
  }
  const EngineDoc doc(velmora_testing::make_simple_pdf(pages));
  const auto laid = velmora_session::convert::layout_of(*real_engine(), doc.handle);
  ASSERT_OK(laid);
  ASSERT_EQ(laid->pages.size(), 30u);
  for (const auto& page : laid->pages) {
    ASSERT_EQ(page.blocks.size(), 2u);
    const auto& image = std::get<layout::Image>(page.blocks[1]);
    EXPECT_EQ(image.format, layout::ImageFormat::Png);
    EXPECT_EQ(image.pixel_width, 2u);
    EXPECT_NEAR(image.width, 100, 0.01);
    EXPECT_EQ(std::string(image.data.begin() + 1, image.data.begin() + 4), "PNG");
  }
}

TEST(LayoutOf, EngineErrorsBecomeSessionErrors) {
  const auto missing = velmora_session::convert::layout_of(*real_engine(), 987654);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), SessionError::engine("unknown document handle 987654"));
}

// Every file of the corpus is analysed without failure, one block list per page.
TEST(LayoutOf, CorpusFiles) {
  const auto folder = velmora_testing::source_dir() / "tests" / "corpus";
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".pdf") continue;
    const auto password_file = fs::path(entry.path().string() + ".password");
    std::string password;
    if (fs::exists(password_file)) {
      password = velmora_testing::read_file(password_file);
      while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
    }
    const EngineDoc doc(velmora_testing::read_file(entry.path()), password);
    const auto laid = velmora_session::convert::layout_of(*real_engine(), doc.handle);
    ASSERT_OK(laid);
    EXPECT_EQ(laid->pages.size(), *real_engine()->page_count(doc.handle)) << entry.path();
    EXPECT_GE(laid->margins.left, 18) << entry.path();
    EXPECT_LE(laid->margins.top, 144) << entry.path();
    ++files;
  }
  EXPECT_GE(files, 10u);
}

TEST(LayoutOf, RecognisedTextOverAScanLeavesTheScanOut) {
  const EngineDoc doc(velmora_testing::read_file(velmora_testing::source_dir() / "tests/corpus/tesseract-ocr.pdf"));
  const auto laid = velmora_session::convert::layout_of(*real_engine(), doc.handle);
  ASSERT_OK(laid);
  EXPECT_EQ(summary(laid->pages[0]).front().substr(0, 2), "P ");
  for (const auto& block : laid->pages[0].blocks) EXPECT_FALSE(std::holds_alternative<layout::Image>(block));
}

}  // namespace
