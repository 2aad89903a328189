/*
 * Checks how repeated lines at the top or bottom of pages become headers and footers, with page
 * numbers and page counts turned into fields, and how font names become family names. The page
 * tests build their input with pages_with, which draws each page on a Sketch and reads it back as
 * lines. References to page, line and segment then pick out what furniture_lines is to merge, so
 * the line order that the drawing gives matters to them.
 */
#include <gtest/gtest.h>

#include "sketch.hpp"

namespace layout_test {
namespace {

using Part = FurniturePart;
using Kind = FurniturePart::Kind;

TEST(FurnitureKey, DigitsAndBlanksCollapse) {
  // A run of digits becomes a single "#" and blanks are trimmed and collapsed, so a line that
  // differs only in its number has the same key on each page.
  EXPECT_EQ(furniture_key("  Chapter   3 "), "Chapter #");
  EXPECT_EQ(furniture_key("2024-03-01"), "#-#-#");
  EXPECT_EQ(furniture_key("Page 12 of 40"), furniture_key("Page 7 of 40"));
  EXPECT_EQ(furniture_key("   "), "");
  EXPECT_EQ(furniture_key(""), "");
}

TEST(FamilyName, OfficeFamilies) {
  // A prefix of six capitals and a plus sign is dropped, but "AbcdeF+" has small letters and stays
  // part of the name.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"ABCDEF+TimesNewRomanPS-BoldMT", "Times New Roman"},
      {"Helvetica", "Arial"},
      {"MinionPro-Regular", "MinionPro"},
      {"FuturaPT,Bold", "FuturaPT"},
      {"AbcdeF+Foo", "AbcdeF+Foo"},
      {"MyFontPSMT", "MyFont"},
      {"CourierNewPS-ItalicMT", "Courier New"},
  };
  for (const auto& [name, family] : cases) EXPECT_EQ(family_name(name), family) << name;
}

// `count` pages, each with the given header texts (page number as {}) on one line.
std::vector<PageLines> pages_with(std::size_t count, const std::vector<std::pair<float, std::string>>& header,
                                  float y = 40) {
  std::vector<PageLines> pages;
  for (std::size_t p = 0; p < count; ++p) {
    Sketch page;
    for (const auto& [x, text] : header) {
      std::string filled = text;
      if (auto at = filled.find("{}"); at != std::string::npos) filled.replace(at, 2, std::to_string(p + 1));
      // Widens byte by byte, so the header texts given here must be ASCII.
      std::u32string wide(filled.begin(), filled.end());
      page.text(x, y, 9, wide);
    }
    page.text(72, 400, 11, U"Body text");
    pages.push_back(read_page(page.page()).lines);
  }
  return pages;
}

std::vector<SegRef> header_refs(const std::vector<PageLines>& pages) {
  std::vector<SegRef> refs;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (std::size_t s = 0; s < pages[p].lines[0].segs.size(); ++s) refs.push_back({p, 0, s});
  }
  return refs;
}

TEST(FurnitureLines, PageFieldsOnlyInVaryingText) {
  // "Page {} of 12" changes from page to page, so both its numbers become fields. The title is the
  // same on each page, so its 2024 stays literal.
  auto pages = pages_with(12, {{72, "Page {} of 12"}, {400, "Annual Report 2024"}});
  // Pages 1 and 2 lose their title: page 3 is the first with the most pieces.
  std::vector<SegRef> refs = header_refs(pages);
  std::erase_if(refs, [](const SegRef& r) { return r.page < 2 && r.seg == 1; });
  const Furniture header = furniture_lines(pages, refs, true);
  ASSERT_EQ(header.lines.size(), 1u);
  ASSERT_EQ(header.lines[0].size(), 2u);
  EXPECT_EQ(
      header.lines[0][0].parts,
      (std::vector<Part>{
          {Kind::Literal, "Page "}, {Kind::PageNumber, {}}, {Kind::Literal, " of "}, {Kind::PageCount, {}}}));
  EXPECT_EQ(header.lines[0][0].align, Align::Left);
  EXPECT_EQ(header.lines[0][1].parts, (std::vector<Part>{{Kind::Literal, "Annual Report 2024"}}));
  EXPECT_EQ(header.lines[0][1].align, Align::Right);
  ASSERT_TRUE(header.band);
  // The band starts 0.8 of the text size above the line's position: 40 - 7.2 = 32.8.
  EXPECT_FLOAT_EQ(header.band->first, 40 - 0.8f * 9);

  const Furniture footer = furniture_lines(pages, refs, false);
  EXPECT_TRUE(footer.lines.empty());
  EXPECT_FALSE(footer.band);
}

TEST(FurnitureParts, NumbersThatAreNeitherStayLiteral) {
  std::vector<Part> parts;
  std::string digits = "12", buffer = "p. ";
  furniture_parts(digits, buffer, parts, true, 12, 12);  // the last page: the page number wins
  EXPECT_EQ(parts, (std::vector<Part>{{Kind::Literal, "p. "}, {Kind::PageNumber, {}}}));
  parts.clear(), digits = "7", buffer.clear();
  // On page 3 of 12, a 7 is neither the page nor the count. It joins the buffer as plain text, and
  // no part is made yet.
  furniture_parts(digits, buffer, parts, true, 3, 12);
  EXPECT_TRUE(parts.empty());
  EXPECT_EQ(buffer, "7");
  digits = "99999999999999999999999";  // does not read as a number
  furniture_parts(digits, buffer, parts, true, 3, 12);
  EXPECT_TRUE(parts.empty());
}

TEST(FurnitureLines, CentredNumberAndTwoLines) {
  auto pages = pages_with(3, {{301, "{}"}}, 760);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    Sketch extra;
    extra.text(72, 775, 8, U"Confidential");
    pages[p].lines.push_back(read_page(extra.page()).lines.lines[0]);
  }
  std::vector<SegRef> refs;
  for (std::size_t p = 0; p < pages.size(); ++p) refs.insert(refs.end(), {{p, 1, 0}, {p, 2, 0}});
  const Furniture footer = furniture_lines(pages, refs, false);
  ASSERT_EQ(footer.lines.size(), 2u);
  EXPECT_EQ(footer.lines[0][0].align, Align::Center);
  EXPECT_EQ(footer.lines[0][0].parts, (std::vector<Part>{{Kind::PageNumber, {}}}));
  EXPECT_EQ(footer.lines[1][0].parts, (std::vector<Part>{{Kind::Literal, "Confidential"}}));
}

}  // namespace
}  // namespace layout_test
