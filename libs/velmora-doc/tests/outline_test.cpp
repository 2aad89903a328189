// The outline, destinations and link targets.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <velmora_testing/testing.hpp>

#include "fixtures.hpp"

namespace doc_test {
namespace {

using velmora_doc::LinkTarget;
using velmora_doc::OutlineItem;
using velmora_testing::PdfBuilder;

// 1 catalog (with `catalog_entries`); 2 root; 3, 4, 5 pages; 6 the outline
// root with First 7 (when `items` is not empty); items from 7 on, each body as
// given (the caller writes First/Next/Dest).
std::string outline_pdf(const std::vector<std::string>& items, std::string_view catalog_entries = "",
                        std::string_view outlines = "/Outlines 6 0 R") {
  PdfBuilder b;
  b.add(fmt::format("<< /Type /Catalog /Pages 2 0 R {} {} >>", outlines, catalog_entries));
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
  // The pages carry no MediaBox of their own; they inherit the root's.
  for (int i = 0; i < 3; ++i) b.add("<< /Type /Page /Parent 2 0 R >>");
  // Without items there is no object 7, so the outline root must not name one.
  b.add(items.empty() ? "<< /Type /Outlines >>" : "<< /Type /Outlines /First 7 0 R >>");
  // Objects are numbered in the order they are added, so items[i] becomes object 7 + i. The tests
  // rely on this when they write Next, First or a reference to an extra object.
  for (const std::string& item : items) b.add(item);
  b.set_root(1);
  return b.build();
}

// Counts the items of this level and, by recursion, those of all levels below.
std::size_t count_items(const std::vector<OutlineItem>& items) {
  std::size_t n = items.size();
  for (const auto& i : items) n += count_items(i.children);
  return n;
}

// A destination names its page by reference or by a zero-based number: [5 0 R ...] is the third
// page, index 2, and [1 /Fit] is index 1. Item 10 has both a Dest to a missing object and an
// action to a real page, which shows that the action is not a fallback for a bad Dest.
TEST(Outline, TitlesAndPages) {
  Document doc = load(outline_pdf({
      "<< /Title (Intro) /Dest [5 0 R /XYZ 0 0 0] /Next 8 0 R >>",             // 7
      "<< /Title <FEFF00410042> /Dest [1 /Fit] /Next 9 0 R /First 11 0 R >>",  // 8
      "<< /Title (\xE9) /Dest [5 /Fit] /Next 10 0 R >>",                       // 9: no such page
      "<< /Dest [99 0 R /Fit] /A << /S /GoTo /D [3 0 R /Fit] >> >>",           // 10
      "<< /Title (Child) /A << /S /GoTo /D [4 0 R /Fit] >> >>",                // 11
  }));
  auto items = doc.outline().value();
  // Item 11 hangs below item 8 through First, so four items are left at the top level. The check
  // is fatal because the lines below index into the list.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].title, "Intro");
  EXPECT_EQ(items[0].page, 2u);
  EXPECT_EQ(items[1].title, "AB");
  EXPECT_EQ(items[1].page, 1u);
  ASSERT_EQ(items[1].children.size(), 1u);
  EXPECT_EQ(items[1].children[0].page, 1u);
  EXPECT_EQ(items[2].title, "\xC3\xA9");
  EXPECT_EQ(items[2].page, std::nullopt);  // a page number the document does not have
  EXPECT_EQ(items[3].title, "");
  EXPECT_EQ(items[3].page, std::nullopt);  // Dest decides, even when it leads nowhere
}

// Titles decode as the document's properties do: bytes 0x80..0x9F are
// PDFDocEncoding's punctuation and ligatures, an undefined one U+FFFD.
TEST(Outline, TitlesInPdfDocEncoding) {
  // In order, 80 gives U+2022, 8D gives U+201C, 93 gives U+FB01 and 9F gives U+FFFD.
  Document doc = load(outline_pdf({"<< /Title <808D939F> /Dest [3 0 R /Fit] >>"}));
  auto items = doc.outline().value();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "\u2022\u201C\uFB01\uFFFD");
}

// No Outlines entry, an entry that is not a reference, and an outline root without First all give
// a successful result with an empty list, not an error.
TEST(Outline, MissingOrDirectOutlineIsEmpty) {
  EXPECT_TRUE(load(outline_pdf({}, "", "")).outline().value().empty());
  EXPECT_TRUE(load(outline_pdf({}, "", "/Outlines << /First 7 0 R >>")).outline().value().empty());
  EXPECT_TRUE(load(outline_pdf({})).outline().value().empty());
}

// Item 8 points back to 7 with Next and to itself with First. Both were already taken when those
// links are read, so the walk ends with two items and B has no children. Without such a check it
// would never end.
TEST(Outline, CycleGivesEachItemOnce) {
  Document doc =
      load(outline_pdf({"<< /Title (A) /Next 8 0 R >>", "<< /Title (B) /Next 7 0 R /First 8 0 R >>"}));
  auto items = doc.outline().value();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[1].children.empty());
}

