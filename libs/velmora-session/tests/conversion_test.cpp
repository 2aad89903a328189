// The layout of open documents as the engine reads them: hand-made files with
// a known structure, and every file of the corpus.

#include <velmora_session/conversion.hpp>

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <cmath>

#include "fixture.hpp"

using namespace session_test;
namespace layout = velmora_convert::layout;

namespace {

// Opened in the shared engine from bytes; closed at the end of the test.
struct EngineDoc {
  // Throws when the engine refuses the bytes, since gtest's ASSERT macros cannot end a
  // constructor. The destructor does not run after that, so a document that never opened is not
  // closed.
  explicit EngineDoc(const std::string& pdf, const std::string& password = {}) {
    velmora_engine::Bytes bytes(pdf.begin(), pdf.end());
    // An empty password stands for none at all and takes the plain open.
    auto opened = password.empty() ? real_engine()->open_bytes(std::move(bytes))
                                   : real_engine()->open_bytes_with_password(std::move(bytes), password);
    if (!opened) throw std::runtime_error(opened.error().message());
    handle = *opened;
  }
  // Also runs when an ASSERT returns early from a test, so the shared engine does not gather open
  // documents from failed ones.
  ~EngineDoc() { real_engine()->close(handle); }
  velmora_engine::DocHandle handle = 0;
};

// An inline that is not text counts as one space, so the words on either side of it do not run
// together.
std::string plain(const std::vector<layout::Inline>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += p.kind == layout::Inline::Kind::Text ? p.text : " ";
  return out;
}

// One line for each heading, paragraph, table and picture in the page's block order, which lets a
// test compare a whole page at once. A variant holds one alternative, so at most one of the
// branches below matches a block.
std::vector<std::string> summary(const layout::Page& page) {
  std::vector<std::string> out;
  for (const auto& block : page.blocks) {
    if (auto* h = std::get_if<layout::Heading>(&block))
      out.push_back(fmt::format("H{} {}", h->level, plain(h->inlines)));
    if (auto* p = std::get_if<layout::Paragraph>(&block)) out.push_back("P " + plain(p->inlines));
    // Only the size of a table is given, as in "T 3x3" for three rows of three columns. A test
    // that needs the text of a cell takes the table out of the block itself.
    if (auto* t = std::get_if<layout::Table>(&block)) {
      out.push_back(fmt::format("T {}x{}", t->rows.size(), t->columns.size()));
    }
    if (auto* i = std::get_if<layout::Image>(&block))
      out.push_back(i->format == layout::ImageFormat::Png ? "I png" : "I jpeg");
  }
  return out;
}

// PDF operators that show one piece of text. Td starts from the page's origin because every piece
// has its own BT and ET, and y grows upwards. The text goes between the parentheses unescaped, so
// it must hold no parenthesis or backslash.
std::string text_at(double x, double y, double size, const std::string& text) {
  return fmt::format("BT /F1 {} Tf {} {} Td ({}) Tj ET\n", size, x, y, text);
}

TEST(LayoutOf, FindsHeadingTableAndParagraphs) {
  // The title is set at 20 points over a body of 11, and the two lines at y 690 and 676 stand 14
  // points apart, close enough that they are expected to join into one paragraph.
  std::string content = text_at(72, 720, 20, "Annual results");
  content += text_at(72, 690, 11, "The figures below are the totals of the year for each of the regions.");
  content += text_at(72, 676, 11, "They are given in thousands.");
  const char* rows[][3] = {{"Region", "Sales", "Staff"}, {"North", "1200", "14"}, {"South", "950", "11"}};
  // The rows stand at 640, 622 and 604 and their rules five points lower, at 635, 617 and 599. The
  // closing paragraph at 560 is 44 points under the last row, well beyond the row distance of 18,
  // so it must not be taken into the table.
  double y = 640;
  for (const auto& row : rows) {
    content += text_at(72, y, 11, row[0]) + text_at(220, y, 11, row[1]) + text_at(340, y, 11, row[2]);
    content += fmt::format("0.5 w 66 {} m 400 {} l S\n", y - 5, y - 5);
    y -= 18;
  }
  content += text_at(72, 560, 11, "Both regions grew in the second half of the year.");
  const EngineDoc doc(velmora_testing::make_simple_pdf({{612, 792, content, ""}}));

  const auto laid = velmora_session::convert::layout_of(*real_engine(), doc.handle,
                                                        velmora_session::convert::LayoutPictures::Read);
  ASSERT_OK(laid);
  ASSERT_EQ(laid->pages.size(), 1u);
  EXPECT_EQ(
      summary(laid->pages[0]),
      (std::vector<std::string>{"H1 Annual results",
                                "P The figures below are the totals of the year for each of the regions. "
                                "They are given in thousands.",
                                "T 3x3", "P Both regions grew in the second half of the year."}));
  // Block 2 follows the heading and the first paragraph. If it were not a table, std::get would
  // throw and fail the test here, since the EXPECT above does not stop it.
  const auto& table = std::get<layout::Table>(laid->pages[0].blocks[2]);
  EXPECT_EQ(plain(table.rows[1][0].inlines), "North");
  // "Sales", "1200" and "950" all start at x 220 though their widths differ, so it is their left
  // edges that line up.
  EXPECT_EQ(table.columns[1].align, layout::Align::Left);
  EXPECT_EQ(laid->font, "Arial");
  EXPECT_FLOAT_EQ(laid->body_size, 11);
  EXPECT_EQ(laid->heading_sizes, std::vector<float>{20});
}

// The layout exports read the page as its reader sees it: text wholly off the
// page is left out, as in the text exports; the engine's whole content, which
// text editing reads, keeps it.
TEST(LayoutOf, TextWhollyOffThePageIsLeftOut) {
  const EngineDoc doc(velmora_testing::make_off_page_text_pdf());
  const auto laid = velmora_session::convert::layout_of(*real_engine(), doc.handle,
                                                        velmora_session::convert::LayoutPictures::Read);
  ASSERT_OK(laid);
  std::string text;
  for (const layout::Page& page : laid->pages)
    for (const std::string& line : summary(page)) text += line + "\n";
  for (std::string_view shown : {"Inside words", "Straddle term", "Cropped away term"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
  for (std::string_view hidden : {"Below", "Above", "Left", "Right"})
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << " in " << text;

  // Shows that the hidden words really are in the file. Without this the checks above would also
  // pass on a document that never held them.
  auto whole = real_engine()->page_content(doc.handle, 0);
  ASSERT_OK(whole);
  std::u32string chars;
  for (const auto& c : whole->chars) chars += c.ch;
  EXPECT_NE(chars.find(U"Below term"), std::u32string::npos);
}

TEST(LayoutOf, EveryPagesPicturesBecomePngUnlessLeftOut) {
  // An inline RGB picture of 2 × 2 pixels on each page.
  const std::string picture =
      "q 100 0 0 80 200 400 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID "
      "\x80\x10\x10\x10\x80\x10\x10\x10\x80\x80\x80\x10 EI Q\n";
  // The picture's data is 2 × 2 pixels of three bytes each, 12 bytes. The matrix draws it 100
  // points wide and 80 high from (200, 400), so its top is at 480, below the text at 600, and it
  // comes as the second block of its page.
  std::vector<velmora_testing::PageSpec> pages;
  for (int p = 0; p < 30; ++p) {
    pages.push_back({612, 792, text_at(72, 600, 11, fmt::format("Text of page {}", p + 1)) + picture, ""});
  }
  const EngineDoc doc(velmora_testing::make_simple_pdf(pages));
  const auto laid = velmora_session::convert::layout_of(*real_engine(), doc.handle,
                                                        velmora_session::convert::LayoutPictures::Read);
  ASSERT_OK(laid);
  ASSERT_EQ(laid->pages.size(), 30u);
  for (const auto& page : laid->pages) {
    // An ASSERT, because the index 1 below needs the second block to exist.
    ASSERT_EQ(page.blocks.size(), 2u);
    const auto& image = std::get<layout::Image>(page.blocks[1]);
    EXPECT_EQ(image.format, layout::ImageFormat::Png);
    // The pixel width counts the picture's own samples, while the width below is the size it is
    // drawn at, in points.
    EXPECT_EQ(image.pixel_width, 2u);
    EXPECT_NEAR(image.width, 100, 0.01);
    // The first byte of a PNG signature is not a letter and the next three spell "PNG". This looks
    // at the data itself, which the format field alone would not prove.
    EXPECT_EQ(std::string(image.data.begin() + 1, image.data.begin() + 4), "PNG");
  }
  // Left out, as the sheet, the Markdown and the table count read it: the
  // same text, no picture.
  const auto text = velmora_session::convert::layout_of(*real_engine(), doc.handle,
                                                        velmora_session::convert::LayoutPictures::LeftOut);
  ASSERT_OK(text);
  ASSERT_EQ(text->pages.size(), 30u);
  for (std::size_t p = 0; p < 30; ++p) {
    ASSERT_EQ(text->pages[p].blocks.size(), 1u);
    // The front of the full layout is the text block, so this compares the text of the two
    // readings page by page.
    EXPECT_EQ(summary(text->pages[p]), std::vector<std::string>{summary(laid->pages[p]).front()});
  }
}

TEST(LayoutOf, EngineErrorsBecomeSessionErrors) {
  // A handle taken to be unused. The engine's own message, with the number in it, has to come
  // through in the session's error.
  const auto missing = velmora_session::convert::layout_of(*real_engine(), 987654,
                                                           velmora_session::convert::LayoutPictures::Read);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), SessionError::engine("unknown document handle 987654"));
}

// Every file of the corpus is analysed without failure, one block list per page.
TEST(LayoutOf, CorpusFiles) {
  const auto folder = velmora_testing::source_dir() / "tests" / "corpus";
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".pdf") continue;
    // The password of "name.pdf" is kept beside it in "name.pdf.password"; a file without such a
    // neighbour is opened with no password.
    const auto password_file = fs::path(entry.path().string() + ".password");
    std::string password;
    if (fs::exists(password_file)) {
      // Line ends at the end of the password file are cut off, since they would otherwise count as
      // part of the password.
      password = velmora_testing::read_file(password_file);
      while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
    }
    const EngineDoc doc(velmora_testing::read_file(entry.path()), password);
    const auto laid = velmora_session::convert::layout_of(*real_engine(), doc.handle,
                                                          velmora_session::convert::LayoutPictures::Read);
    // Ends the whole test at the first file that fails; the files after it are then not looked at.
    ASSERT_OK(laid);
    EXPECT_EQ(laid->pages.size(), *real_engine()->page_count(doc.handle)) << entry.path();
    // The margins differ from file to file, so only a lower bound for the left one and an upper
    // bound for the top one are checked.
    EXPECT_GE(laid->margins.left, 18) << entry.path();
    EXPECT_LE(laid->margins.top, 144) << entry.path();
    ++files;
  }
  // A folder with no PDF in it would run none of the checks above, so the count keeps the test
  // from passing on nothing.
  EXPECT_GE(files, 10u);
}

