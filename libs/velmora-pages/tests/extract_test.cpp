// Extraction and splitting, checked with qpdf and poppler.

#include <fmt/format.h>

#include <filesystem>
#include <limits>
#include <tuple>

#include "support.hpp"

namespace {

using namespace pages_test;
using velmora_testing::PdfBuilder;
using velmora_testing::TempDir;

// gtest makes a new fixture, and with it a new `dir`, for each test.
class Extract : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so missing readers show up as this
  // one failure.
  void SetUp() override { ASSERT_TRUE(readers_installed()); }
  TempDir dir;
};

// Three pages sized 100, 101 and 102 points wide, each showing its number.
Bytes three_pages() {
  // The width tells which source page an output page came from: index 0 is 100 points wide, index
  // 2 is 102.
  std::vector<velmora_testing::PageSpec> pages;
  for (int i = 0; i < 3; ++i)
    pages.push_back({100.0 + i, 200, fmt::format("BT /F1 12 Tf 10 100 Td (Page {}) Tj ET", i + 1), ""});
  return to_bytes(velmora_testing::make_simple_pdf(pages));
}

// A three-page tagged document in which pages 2 and 3 leave their words
// (Bravo, Charlie) in every place a careless extraction keeps: a shared form
// XObject, structure elements with replacement texts, named destinations, the
// open action, an outline, a link from page 1, a form field and a note.
Bytes tagged_three_pages() {
  PdfBuilder b;
  // Catalog, pages and structure refer to one another in circles, so their numbers are reserved
  // first and their bodies set once all of them are known.
  const int catalog = b.reserve(), tree = b.reserve(), p1 = b.reserve(), p2 = b.reserve(), p3 = b.reserve();
  const int struct_root = b.reserve(), document = b.reserve(), e1 = b.reserve(), e2 = b.reserve(),
            e3 = b.reserve();
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // The form has its own font resource, and its name FmB is listed on the page tree node. Page 1
  // therefore inherits a way to reach it without ever drawing it.
  const int form_b =
      b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 300 100] /Resources << /Font << /F1 " +
                       std::to_string(font) + " 0 R >> >>",
                   "BT /F1 12 Tf 0 10 Td (Bravo form) Tj ET", true);
  // All three pages number their marked content 0, so a structure element's K of 0 can be told
  // apart only by its Pg.
  const int c1 = b.add_stream("", "/P << /MCID 0 >> BDC BT /F1 24 Tf 72 700 Td (Alpha text) Tj ET EMC", true);
  const int c2 =
      b.add_stream("", "/P << /MCID 0 >> BDC BT /F1 24 Tf 72 700 Td (Bravo text) Tj ET EMC /FmB Do", true);
  const int c3 =
      b.add_stream("", "/P << /MCID 0 >> BDC BT /F1 24 Tf 72 700 Td (Charlie text) Tj ET EMC", true);
  // Sits on the kept page but leads to page 3 through the named destination, so it has to go
  // together with its Contents.
  const int link_away =
      b.add(fmt::format("<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /Dest (charlie) /Contents "
                        "(Charlie link) /P {} 0 R >>",
                        p1));
  // The counterpart that must stay: it leads from page 1 to page 1.
  const int link_home =
      b.add(fmt::format("<< /Type /Annot /Subtype /Link /Rect [72 560 200 580] /Dest [{} 0 R /Fit] >>", p1));
  // Field and widget in one dictionary, listed below in both Fields and CO, so dropping page 2 has
  // to clear it from the form as well as from the page.
  const int widget =
      b.add(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (bravo_field) /V (Bravo value) /Rect "
                        "[72 500 200 520] /P {} 0 R "
                        ">>",
                        p2));
  // An annotation that is structure content itself: StructParent 3 leads to the single-element
  // entry of the parent tree, and e3 points back with an OBJR.
  const int note =
      b.add(fmt::format("<< /Type /Annot /Subtype /Text /Rect [72 400 90 420] /Contents (Charlie note) /P {} "
                        "0 R /StructParent 3 >>",
                        p3));
  // One destination on a kept page and one on a dropped page in the same node, so the name tree
  // must be filtered rather than kept or removed whole.
  const int names =
      b.add(fmt::format("<< /Names [(alpha) [{} 0 R /Fit] (charlie) [{} 0 R /Fit]] >>", p1, p3));
  const int outlines = b.reserve();
  const int item =
      b.add(fmt::format("<< /Title (Charlie chapter) /Parent {} 0 R /Dest [{} 0 R /Fit] >>", outlines, p3));
  b.set(outlines, fmt::format("<< /Type /Outlines /First {0} 0 R /Last {0} 0 R /Count 1 >>", item));

  // OpenAction shows page 3 and the only outline item leads there too, so neither has anything
  // left to open once page 1 stands alone.
  b.set(catalog,
        fmt::format("<< /Type /Catalog /Pages {} 0 R /StructTreeRoot {} 0 R /MarkInfo << /Marked true >> "
                    "/Names << /Dests {} 0 R >> /OpenAction [{} 0 R /Fit] /Outlines {} 0 R "
                    "/AcroForm << /Fields [{} 0 R] /CO [{} 0 R] >> >>",
                    tree, struct_root, names, p3, outlines, widget, widget));
  // The pages have no MediaBox or Resources of their own and depend on this node for both.
  b.set(tree, fmt::format("<< /Type /Pages /Kids [{} 0 R {} 0 R {} 0 R] /Count 3 /MediaBox [0 0 612 792] "
                          "/Resources << /Font << /F1 {} 0 R >> /XObject << /FmB {} 0 R >> >> >>",
                          p1, p2, p3, font, form_b));
  b.set(p1, fmt::format(
                "<< /Type /Page /Parent {} 0 R /Contents {} 0 R /StructParents 0 /Annots [{} 0 R {} 0 R] >>",
                tree, c1, link_away, link_home));
  b.set(p2, fmt::format("<< /Type /Page /Parent {} 0 R /Contents {} 0 R /StructParents 1 /Annots [{} 0 R] >>",
                        tree, c2, widget));
  b.set(p3, fmt::format("<< /Type /Page /Parent {} 0 R /Contents {} 0 R /StructParents 2 /Annots [{} 0 R] >>",
                        tree, c3, note));
  // Keys 0 to 2 hold arrays, one for each page's StructParents, while key 3 holds a bare reference
  // for the note. This exercises both forms of parent-tree value, and the ID tree adds a kept and
  // a dropped element.
  b.set(struct_root,
        fmt::format("<< /Type /StructTreeRoot /K [{0} 0 R] /ParentTree << /Nums [0 [{1} 0 R] 1 [{2} 0 R] "
                    "2 [{3} 0 R] 3 {3} 0 R] >> /IDTree << /Names [(a) {1} 0 R (c) {3} 0 R] >> >>",
                    document, e1, e2, e3));
  // The element has no Pg, so it stays only through its kids: when page 1 is kept, three kids
  // shrink to e1.
  b.set(document, fmt::format("<< /Type /StructElem /S /Document /P {} 0 R /K [{} 0 R {} 0 R {} 0 R] >>",
                              struct_root, e1, e2, e3));
  b.set(e1, fmt::format("<< /Type /StructElem /S /P /P {} 0 R /Pg {} 0 R /K 0 /ActualText (Alpha actual) >>",
                        document, p1));
  b.set(e2, fmt::format("<< /Type /StructElem /S /P /P {} 0 R /Pg {} 0 R /K 0 /ActualText (Bravo actual) >>",
                        document, p2));
  // Mixes a marked-content id with an object reference, two kinds of kid that are judged by
  // different rules.
  b.set(e3,
        fmt::format("<< /Type /StructElem /S /P /P {} 0 R /Pg {} 0 R /K [0 << /Type /OBJR /Obj {} 0 R >>] "
                    "/Alt (Charlie alt) >>",
                    document, p3, note));
  b.set_root(catalog);
  return to_bytes(b.build());
}