TEST(Outline, DepthIsLimitedTo32Levels) {
  std::vector<std::string> items;
  for (int i = 0; i < 40; ++i) {
    // Item i is object 7 + i, so its child is 8 + i; the last of the 40 has no First and ends the
    // chain.
    items.push_back(i + 1 < 40 ? fmt::format("<< /Title (L{}) /First {} 0 R >>", i, 8 + i)
                               : fmt::format("<< /Title (L{}) >>", i));
  }
  auto outline = load(outline_pdf(items)).outline().value();
  int depth = 0;
  const std::vector<OutlineItem>* level = &outline;
  // Each level holds a single item, so following the first child counts the levels. L0 to L31
  // remain, and the eight deeper items are cut off without an error.
  while (!level->empty()) {
    ++depth;
    level = &level->front().children;
  }
  EXPECT_EQ(depth, 32);
}

// The limit keeps the items read first and drops the rest, so a longer outline still gives a
// usable result. Titles count from 0, which makes I19999 the 20000th item.
TEST(Outline, AtMost20000Items) {
  std::vector<std::string> items;
  for (int i = 0; i < 25000; ++i)
    items.push_back(i + 1 < 25000 ? fmt::format("<< /Title (I{}) /Next {} 0 R >>", i, 8 + i)
                                  : "<< /Title (last) >>");
  auto outline = load(outline_pdf(items)).outline().value();
  // Fatal, because back() on an empty list would be undefined.
  ASSERT_EQ(count_items(outline), 20000u);
  EXPECT_EQ(outline.back().title, "I19999");
}

TEST(Destinations, NamedDestinations) {
  // 7.. items; 12 the name tree's kid; 13 a dictionary destination.
  const char* catalog =
      "/Dests << /Front << /D [3 0 R /Fit] >> /Loop1 /Loop2 /Loop2 /Loop1 /Ref 13 0 R >> "
      "/Names << /Dests << /Kids [12 0 R] >> >>";
  // Names are looked up in the catalog's Dests dictionary, strings in the name tree below Names.
  // "chapter2" lies within the kid's Limits and leads to object 13, whose D names object 5, page
  // index 2. "zzz" is outside the Limits and finds nothing. Loop1 and Loop2 name each other, and
  // the lookup must give up on them.
  Document doc = load(outline_pdf(
      {
          "<< /Title (by name) /Dest /Front /Next 8 0 R >>",                                           // 7
          "<< /Title (loop) /Dest /Loop1 /Next 9 0 R >>",                                              // 8
          "<< /Title (tree) /Dest (chapter2) /Next 10 0 R >>",                                         // 9
          "<< /Title (outside limits) /Dest (zzz) /Next 11 0 R >>",                                    // 10
          "<< /Title (through a reference) /Dest /Ref >>",                                             // 11
          "<< /Limits [(chapter1) (chapter3)] /Names [(chapter1) [3 0 R /Fit] (chapter2) 13 0 R] >>",  // 12
          "<< /D [5 0 R /Fit] >>",                                                                     // 13
      },
      catalog));
  auto items = doc.outline().value();
  // Objects 12 and 13 are passed as items just to get their numbers; no Next or First leads to
  // them, so five items come out.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].page, 0u);
  EXPECT_EQ(items[1].page, std::nullopt);
  EXPECT_EQ(items[2].page, 2u);
  EXPECT_EQ(items[3].page, std::nullopt);
  EXPECT_EQ(items[4].page, 2u);
}

// A URI is trimmed, and a blank one gives no target. A URI action without its URI gives none
// either, even with a good Dest beside it, whereas a Launch action lets Dest decide. An action
// entry that leads to an integer also gives no target.
TEST(LinkTarget, UriAndPageTargets) {
  struct Case {
    const char* annot;
    std::optional<LinkTarget> target;
  };
  const Case cases[] = {
      {"/A << /S /URI /URI (  https://example.org/a  ) >>",
       LinkTarget{LinkTarget::Uri{"https://example.org/a"}}},
      {"/A << /S /URI /URI (   ) >>", std::nullopt},
      {"/A << /S /URI >> /Dest [3 0 R /Fit]", std::nullopt},
      {"/A 9 0 R", std::nullopt},  // an integer
      {"/A << /S /GoTo /D [4 0 R /Fit] >>", LinkTarget{LinkTarget::Page{1}}},
      {"/Dest [5 0 R /Fit]", LinkTarget{LinkTarget::Page{2}}},
      {"/A << /S /Launch >> /Dest [5 0 R /Fit]", LinkTarget{LinkTarget::Page{2}}},
      {"/Dest [7 /Fit]", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annot);
    // The link is object 7 and the number 42 is object 9, which the "/A 9 0 R" case needs; the
    // empty dictionary in between fills number 8.
    Document doc = load(outline_pdf(
        {fmt::format("<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] {} >>", c.annot), "<< >>", "42"}));
    EXPECT_EQ(doc.link_target(id(7)), c.target);
  }
  // An annotation id that is not in the document gives no target, just as a link without one does.
  EXPECT_EQ(load(outline_pdf({})).link_target(id(70)), std::nullopt);
}

// A reference to a string is resolved first and its bytes are then decoded, whether written as
// literal or hex. An object that is no string, such as the integer 5, gives empty text.
TEST(DecodePdfText, FollowsOnceAndDecodes) {
  Document doc = load(outline_pdf({"(\xE9t\xE9)", "<FEFF00E9>"}));
  EXPECT_EQ(doc.decode_pdf_text(pdfobj::Object(id(7))), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(doc.decode_pdf_text(pdfobj::Object(id(8))), "\xC3\xA9");
  EXPECT_EQ(doc.decode_pdf_text(pdfobj::Object(5)), "");
}

}  // namespace
}  // namespace doc_test
