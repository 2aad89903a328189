#include <gtest/gtest.h>
#include <velmora_convert/raster.hpp>
#include <velmora_utf/utf.hpp>

#include <fmt/format.h>

#include "sketch.hpp"

namespace layout_test {
namespace {

// Each block as one short text: "H2 text", "P text", "T rows×columns", "I png".
std::vector<std::string> summary(const Page& page) {
  std::vector<std::string> out;
  for (const Block& block : page.blocks) {
    if (auto* h = std::get_if<Heading>(&block))
      out.push_back(fmt::format("H{} {}", h->level, plain(h->inlines)));
    if (auto* p = std::get_if<Paragraph>(&block)) out.push_back("P " + plain(p->inlines));
    if (auto* t = std::get_if<Table>(&block))
      out.push_back(fmt::format("T {}x{}", t->rows.size(), t->columns.size()));
    if (auto* i = std::get_if<Image>(&block))
      out.push_back(i->format == ImageFormat::Png ? "I png" : "I jpeg");
  }
  return out;
}

using Texts = std::vector<std::string>;

Document one_page(const Sketch& page) { return analyse(std::vector<PageContent>{page.page()}); }

// The summary of the sketched page's blocks, one a line, to find texts in.
std::string blocks_text(const Sketch& page) {
  std::string all;
  for (const auto& b : summary(one_page(page).pages[0])) all += b + "\n";
  return all;
}

TEST(Analyse, EmptyDocument) {
  const Document doc = analyse(std::span<const PageContent>{});
  EXPECT_TRUE(doc.pages.empty());
  EXPECT_TRUE(doc.headers.empty() && doc.footers.empty() && doc.heading_sizes.empty());
  EXPECT_FALSE(doc.font);
  EXPECT_FLOAT_EQ(doc.body_size, 11);
  EXPECT_FLOAT_EQ(doc.margins.left, 72);
  EXPECT_FLOAT_EQ(doc.margins.right, 140);
  EXPECT_FLOAT_EQ(doc.margins.top, 68);
  EXPECT_FLOAT_EQ(doc.margins.bottom, 68);
  EXPECT_FLOAT_EQ(doc.header_distance, 36);
  EXPECT_FLOAT_EQ(doc.footer_distance, 36);
}

TEST(Analyse, PicturesBySizeAndPlace) {
  Sketch bare;
  bare.picture(0, 0, 612, 792).jpeg(100, 100, 50, 50, {0xFF, 0xD8, 0xFF, 0xD9}).picture(100, 300, 50, 3.9f);
  const Document lone = one_page(bare);
  EXPECT_EQ(summary(lone.pages[0]), (Texts{"I png", "I jpeg"}));  // the whole-page scan stays: no text

  Sketch text;
  text.text(72, 100, 10, U"Above the picture").text(72, 400, 10, U"Below the picture");
  text.picture(0, 0, 612, 792).picture(256, 200, 100, 4).picture(400, 300, 50, 50);
  const Document doc = one_page(text);
  EXPECT_EQ(summary(doc.pages[0]), (Texts{"P Above the picture", "I png", "I png", "P Below the picture"}));
  const auto& centred = std::get<Image>(doc.pages[0].blocks[1]);
  EXPECT_EQ(centred.align, Align::Center);
  EXPECT_FLOAT_EQ(centred.height, 4);
  EXPECT_EQ(std::get<Image>(doc.pages[0].blocks[2]).align, Align::Right);
}

TEST(ReadPage, EncodesPicturesAndDropsHiddenScans) {
  Sketch page;
  page.text(72, 400, 10, U"Recognised text over a scan");
  page.picture(0, 0, 612, 792, 64).picture(100, 100, 50, 50, 4, 200);
  const PageInput read = read_page(page.page());
  ASSERT_EQ(read.pictures.size(), 1u);  // the scan would be left out anyway
  EXPECT_EQ(read.pictures[0].format, ImageFormat::Png);
  EXPECT_EQ(read.pictures[0].pixel_width, 4u);
}

// A scanned page: the picture is the page, its recognised text an invisible
// layer under it. The picture stays, before the text.
TEST(Analyse, ScanUnderInvisibleTextIsKept) {
  Sketch page;
  page.text(72, 400, 10, U"Recognised text under a scan", {.invisible = true}).line_feed();  // PDFium's own
  page.picture(0, 0, 612, 792, 64);
  EXPECT_EQ(read_page(page.page()).pictures.size(), 1u);
  EXPECT_EQ(summary(one_page(page).pages[0]), (Texts{"I png", "P Recognised text under a scan"}));
}

TEST(PngFromRgba, ColourTypeFollowsAlpha) {
  std::vector<std::uint8_t> pixels(3 * 2 * 4, 255);
  const auto colour_type = [](const std::vector<std::uint8_t>& png) { return png.at(25); };
  const auto opaque = velmora_convert::raster::png_from_rgba(pixels, 3, 2);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(std::vector<std::uint8_t>(opaque->begin() + 1, opaque->begin() + 4),
            (std::vector<std::uint8_t>{'P', 'N', 'G'}));
  EXPECT_EQ(colour_type(*opaque), 2);
  pixels[7] = 254;
  EXPECT_EQ(colour_type(*velmora_convert::raster::png_from_rgba(pixels, 3, 2)), 6);
  EXPECT_FALSE(velmora_convert::raster::png_from_rgba(pixels, 3, 3));
  EXPECT_FALSE(velmora_convert::raster::png_from_rgba({}, 0, 0));
}

// `count` pages of body text with a footer on the pages where `footer(p)` is set.
std::vector<PageContent> pages_with_footer(std::size_t count,
                                           const std::function<bool(std::size_t)>& footer) {
  std::vector<PageContent> pages;
  for (std::size_t p = 0; p < count; ++p) {
    Sketch page;
    page.text(72, 40, 9, U"Report title").text(450, 40, 9, U"Draft");
    page.text(72, 400, 10, U"Some body text on the page");
    if (footer(p)) page.text(300, 760, 9, U"Page " + std::u32string(1, U'1' + static_cast<char32_t>(p % 9)));
    pages.push_back(page.page());
  }
  return pages;
}

TEST(Analyse, RunningFooterNeedsEnoughPages) {
  const auto ten_of_six = analyse(pages_with_footer(10, [](std::size_t p) { return p < 6; }));
  ASSERT_EQ(ten_of_six.footers.size(), 1u);
  EXPECT_EQ(ten_of_six.footers[0][0].parts.size(), 2u);  // "Page " and the page number
  EXPECT_EQ(summary(ten_of_six.pages[0]), (Texts{"P Some body text on the page"}));
  ASSERT_EQ(ten_of_six.headers.size(), 1u);
  EXPECT_EQ(ten_of_six.headers[0].size(), 2u);
  EXPECT_FLOAT_EQ(ten_of_six.header_distance, 40 - 7.2f);

  const auto ten_of_five = analyse(pages_with_footer(10, [](std::size_t p) { return p < 5; }));
  EXPECT_TRUE(ten_of_five.footers.empty());
  EXPECT_EQ(summary(ten_of_five.pages[0]), (Texts{"P Some body text on the page", "P Page 1"}));

  EXPECT_TRUE(analyse(pages_with_footer(1, [](std::size_t) { return true; })).headers.empty());
  EXPECT_TRUE(analyse(pages_with_footer(2, [](std::size_t p) { return p == 0; })).footers.empty());
  EXPECT_EQ(analyse(pages_with_footer(2, [](std::size_t) { return true; })).footers.size(), 1u);
}

// A footer runs when enough pages (6 of 10) have one of its kind within 3
// points of the same height.
TEST(Analyse, RunningFooterNeedsOneWithinThreePointsOnEnoughPages) {
  struct Case {
    const char* why;
    std::function<float(std::size_t)> height;
    std::size_t footers;
  };
  const Case cases[] = {
      {"drifting by up to 3 points", [](std::size_t p) { return 760.0f + 1.5f * static_cast<float>(p % 3); },
       1},
      {"at two heights, 5 pages each", [](std::size_t p) { return p < 5 ? 760.0f : 770.0f; }, 0},
      {"at two heights 3.5 points apart", [](std::size_t p) { return p % 2 == 0 ? 760.0f : 763.5f; }, 0},
  };
  for (const Case& c : cases) {
    std::vector<PageContent> pages;
    for (std::size_t p = 0; p < 10; ++p) {
      Sketch page;
      page.text(72, 400, 10, U"Some body text on the page");
      page.text(300, c.height(p), 9, U"Page " + std::u32string(1, U'1' + static_cast<char32_t>(p % 9)));
      pages.push_back(page.page());
    }
    EXPECT_EQ(analyse(pages).footers.size(), c.footers) << c.why;
  }
}

TEST(Analyse, RunningSegmentLeavesTheRestOfItsLine) {
  std::vector<PageContent> pages;
  for (int p = 0; p < 2; ++p) {
    Sketch page;
    page.text(72, 40, 9, U"Same title").text(400, 40, 9, p == 0 ? U"First words" : U"Other words");
    page.text(72, 300, 10, U"Body");
    pages.push_back(page.page());
  }
  const Document doc = analyse(pages);
  EXPECT_EQ(summary(doc.pages[0]), (Texts{"P First words", "P Body"}));
}

TEST(Analyse, TwoColumnsReadLeftThenRight) {
  const auto page_with = [](int rows) {
    Sketch page;
    page.text(72, 80, 10, U"A title running right across the gutter of the page");
    for (int r = 0; r < rows; ++r) {
      const float y = 120 + 12.0f * static_cast<float>(r);
      page.text(72, y, 10, U"left column " + std::u32string(1, U'a' + static_cast<char32_t>(r)) + U" text");
      page.text(320, y, 10, U"right column " + std::u32string(1, U'a' + static_cast<char32_t>(r)) + U" tx");
    }
    return page;
  };
  const auto four = read_page(page_with(4).page());
  std::vector<PageContent> contents{page_with(4).page()};
  const Document doc = analyse(contents);
  ASSERT_EQ(doc.pages[0].blocks.size(), 3u);
  EXPECT_EQ(summary(doc.pages[0])[1],
            "P left column a text|left column b text|left column c text|left column d text");
  // Three lines give too few gutter points: the lines stay whole, and they form a table.
  EXPECT_EQ(summary(one_page(page_with(3)).pages[0])[1], "T 3x2");
}

// A title block across the page whose authors stand side by side, each
// centred over a column: both authors are read before the columns, the left
// column before the right.
TEST(Analyse, AuthorsSideBySideAboveTheColumnsComeFirst) {
  Sketch page;
  page.text(150, 60, 16, U"A Title Across the Whole Page");
  page.text(130, 90, 10, U"First Author").text(380, 90, 10, U"Second Author");
  page.text(110, 102, 10, U"First University").text(360, 102, 10, U"Second Institute");
  for (int r = 0; r < 6; ++r) {
    const float y = 130 + 12.0f * static_cast<float>(r);
    const std::u32string n(1, U'a' + static_cast<char32_t>(r));
    page.text(72, y, 10, U"left column line " + n + U" goes on");
    page.text(320, y, 10, U"right column line " + n + U" goes on");
  }
  const std::string all = blocks_text(page);
  const auto at = [&](std::string_view text) { return all.find(text); };
  ASSERT_NE(at("Second Institute"), std::string::npos) << all;
  EXPECT_LT(at("A Title"), at("First Author")) << all;
  EXPECT_LT(at("First University"), at("Second Author")) << all;
  EXPECT_LT(at("Second Institute"), at("left column line a")) << all;
  EXPECT_LT(at("left column line f"), at("right column line a")) << all;
}

// A table across both columns below two columns of text, its rows set close
// under the columns' last lines: the table is read whole after both columns,
// and the columns' lines, short or long, stay in their columns.
TEST(Analyse, TableAcrossTheColumnsIsReadWholeAfterThem) {
  Sketch page;
  for (int r = 0; r < 6; ++r) {
    const float y = 100 + 12.0f * static_cast<float>(r);
    const std::u32string n(1, U'a' + static_cast<char32_t>(r));
    page.text(72, y, 10, r == 5 ? U"left end." : U"left column line " + n + U" goes on");
    page.text(320, y, 10, U"right column line " + n + U" goes on");
  }
  const char32_t* cells[] = {U"parser", U"760", U"58", U"84%", U"79", U"24", U"266", U"177", U"98"};
  for (int r = 0; r < 4; ++r) {
    const float y = 174 + 12.0f * static_cast<float>(r);
    for (int c = 0; c < 9; ++c) page.text(72 + 50.0f * static_cast<float>(c), y, 10, cells[c]);
  }
  const std::string all = blocks_text(page);
  const auto at = [&](std::string_view text) { return all.find(text); };
  ASSERT_NE(at("T 4x9"), std::string::npos) << all;
  EXPECT_LT(at("left end."), at("right column line a")) << all;
  EXPECT_LT(at("right column line f"), at("T 4x9")) << all;
}

// Smaller lines at the foot of a column are its notes only from a line that
// opens with a mark: a listing set smaller at the foot of the left column is
// read before the right column, the note under the right column after both.
TEST(Analyse, ListingAtAColumnsFootIsNoNote) {
  Sketch page;
  for (int r = 0; r < 8; ++r) {
    const float y = 100 + 12.0f * static_cast<float>(r);
    const std::u32string n(1, U'a' + static_cast<char32_t>(r));
    if (r < 6) page.text(72, y, 10, U"left column line " + n + U" goes on");
    page.text(320, y, 10, U"right column line " + n + U" goes on");
  }
  page.text(76, 172, 8, U"function installTrace(cache, key) {")
      .text(76, 182, 8, U"return entry.compile(); }");
  page.text(320, 200, 8, U"1The regular expression traces vary between runs.");
  const std::string all = blocks_text(page);
  const auto at = [&](std::string_view text) { return all.find(text); };
  ASSERT_NE(at("return entry.compile"), std::string::npos) << all;
  EXPECT_LT(at("left column line f"), at("function installTrace")) << all;
  EXPECT_LT(at("return entry.compile"), at("right column line a")) << all;
  EXPECT_LT(at("right column line h"), at("1The regular")) << all;
}

// Columns whose lines do not share baselines, and columns so close that their
// lines on one baseline are read as one segment: the empty band between them
// is the gutter. Notes at the foot of the left column come after both columns.
TEST(Analyse, ColumnsFoundByTheEmptyBandBetweenThem) {
  const auto body = [](char32_t side, int r) {
    return std::u32string(side == U'l' ? U"left side line " : U"right side line ") +
           std::u32string(1, U'a' + static_cast<char32_t>(r)) + U" goes on";
  };
  Sketch apart;  // a 20-point gutter, the right column 6 points lower
  apart.text(72, 80, 14, U"A title running right across the middle");
  for (int r = 0; r < 5; ++r) {
    apart.text(72, 120 + 12.0f * static_cast<float>(r), 10, body(U'l', r));
    apart.text(316, 126 + 12.0f * static_cast<float>(r), 10, body(U'r', r));
  }
  apart.text(72, 400, 7, U"1 A note at the foot of the left column.");
  const Document doc = one_page(apart);
  // The paragraph runs on from the foot of the left column to the top of the right one.
  EXPECT_EQ(summary(doc.pages[0]),
            (Texts{"H1 A title running right across the middle",
                   "P left side line a goes on left side line b goes on left side line c goes on "
                   "left side line d goes on left side line e goes on right side line a goes on "
                   "right side line b goes on right side line c goes on right side line d goes on "
                   "right side line e goes on",
                   "P 1 A note at the foot of the left column."}));
  EXPECT_EQ(std::get<Paragraph>(doc.pages[0].blocks[1]).left_indent, 0);

  Sketch short_right;  // two lines of text in the right column; short pieces across the middle
  short_right.text(290, 60, 10, U"A. Writer");
  for (int r = 0; r < 6; ++r) short_right.text(72, 100 + 12.0f * static_cast<float>(r), 10, body(U'l', r));
  for (int r = 0; r < 2; ++r) short_right.text(316, 100 + 12.0f * static_cast<float>(r), 10, body(U'r', r));
  short_right.text(303, 700, 10, U"1");
  short_right.text(72, 172, 10, U"The end.");
  EXPECT_EQ(summary(one_page(short_right).pages[0]),
            (Texts{"P A. Writer",
                   "P left side line a goes on left side line b goes on left side line c goes on "
                   "left side line d goes on left side line e goes on left side line f goes on The end.",
                   "P right side line a goes on right side line b goes on", "P 1"}));

  Sketch close;  // a 9-point gutter: each line's two halves become one segment
  for (int r = 0; r < 5; ++r) {
    const std::u32string left = body(U'l', r);
    const float y = 120 + 12.0f * static_cast<float>(r);
    close.text(200, y, 10, left).text(200 + 5.0f * static_cast<float>(left.size()) + 9, y, 10, body(U'r', r));
  }
  const auto lines = read_page(close.page()).lines.lines;
  ASSERT_EQ(lines[0].segs.size(), 1u);
  EXPECT_EQ(summary(one_page(close).pages[0]),
            (Texts{"P left side line a goes on left side line b goes on left side line c goes on "
                   "left side line d goes on left side line e goes on right side line a goes on "
                   "right side line b goes on right side line c goes on right side line d goes on "
                   "right side line e goes on"}));
}

TEST(Analyse, TableSitsBetweenItsParagraphs) {
  Sketch page;
  page.text(72, 100, 10, U"Before the table.");
  page.text(72, 124, 10, U"Name").text(200, 124, 10, U"Value");
  page.text(72, 136, 10, U"alpha").text(200, 136, 10, U"1");
  page.text(72, 160, 10, U"After the table.");
  EXPECT_EQ(summary(one_page(page).pages[0]), (Texts{"P Before the table.", "T 2x2", "P After the table."}));
}

// Body lines of size 10 at a 12-point pitch; a line of 80 characters fills 72..472.
TEST(Analyse, ParagraphsListsAndJoints) {
  const std::u32string full =
      U"This line of body text runs all the way out to the right edge of its column, ex-";
  ASSERT_EQ(full.size(), 80u);
  Sketch page;
  float y = 100;
  const auto next = [&](float x, std::u32string_view text, float gap = 12, float size = 10) {
    y += gap;
    page.text(x, y, size, text);
  };
  next(72, full);
  next(72, U"ample of joining.");  // hyphen joined: soft wrap
  next(72, U"\u2022 Item one");    // a marker starts a paragraph
  next(72, U"\u2022 Item two");
  next(82, U"continues under the item text");  // hanging text stays with its item
  next(72, U"1. First");
  next(72, U"2. Second");
  next(72, U"Street 1", 24);       // 2 × pitch: new paragraph
  next(72, U"Town");               // short lines: breaks
  next(72, U"Smaller", 12, 8.5f);  // 1.5 points smaller: new paragraph
  next(72, full);
  next(72, U"Example follows.");  // capital after the hyphen: no joining
  const Document doc = one_page(page);
  EXPECT_EQ(summary(doc.pages[0]),
            (Texts{"P " + std::string(full.begin(), full.end() - 1) + "ample of joining.",
                   "P \u2022 Item one", "P \u2022 Item two|continues under the item text", "P 1. First",
                   "P 2. Second", "P Street 1|Town", "P Smaller",
                   "P " + std::string(full.begin(), full.end()) + " Example follows."}));
}

// Hebrew lines as the page shows them (from the left) read as written, the
// figures and brackets in place; Japanese lines join without a space.
TEST(Analyse, RightToLeftAndCjkLinesReadAsWritten) {
  Sketch hebrew;
  hebrew.text(300, 100, 10, U"ןאכ (4 הלבט) ואר");
  EXPECT_EQ(summary(one_page(hebrew).pages[0]), (Texts{"P ראו (טבלה 4) כאן"}));

  const std::u32string first = U"今年の春、北部の海岸で水質の調査を行いました。五つの地点で毎週一回ずつ水を";
  Sketch japanese;
  japanese.text(72, 100, 10, first).text(72, 112, 10, U"採取しました。");
  const std::string joined = velmora_utf::to_utf8(first) + "採取しました。";
  EXPECT_EQ(summary(one_page(japanese).pages[0]), (Texts{"P " + joined}));
}

// A column of text beside a table of figures, their lines on baselines of
// their own: the text is read first, and the table keeps its rows and cells.
TEST(Analyse, TextColumnBesideATable) {
  Sketch page(960, 540);
  const std::u32string text[] = {
      U"Sales rose in every region this quarter,", U"led by the east, where the new shop",
      U"opened in February. Costs stayed flat", U"because the rent of the old warehouse",
      U"ended and the new one is shared."};
  for (int i = 0; i < 5; ++i) page.text(60, 100 + 14.5f * static_cast<float>(i), 10, text[i]);
  const std::u32string cells[5][3] = {{U"Region", U"Sales", U"Costs"},
                                      {U"North", U"1200", U"800"},
                                      {U"South", U"950", U"700"},
                                      {U"East", U"1730", U"900"},
                                      {U"West", U"610", U"480"}};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 3; ++c)
      page.text(520 + 90 * static_cast<float>(c), 104 + 22 * static_cast<float>(r), 10, cells[r][c]);
  }
  const Document doc = one_page(page);
  ASSERT_EQ(summary(doc.pages[0]).size(), 2u);
  EXPECT_EQ(summary(doc.pages[0])[1], "T 5x3");
  const auto& table = std::get<Table>(doc.pages[0].blocks[1]);
  EXPECT_EQ(plain(table.rows[3][1].inlines), "1730");
  EXPECT_EQ(
      summary(doc.pages[0])[0],
      "P Sales rose in every region this quarter, led by the east, where the new shop opened in February. "
      "Costs stayed flat because the rent of the old warehouse ended and the new one is shared.");
}