TEST_F(Extract, KeepsTheListedPagesInOrder) {
  const Bytes source = three_pages();
  // Descending order with a gap shows that the output follows the list and not the source: the
  // expected widths are 102, then 100.
  const std::uint32_t order[] = {2, 0};
  auto out = velmora_pages::extract_pages(source, order);
  ASSERT_TRUE(out) << out.error().message();
  auto path = save(dir, "two.pdf", *out);
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  EXPECT_EQ(page_sizes(path, 1, 2), (std::vector<std::string>{"102 x 200 pts", "100 x 200 pts"}));
  EXPECT_NE(velmora_testing::pdftotext(path).find("Page 3"), std::string::npos);

  const std::uint32_t twice[] = {1, 1};
  auto repeated = velmora_pages::extract_pages(source, twice);
  ASSERT_TRUE(repeated) << repeated.error().message();
  // A page tree lists a page object once: the repeat is a copy of its own.
  auto pages = kids(load(*repeated));
  ASSERT_EQ(pages.size(), 2u);
  // Different ids show that the two entries are separate page objects.
  EXPECT_NE(pages[0], pages[1]);
  auto twice_path = save(dir, "twice.pdf", *repeated);
  EXPECT_EQ(velmora_testing::qpdf_check(twice_path), "");
  const std::string twice_text = velmora_testing::pdftotext(twice_path);
  // The first and the last match differ only when the text occurs at least twice. If it were
  // missing, both would be npos and the check would fail as well.
  EXPECT_NE(twice_text.find("Page 2"), twice_text.rfind("Page 2"));
}