// The scan is the page a reader sees, so it stays, before the text recognised on it.
TEST(LayoutOf, RecognisedTextOverAScanKeepsTheScanBeforeItsText) {
  const EngineDoc doc(
      velmora_testing::read_file(velmora_testing::source_dir() / "tests/corpus/tesseract-ocr.pdf"));
  const auto laid = velmora_session::convert::layout_of(*real_engine(), doc.handle,
                                                        velmora_session::convert::LayoutPictures::Read);
  ASSERT_OK(laid);
  const std::vector<std::string> blocks = summary(laid->pages[0]);
  ASSERT_GE(blocks.size(), 2u);
  // The prefix "I " fits a PNG as well as a JPEG, so the test does not depend on how the scan is
  // stored.
  EXPECT_EQ(blocks.front().substr(0, 2), "I ");
  EXPECT_EQ(std::ranges::count_if(blocks, [](const std::string& b) { return b.starts_with("I "); }), 1);
  EXPECT_TRUE(std::ranges::any_of(blocks, [](const std::string& b) { return b.starts_with("P "); }));
}

// Pages of other producers exported at 150 dpi decode (with libpng) to
// exactly the engine's rendering laid on white: flat colour under text,
// shapes at half opacity with a gradient, embedded fonts, and a photograph.
TEST(PageImage, PngHoldsTheRenderedPage) {
  const auto corpus = velmora_testing::source_dir() / "tests" / "corpus";
  const std::vector<std::string> pdfs = {velmora_testing::read_file(corpus / "libreoffice-impress.pdf"),
                                         velmora_testing::read_file(corpus / "cairo-transparency.pdf"),
                                         velmora_testing::read_file(corpus / "tex-type1.pdf"),
                                         velmora_testing::make_photo_pdf(300, 200, 400, 266)};
  for (const auto& pdf : pdfs) {
    const EngineDoc doc(pdf);
    const auto png = velmora_session::convert::page_image(*real_engine(), doc.handle, 0, 150,
                                                          velmora_session::convert::PageImageFormat::Png);
    ASSERT_OK(png);
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call. That call fills in the width and height; the output format is chosen after it, and
    // PNG_IMAGE_SIZE needs all three.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size()));
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
    // A row stride of 0 packs the rows without padding, which the comparison with the tightly
    // packed rendering relies on.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));

    // Page sizes are in points, 72 to the inch, so a page 612 points wide gives 612 * 150 / 72 =
    // 1275 pixels. The rounding has to agree with that of the export, or the two images would
    // differ in width.
    const float width = real_engine()->page_sizes(doc.handle)->at(0).width;
    const auto tile = real_engine()->render_page_once(
        doc.handle, 0, static_cast<std::uint32_t>(std::lround(width * 150 / 72)));
    ASSERT_TRUE(tile);
    ASSERT_EQ(image.width, tile->width);
    ASSERT_EQ(image.height, tile->height);
    std::vector<std::uint8_t> on_white;
    for (std::size_t i = 0; i + 4 <= tile->rgba.size(); i += 4) {
      // Lays each colour over white by its alpha: 255 keeps the colour and 0 gives white. The
      // division cuts off the fraction, so a value of 10 at alpha 200 gives (2000 + 14025) / 255 =
      // 62, not 63. The comparison is exact, so another way of rounding here would break it.
      const unsigned alpha = tile->rgba[i + 3];
      for (std::size_t c = 0; c < 3; ++c)
        on_white.push_back(
            static_cast<std::uint8_t>((tile->rgba[i + c] * alpha + 255 * (255 - alpha)) / 255));
    }
    // Compared as a single truth value, so a failure prints the size of the image and not its
    // bytes.
    EXPECT_TRUE(decoded == on_white) << tile->width << "x" << tile->height;
  }
}

}  // namespace

