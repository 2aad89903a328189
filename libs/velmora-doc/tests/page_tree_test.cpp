// The page list and page geometry.

#include <gtest/gtest.h>

#include <velmora_testing/testing.hpp>

#include "fixtures.hpp"

namespace doc_test {
namespace {

using velmora_doc::Box;
using velmora_doc::DocErrorKind;
using velmora_testing::PdfBuilder;

// Pages must be a reference, so a direct dictionary counts as no page tree. Asking for the count
// reports that there are no pages, whereas calls that take an index report it as out of range of 0
// pages.
TEST(PageList, CatalogWithoutPagesReferenceHasNoPages) {
  PdfBuilder b;
  b.set_root(b.add("<< /Type /Catalog /Pages << /Type /Pages /Kids [] /Count 0 >> >>"));
  Document doc = load(b.build());
  EXPECT_EQ(doc.page_count().error().message(), "document has no pages");
  EXPECT_EQ(doc.page_media_box(3).error().message(), "page index 3 out of range (document has 0 pages)");
  EXPECT_EQ(doc.rotate_page(0, 90).error().kind, DocErrorKind::PageOutOfRange);
}

TEST(PageList, PassesOverKidsThatAreNoPagesAndEndsOnCycles) {
  PdfBuilder b;
  // The number add returns is kept for set_root; the references inside the bodies are written by
  // hand and depend on the order of the calls.
  int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
  // 3 has no Type and 4 another Type than Page, but neither has Kids: both
  // are read as pages, as PDFium reads them; 5 is a Pages node whose Kids lead
  // back to the root.
  b.add("<< /Type /Pages /Kids [6 0 R 3 0 R 4 0 R 7 0 R 5 0 R 8 0 R] /Count 3 >>");  // 2
  b.add("<< /Parent 2 0 R /MediaBox [0 0 10 10] >>");                                // 3
  b.add("<< /Type /Annot >>");                                                       // 4
  b.add("<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] >>");                           // 5
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");                  // 6
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");                  // 7
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");                  // 8
  b.set_root(catalog);
  Document doc = load(b.build());
  // The list follows the order of Kids and not the object numbers, and Count, which says 3, does
  // not limit it. Node 5 leads back to the root, which was already visited, so it adds nothing and
  // the walk goes on to object 8.
  EXPECT_EQ(doc.page_ids(), (std::vector<ObjectId>{id(6), id(3), id(4), id(7), id(8)}));
  // Indexes 1 and 3 are objects 3 and 7, so lookups by index use the same order as the list.
  EXPECT_EQ(doc.page_media_box(1).value(), (Box{0, 0, 10, 10}));
  EXPECT_EQ(doc.page_media_box(3).value(), (Box{0, 0, 200, 200}));
}

// The nearest MediaBox up the Parent chain decides, even if it is malformed: a box with three
// numbers, or with an element that is no number, hides the parent's good one and gives the
// default, 612 by 792. The climb covers 64 nodes with the page included. With 62 nodes between
// page and root the root is the 64th and still counts; with 69 it is out of reach. The corners are
// returned as stored, not sorted.
TEST(PageGeometry, MediaBoxInheritance) {
  struct Case {
    const char* name;
    std::string pdf;
    Box expected;
  };
  const Case cases[] = {
      {"own box", one_page_pdf("/MediaBox [0 0 595 842]"), {0, 0, 595, 842}},
      {"from the grandparent", nested_pdf(1, "", "/MediaBox [0 0 595 842]"), {0, 0, 595, 842}},
      {"malformed own box hides the parent's",
       one_page_pdf("/MediaBox [0 0 612]", "/MediaBox [0 0 595 842]"),
       {0, 0, 612, 792}},
      {"element of another kind", one_page_pdf("/MediaBox [0 0 612 /A]"), {0, 0, 612, 792}},
      {"none anywhere", one_page_pdf(""), {0, 0, 612, 792}},
      {"root beyond the 64th node", nested_pdf(69, "", "/MediaBox [0 0 595 842]"), {0, 0, 612, 792}},
      {"root at the 64th node", nested_pdf(62, "", "/MediaBox [0 0 595 842]"), {0, 0, 595, 842}},
      {"corners as stored", one_page_pdf("/MediaBox [612 792 0 0]"), {612, 792, 0, 0}},
      {"reals", one_page_pdf("/MediaBox [0.5 0 100.25 4]"), {0.5f, 0, 100.25f, 4}},
      {"element naming a stream", one_page_pdf("/MediaBox [0 0 612 4 0 R]"), {0, 0, 612, 792}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = load(c.pdf);
    auto box = doc.page_media_box(0);
    // Fatal, since the next line dereferences the result; the message names the error when a
    // lookup fails.
    ASSERT_TRUE(box) << box.error().message();
    EXPECT_EQ(*box, c.expected);
  }
}

// The finders a page visit hands out answer as inherited_page_entry does, also
// where a page's Parent chain is not the path the walk came down, is deeper
// than the 64 nodes followed, or leads past the root.
TEST(PageGeometry, VisitedPagesInheritWhatTheirParentChainsGive) {
  PdfBuilder b;
  const int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
  // Holds a MediaBox but no Rotate, so a page that gets its Rotate from node 4 or 7 can be told
  // from one that climbs straight to the root.
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R 8 0 R] /Count 5 /MediaBox [0 0 500 600] >>");  // 2
  b.add("<< /Type /Page /Parent 2 0 R /Rotate 90 >>");                                           // 3
  // Object 6 also climbs through this node, although the walk reaches it directly from the root.
  // Using the walk's own path would miss this Rotate and CropBox.
  b.add("<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Rotate 180 /CropBox 9 0 R >>");            // 4
  b.add("<< /Type /Page /Parent 4 0 R /MediaBox [0 0 10 20] >>");                                // 5
  // Listed by the root, its Parent names node 4.
  b.add("<< /Type /Page /Parent 4 0 R >>");  // 6
  // Its chain ends here, so object 8 gets Rotate 270 and no MediaBox, though the root that lists
  // it has one.
  b.add("<< /Type /Pages /Rotate 270 >>");   // 7, above a root that names it
  // Listed by the root, its Parent names a node outside the tree.
  b.add("<< /Type /Page /Parent 7 0 R >>");  // 8
  b.add("[1 2 30 40]");                      // 9
  b.set_root(catalog);
  // The two nested files lie on either side of the 64-node limit. In the last file the root's
  // Parent is the catalog, so the chain goes on above the root.
  const std::vector<std::pair<const char*, std::string>> files = {
      {"mixed tree", b.build()},
      {"chain beyond the 64th node", nested_pdf(69, "", "/MediaBox [0 0 595 842]")},
      {"chain at the 64th node", nested_pdf(62, "", "/MediaBox [0 0 595 842]")},
      {"root with a Parent", one_page_pdf("", "/Parent 1 0 R /Rotate 90")},
  };
  for (const auto& [name, pdf] : files) {
    SCOPED_TRACE(name);
    Document doc = load(pdf);
    std::vector<ObjectId> visited;
    doc.visit_pages(
        [&](ObjectId page, const pdfobj::Dictionary& dict, const Document::InheritedEntries& inherited) {
          visited.push_back(page);
          // Comparing addresses shows that the visit hands out the dictionary held in the graph
          // and not a copy.
          EXPECT_EQ(&dict, &doc.edited_graph().find(page)->as_dict());
          for (const char* key : {"MediaBox", "CropBox", "Rotate", "Type", "Kids"}) {
            SCOPED_TRACE(key);
            const pdfobj::Object* found = inherited(key);
            const std::optional<pdfobj::Object> expected = doc.inherited_page_entry(page, key);
            // The finder reports a missing entry as null, inherited_page_entry as an empty
            // optional. They have to agree on that before the values can be compared, so the check
            // is fatal.
            ASSERT_EQ(found != nullptr, expected.has_value());
            if (found) EXPECT_EQ(*found, *expected);
          }
        });
    // The visit must cover the same pages in the same order as the page list. It also catches a
    // visit that calls back too rarely, in which case the checks inside would not run.
    EXPECT_EQ(visited, doc.page_ids());
  }
}

TEST(PageGeometry, UnreadableNodeOnTheWayUpIsAnError) {
  Document doc = load(one_page_pdf("", ""));
  // This is a copy, so the new Parent takes effect when replace_object puts the dictionary back.
  pdfobj::Dictionary page = dict(doc, id(3));
  page.set("Parent", pdfobj::Object(id(40)));
  doc.replace_object(id(3), pdfobj::Object(page));
  // The page list walks Kids, so the page is still found; its Parent is not.
  EXPECT_EQ(doc.page_media_box(0).error().kind, DocErrorKind::Load);
  // This lookup returns a plain optional, so the broken chain reads the same as an entry that is
  // nowhere.
  EXPECT_EQ(doc.inherited_page_entry(id(3), "MediaBox"), std::nullopt);
}

// The visible box is the CropBox clipped to the MediaBox, with the corners of both sorted first.
// If the CropBox is malformed, lies outside, or leaves a strip of only 0.5, the whole MediaBox is
// used, so a bad crop doesn't make the page vanish.
TEST(PageGeometry, VisibleBox) {
  struct Case {
    const char* entries;
    Box expected;
  };
  const Case cases[] = {
      {"/MediaBox [612 792 0 0]", {0, 0, 612, 792}},
      {"/MediaBox [0 0 612 792] /CropBox [-10 -10 1000 1000]", {0, 0, 612, 792}},
      {"/MediaBox [0 0 612 792] /CropBox [700 700 800 800]", {0, 0, 612, 792}},
      {"/MediaBox [0 0 612 792] /CropBox [100 100 100.5 300]", {0, 0, 612, 792}},
      {"/MediaBox [0 0 612 792] /CropBox [50 50 300 400]", {50, 50, 300, 400}},
      {"/MediaBox [0 0 612 792] /CropBox [300 400 50 50]", {50, 50, 300, 400}},
      {"/MediaBox [0 0 612 792] /CropBox [50 50 300]", {0, 0, 612, 792}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    Document doc = load(one_page_pdf(c.entries));
    EXPECT_EQ(doc.page_visible_box(0).value(), c.expected);
  }
  // The CropBox is inherited like the MediaBox: here the page has just the one and the root the
  // other.
  Document inherited = load(one_page_pdf("/MediaBox [0 0 612 792]", "/CropBox [50 50 300 400]"));
  EXPECT_EQ(inherited.page_visible_box(0).value(), (Box{50, 50, 300, 400}));
}

// The result is one of 0, 90, 180 and 270. Values are brought into one turn and then cut down to a
// quarter turn: -90 gives 270, 450 gives 90, 100 gives 90 and 45 gives 0. A real or a name counts
// as 0. The page's own 0 is a value and hides the root's 90.
TEST(PageGeometry, Rotation) {
  struct Case {
    const char* page;
    const char* root;
    int expected;
  };
  const Case cases[] = {
      {"/Rotate -90", "", 270},       {"/Rotate 450", "", 90},
      {"/Rotate 100", "", 90},        {"/Rotate 45", "", 0},
      {"/Rotate 90.0", "", 0},        {"", "/Rotate 180", 180},
      {"/Rotate /A", "", 0},          {"", "", 0},
      {"/Rotate 0", "/Rotate 90", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " | " + c.root);
    Document doc = load(one_page_pdf(c.page, c.root));
    EXPECT_EQ(doc.page_rotation(0).value(), c.expected);
  }
}

}  // namespace
}  // namespace doc_test