TEST_F(Extract, ReadsDamagedPageTreesAsPdfiumDoes) {
  // Pages written direct into Kids, one of them without a Type.
  velmora_testing::PdfBuilder b;
  // The references are written as literal numbers, so this relies on the builder numbering objects
  // from 1 in the order they are added.
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add(
      "<< /Type /Pages /Kids [<< /Type /Page /MediaBox [0 0 100 200] >> << /MediaBox [0 0 300 400] >>] "
      "/Count 2 >>");
  b.set_root(1);
  const Bytes source = to_bytes(b.build());
  // Picks the kid without a Type. Its 300 x 400 size shows that it counts as a page and keeps its
  // place after the first.
  const std::uint32_t second[] = {1};
  auto out = velmora_pages::extract_pages(source, second);
  ASSERT_TRUE(out) << out.error().message();
  auto path = save(dir, "second.pdf", *out);
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  EXPECT_EQ(page_sizes(path, 1, 1), (std::vector<std::string>{"300 x 400 pts"}));
}

TEST_F(Extract, Errors) {
  const Bytes source = three_pages();
  EXPECT_EQ(velmora_pages::extract_pages(source, {}).error().message(),
            "extract requires at least one selected page");
  // Index 3 is the first one past a three-page document. The valid 0 before it shows that one bad
  // index fails the whole call.
  const std::uint32_t past[] = {0, 3};
  EXPECT_EQ(velmora_pages::extract_pages(source, past).error().message(),
            "page index 3 out of range (document has 3 pages)");
  const std::uint32_t first[] = {0};
  // rfind with position 0 can match only at the start, so this compares the prefix and leaves the
  // loader's own wording open.
  EXPECT_EQ(velmora_pages::extract_pages(to_bytes("not a pdf"), first)
                .error()
                .message()
                .rfind("failed to load PDF: ", 0),
            0u);
  // A split without groups is refused with the same message as an extraction without pages.
  EXPECT_EQ(velmora_pages::split(source, {}).error().message(),
            "extract requires at least one selected page");
}