// Files of other producers: the headings, lists, tables and running header a
// reader sees.
TEST(LayoutOf, FilesOfOtherProducers) {
  // Closes the document on return; the layout moved out of it is used afterwards without the
  // engine. Failure is thrown because an ASSERT cannot be used in a function that returns a value.
  const auto laid_out = [](const char* name) {
    const EngineDoc doc(velmora_testing::read_file(velmora_testing::source_dir() / "tests/corpus" / name));
    auto laid = velmora_session::convert::layout_of(*real_engine(), doc.handle,
                                                    velmora_session::convert::LayoutPictures::Read);
    if (!laid) throw std::runtime_error(laid.error().message());
    return std::move(*laid);
  };
  // Looks for a whole line, so the heading level and the full text must agree. Neither the order
  // of the lines nor further blocks on the page matter to it.
  const auto contains = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };

  const auto writer = laid_out("libreoffice-writer.pdf");
  ASSERT_EQ(writer.pages.size(), 1u);
  const auto writer_blocks = summary(writer.pages[0]);
  // A list item appears here as a paragraph that starts with its bullet.
  const std::vector<std::string> writer_expected = {
      "H1 Quarterly Sales",
      "H2 Summary",
      "H2 Figures",
      "T 4x3",
      "H2 Next steps",
      "P \u2022 a larger car park.",
      "P Prepared by Zo\u00eb M\u00fcller, Stra\u00dfe 5, K\u00f6ln."};
  for (const auto& line : writer_expected) EXPECT_TRUE(contains(writer_blocks, line)) << line;

  const auto browser = laid_out("chromium-print.pdf");
  ASSERT_EQ(browser.pages.size(), 2u);
  const auto browser_blocks = summary(browser.pages[0]);
  for (const auto& line : {"H1 A Page Printed from the Browser", "H2 Prices", "T 4x3", "H2 More text"}) {
    EXPECT_TRUE(contains(browser_blocks, line)) << line;
  }
  // The browser's title header and "N/M" footer repeat on both pages.
  ASSERT_EQ(browser.headers.size(), 1u);
  ASSERT_EQ(browser.footers.size(), 1u);
  // The footer's pieces are flattened into the kinds of their parts. The number and the count must
  // each be a part of its own kind: a footer kept as fixed text, such as "1/2", would fail the two
  // checks below.
  std::vector<layout::FurniturePart::Kind> footer_kinds;
  for (const auto& piece : browser.footers[0]) {
    for (const auto& part : piece.parts) footer_kinds.push_back(part.kind);
  }
  EXPECT_NE(std::find(footer_kinds.begin(), footer_kinds.end(), layout::FurniturePart::Kind::PageNumber),
            footer_kinds.end());
  EXPECT_NE(std::find(footer_kinds.begin(), footer_kinds.end(), layout::FurniturePart::Kind::PageCount),
            footer_kinds.end());

  const auto tex = laid_out("tex-twocolumn.pdf");
  ASSERT_EQ(tex.pages.size(), 2u);
  const auto tex_blocks = summary(tex.pages[0]);
  for (const auto& line : {"H1 Measurements of River Flow", "H2 3 Results", "H2 4 Discussion"}) {
    EXPECT_TRUE(contains(tex_blocks, line)) << line;
  }
  // Only the four rows are fixed; the number of columns is left open.
  EXPECT_TRUE(std::any_of(tex_blocks.begin(), tex_blocks.end(),
                          [](const std::string& b) { return b.starts_with("T 4x"); }));
  EXPECT_TRUE(contains(summary(tex.pages[1]), "H2 5 Appendix"));
}