// Items whose bullets stand apart from their text: a line under the text
// goes on with its item, a line back at the bullets' edge is the paragraph
// after the list.
TEST(Analyse, HangingListItemsEndAtTheMarkersEdge) {
  Sketch page;
  page.text(72, 100, 10, U"\u2022").text(90, 100, 10, U"the left column is read first,");
  page.text(72, 112, 10, U"\u2022").text(90, 112, 10, U"the right column follows");
  page.text(90, 124, 10, U"from its top,");
  page.text(72, 136, 10, U"\u2022").text(90, 136, 10, U"notes come last.");
  page.text(72, 148, 10, U"A paragraph after the list.");
  EXPECT_EQ(
      summary(one_page(page).pages[0]),
      (Texts{"P \u2022\tthe left column is read first,", "P \u2022\tthe right column follows|from its top,",
             "P \u2022\tnotes come last.", "P A paragraph after the list."}));
}

TEST(Analyse, IndentsAndAlignment) {
  const std::u32string full(80, U'x');
  Sketch page;
  page.text(92, 100, 10, std::u32string(76, U'y'));  // first line 2 × size in
  page.text(72, 112, 10, full).text(72, 124, 10, U"end of the first paragraph");
  page.text(102, 160, 10, U"indented block line one").text(102, 172, 10, U"indented block line two");
  page.text(72, 208, 10, full).text(72, 220, 10, full).text(72, 232, 10, U"last");
  page.text(76, 268, 10, U"a slight indent").text(72, 280, 10, U"of under half a size");
  const Document doc = one_page(page);
  ASSERT_EQ(doc.pages[0].blocks.size(), 4u);
  const auto para = [&](std::size_t i) { return std::get<Paragraph>(doc.pages[0].blocks[i]); };
  EXPECT_FLOAT_EQ(para(0).first_indent, 20);
  EXPECT_FLOAT_EQ(para(0).left_indent, 0);
  EXPECT_FLOAT_EQ(para(1).left_indent, 30);
  EXPECT_EQ(para(2).align, Align::Justify);
  EXPECT_FLOAT_EQ(para(3).first_indent, 0);
  EXPECT_FLOAT_EQ(doc.margins.left, 72);
}