TEST_F(Extract, PagesTakeTheirInheritedAttributesAlong) {
  // The middle node gives its pages A4, a quarter turn and the font; the root says Letter.
  PdfBuilder b;
  const int catalog = b.reserve(), root = b.reserve(), middle = b.reserve();
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  const int content = b.add_stream("", "BT /F9 12 Tf 10 100 Td (Inherited words) Tj ET");
  const int page = b.add(fmt::format("<< /Type /Page /Parent {} 0 R /Contents {} 0 R >>", middle, content));
  // Listed first under the root, so the page below the middle node has index 1. Its own MediaBox
  // sets it apart if the wrong page is taken.
  const int other = b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 300 300] >>", root));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", root));
  b.set(root, fmt::format("<< /Type /Pages /Kids [{} 0 R {} 0 R] /Count 2 /MediaBox [0 0 612 792] >>", other,
                          middle));
  // Both this node and the root give a MediaBox, and the nearer one must win: 595 x 842, not 612 x
  // 792.
  b.set(middle, fmt::format("<< /Type /Pages /Parent {} 0 R /Kids [{} 0 R] /Count 1 /MediaBox [0 0 595 842] "
                            "/Rotate 90 /Resources << /Font << /F9 {} 0 R >> >> >>",
                            root, page, font));
  b.set_root(catalog);
  const Bytes source = to_bytes(b.build());

  const std::uint32_t second[] = {1};
  auto out = velmora_pages::extract_pages(source, second);
  ASSERT_TRUE(out) << out.error().message();
  auto path = save(dir, "a4.pdf", *out);
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  EXPECT_EQ(page_sizes(path, 1, 1), (std::vector<std::string>{"595 x 842 pts (A4)"}));
  EXPECT_NE(velmora_testing::run_program({"pdfinfo", path.string()}).out.find("Page rot:        90"),
            std::string::npos);
  // The content draws with F9, which only the middle node's Resources define, so the words can be
  // read back only if the font came along.
  EXPECT_NE(velmora_testing::pdftotext(path).find("Inherited words"), std::string::npos);
}

TEST_F(Extract, TaggedPageLeavesNothingOfTheOtherPages) {
  const std::uint32_t first[] = {0};
  auto out = velmora_pages::extract_pages(tagged_three_pages(), first);
  ASSERT_TRUE(out) << out.error().message();
  auto path = save(dir, "alpha.pdf", *out);
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");

  const std::string text = velmora_testing::pdftotext(path);
  EXPECT_NE(text.find("Alpha text"), std::string::npos);
  // pdftotext sees only what a page draws. The uncompressed file also exposes annotation texts,
  // field values, structure texts and names, as well as objects that were left behind unused.
  const std::string plain = uncompressed(dir, path);
  EXPECT_NE(plain.find("Alpha text"), std::string::npos);
  // Both cases are searched because destination and field names are lowercase while the drawn
  // words are capitalized.
  for (const char* word : {"Bravo", "Charlie", "charlie", "bravo"}) {
    EXPECT_EQ(text.find(word), std::string::npos) << word;
    EXPECT_EQ(plain.find(word), std::string::npos) << word;
  }

  // What belongs to page 1 stays: its element and text, its own link, its named destination.
  EXPECT_NE(plain.find("Alpha actual"), std::string::npos);
  EXPECT_NE(plain.find("(alpha)"), std::string::npos);
  auto graph = load(*out);
  const auto& cat = catalog(graph);
  EXPECT_FALSE(cat.contains("Outlines"));
  EXPECT_FALSE(cat.contains("OpenAction"));
  const auto& page = dict(graph, pdfobj::Object(kids(graph)[0]));
  // Of the two links only the one to page 1 is left.
  EXPECT_EQ(page.get_array("Annots")->size(), 1u);
  const auto& parent_tree = dict(graph, *dict(graph, *cat.get("StructTreeRoot")).get("ParentTree"));
  // Nums alternates keys and values, so size 2 means one entry: of the keys 0 to 3 only 0
  // survives.
  EXPECT_EQ(parent_tree.get_array("Nums")->size(), 2u);
  // The form itself stays, with its only field gone.
  EXPECT_TRUE(dict(graph, *cat.get("AcroForm")).get_array("Fields")->empty());
}

TEST_F(Extract, FieldsFollowTheirWidgets) {
  // A parent field with one widget on each page, and a field only on page 2.
  PdfBuilder b;
  const int catalog = b.reserve(), tree = b.reserve(), p1 = b.reserve(), p2 = b.reserve(),
            parent = b.reserve();
  // The two widgets have no T of their own and belong to one parent field, so the field has to
  // survive with fewer kids when only one of the pages is kept.
  const int kid1 = b.add(fmt::format(
      "<< /Type /Annot /Subtype /Widget /Parent {} 0 R /Rect [0 0 10 10] /P {} 0 R >>", parent, p1));
  const int kid2 = b.add(fmt::format(
      "<< /Type /Annot /Subtype /Widget /Parent {} 0 R /Rect [0 0 10 10] /P {} 0 R >>", parent, p2));
  // A field that is its own widget, on page 2 only. Its value serves as a marker to search for in
  // the output.
  const int lone =
      b.add(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (lone) /V (secret) /Rect [0 0 10 10] "
                        "/P {} 0 R >>",
                        p2));
  b.set(parent, fmt::format("<< /FT /Tx /T (shared) /Kids [{} 0 R {} 0 R] >>", kid1, kid2));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R /AcroForm << /Fields [{} 0 R {} 0 R] >> >>",
                             tree, parent, lone));
  b.set(tree, fmt::format("<< /Type /Pages /Kids [{} 0 R {} 0 R] /Count 2 >>", p1, p2));
  b.set(p1,
        fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 200 200] /Annots [{} 0 R] >>", tree, kid1));
  b.set(p2, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 200 200] /Annots [{} 0 R {} 0 R] >>",
                        tree, kid2, lone));
  b.set_root(catalog);

  const std::uint32_t first[] = {0};
  auto out = velmora_pages::extract_pages(to_bytes(b.build()), first);
  ASSERT_TRUE(out) << out.error().message();
  auto path = save(dir, "fields.pdf", *out);
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  auto graph = load(*out);
  const auto& fields = *dict(graph, *pages_test::catalog(graph).get("AcroForm")).get_array("Fields");
  // The shared field is left and the lone one is gone.
  ASSERT_EQ(fields.size(), 1u);
  const auto& shared = dict(graph, fields[0]);
  EXPECT_EQ(shared.get("T")->as_string().bytes, "shared");
  // The widget on page 2 must leave Kids as well, or the field would still lead to the dropped
  // page.
  EXPECT_EQ(shared.get_array("Kids")->size(), 1u);
  // Searched in the uncompressed file, so the value may not remain even in an object that nothing
  // refers to.
  EXPECT_EQ(uncompressed(dir, path).find("secret"), std::string::npos);
}