TEST(Analyse, HeadingLevelsFromSizes) {
  const auto sizes_for = [](std::vector<float> heading_sizes, bool bold_heading) {
    Sketch page;
    float y = 60;
    for (float size : heading_sizes) {
      y += 40;
      page.text(72, y, size, U"Heading");
      page.text(72, y + 20, 10, U"Body text under the heading.");
    }
    if (bold_heading)
      page.text(72, y + 60, 10, U"Bold heading", {.bold = true}).text(72, y + 80, 10, U"Body.");
    return one_page(page);
  };
  EXPECT_EQ(sizes_for({24, 23.5f}, false).heading_sizes, (std::vector<float>{24}));
  EXPECT_EQ(sizes_for({24, 23}, false).heading_sizes, (std::vector<float>{24, 23}));
  const Document seven = sizes_for({30, 24, 20, 18, 16, 15, 14}, true);
  EXPECT_EQ(seven.heading_sizes, (std::vector<float>{30, 24, 20, 18, 16, 10}));
  const auto& blocks = seven.pages[0].blocks;
  EXPECT_EQ(std::get<Heading>(blocks[0]).level, 1);
  EXPECT_EQ(std::get<Heading>(blocks[10]).level, 5);  // 15 points: past the five largest
  EXPECT_EQ(std::get<Heading>(blocks[14]).level, 6);  // the bold heading
}

TEST(Analyse, WrappedHeadingIsOneBlock) {
  Sketch page;
  page.text(72, 100, 18, U"A long heading that").text(72, 124, 18, U"wraps onto two lines");
  page.text(72, 160, 10, U"Body text set in the usual size, more of it than");
  page.text(72, 172, 10, U"there is of the heading.");
  EXPECT_EQ(summary(one_page(page).pages[0]),
            (Texts{"H1 A long heading that wraps onto two lines",
                   "P Body text set in the usual size, more of it than there is of the heading."}));
}

TEST(Analyse, LeftMarginFromTheTextEdge) {
  const auto left_margin = [](float x) {
    Sketch page;
    page.text(x, 100, 10, U"one line").text(x, 112, 10, U"and another");
    return one_page(page).margins.left;
  };
  EXPECT_FLOAT_EQ(left_margin(90.3f), 90);
  EXPECT_FLOAT_EQ(left_margin(10), 18);
  EXPECT_FLOAT_EQ(left_margin(200), 144);
}

TEST(Analyse, FontFamilyByCharacterCount) {
  Sketch page;
  page.font("ABCDEF+Georgia-Bold").font("Verdana").font("Calibri");
  page.text(72, 100, 10, U"abcd", {.font = 1}).text(72, 112, 10, U"efgh", {.font = 0});
  page.text(72, 124, 10, U"ij", {.font = 2}).text(72, 136, 10, U"k", {.font = 7});
  EXPECT_EQ(one_page(page).font, "Georgia");  // four characters each: the first name wins
}

}  // namespace
}  // namespace layout_test