TEST_F(Extract, PagesKeepTheirLabels) {
  using Label = std::tuple<pdfobj::Integer, std::string, pdfobj::Integer>;  // first page, style, number
  // `nums` is the source's PageLabels array, `picked` the zero-based pages to extract, and
  // `labels` the ranges expected in the output.
  struct Case {
    const char* nums;  // of four pages
    std::vector<std::uint32_t> picked;
    std::vector<Label> labels;
  };
  const Case cases[] = {
      // i, ii, 1, 2 become 2, ii, then 1 and 2 again: the third page starts a
      // range, the fourth continues it.
      {"0 << /S /r >> 2 << /S /D >>", {3, 1, 2, 3}, {{0, "D", 2}, {1, "r", 2}, {2, "D", 1}}},
      // i, iii: pages of one range that were not neighbours each start one.
      {"0 << /S /r >>", {0, 2}, {{0, "r", 1}, {1, "r", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nums);
    // (The edit moves the offsets; the reader finds the objects again.)
    std::string pdf = velmora_testing::make_simple_pdf({{}, {}, {}, {}});
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    // Needs the builder to write the catalog exactly like this; otherwise find gives npos and
    // replace throws.
    pdf.replace(pdf.find(catalog), catalog.size(),
                fmt::format("<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [{}] >> >>", c.nums));
    auto out = velmora_pages::extract_pages(to_bytes(pdf), c.picked);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(velmora_testing::qpdf_check(save(dir, "labels.pdf", *out)), "");
    auto graph = load(*out);
    const auto& nums = *dict(graph, *pages_test::catalog(graph).get("PageLabels")).get_array("Nums");
    std::vector<Label> labels;
    for (std::size_t i = 0; i + 1 < nums.size(); i += 2) {
      const auto& d = dict(graph, nums[i + 1]);
      // S and St are read without a check for absence, so the output is expected to write both in
      // each range, even where St is 1.
      labels.emplace_back(nums[i].as_int(), *d.get_name("S"), d.get("St")->as_int());
    }
    EXPECT_EQ(labels, c.labels);
  }
}

TEST_F(Extract, SplitMakesOneFilePerGroup) {
  // The groups differ in size, and the widths checked below tell which pages went into which file.
  auto parts = velmora_pages::split(three_pages(), {{0, 1}, {2}});
  ASSERT_TRUE(parts) << parts.error().message();
  ASSERT_EQ(parts->size(), 2u);
  auto first = save(dir, "p1.pdf", (*parts)[0]);
  auto second = save(dir, "p2.pdf", (*parts)[1]);
  EXPECT_EQ(velmora_testing::qpdf_check(first), "");
  EXPECT_EQ(velmora_testing::qpdf_check(second), "");
  EXPECT_EQ(page_sizes(first, 1, 2), (std::vector<std::string>{"100 x 200 pts", "101 x 200 pts"}));
  EXPECT_EQ(page_sizes(second, 1, 1), (std::vector<std::string>{"102 x 200 pts"}));
  // The first group is valid, yet the split gives no parts at all: one bad index fails the whole
  // plan.
  EXPECT_EQ(velmora_pages::split(three_pages(), {{0}, {5}}).error().message(),
            "page index 5 out of range (document has 3 pages)");
}

// Each part of `plan` is what extracting its pages alone from `source` makes.
void expect_parts_match_extraction(const Bytes& source, const velmora_pages::Plan& plan) {
  // ASSERT macros need a void function and leave only this helper, so a caller with several plans
  // or files goes on to the next one.
  auto parts = velmora_pages::split(source, plan);
  ASSERT_TRUE(parts) << parts.error().message();
  ASSERT_EQ(parts->size(), plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    auto alone = velmora_pages::extract_pages(source, plan[i]);
    ASSERT_TRUE(alone) << alone.error().message();
    // Compares the finished files as bytes, so a part may not differ even in numbering or object
    // order. It also requires that writing the same pages twice gives the same bytes.
    EXPECT_EQ((*parts)[i], *alone) << "part " << i;
  }
}

// A split reads the source once for all its parts and gives each only what
// it reaches without the other pages; each part must still be what
// extracting its pages alone from the whole document makes.
TEST_F(Extract, SplitPartsMatchTheirOwnExtraction) {
  // The first plan gives each page its own part. The second covers pages out of order and a page
  // repeated within one part.
  for (const velmora_pages::Plan& plan :
       {velmora_pages::Plan{{0}, {1}, {2}}, velmora_pages::Plan{{2, 0}, {1, 1}}}) {
    expect_parts_match_extraction(tagged_three_pages(), plan);
  }
  // The catalog names a page directly, one that lists itself and a second
  // page as its kids: it is the first page and also the tree's root, which
  // the part holding only the second page still needs.
  {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    // Object 2 is a page and a tree node at once, and its own first kid. The walk has to count it
    // once as a page and still go on to object 3, whose Parent it is.
    b.add("<< /Type /Page /Kids [2 0 R 3 0 R] /MediaBox [0 0 300 200] /Contents 4 0 R >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R >>");
    b.add_stream("", "BT /F1 18 Tf 30 150 Td (First page) Tj ET");
    b.add_stream("", "BT /F1 18 Tf 30 150 Td (Second page) Tj ET");
    b.set_root(1);
    expect_parts_match_extraction(to_bytes(b.build()), {{0}, {1}});
  }
  // Real producers' files, page by page: links, named destinations, forms,
  // tagged structure, damaged and odd page trees.
  int split_files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(velmora_testing::source_dir() / "tests/corpus")) {
    if (entry.path().extension() != ".pdf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Bytes source = to_bytes(velmora_testing::read_file(entry.path()));
    // The page count, as a page past the end reports it.
    const std::uint32_t past_end[] = {std::numeric_limits<std::uint32_t>::max()};
    auto refused = velmora_pages::extract_pages(source, past_end);
    ASSERT_FALSE(refused);
    // Another kind of error means that the file could not be read as a document, so there is
    // nothing to split; it is passed over and not counted.
    if (refused.error().kind != velmora_pages::PagesError::Kind::PageOutOfRange) continue;  // unreadable
    velmora_pages::Plan single_pages;
    // One group per page makes each part leave out all the other pages, which is where shared
    // objects are most easily lost or kept by mistake.
    for (std::uint32_t page = 0; page < refused.error().page_count; ++page) single_pages.push_back({page});
    expect_parts_match_extraction(source, single_pages);
    ++split_files;
  }
  // Without a lower bound, an empty corpus or one that could not be read would pass without
  // comparing anything.
  EXPECT_GE(split_files, 30);
}

}  // namespace
