// Page edits: delete, rotate, crop, reorder, insert and link.

#include <gtest/gtest.h>

#include <velmora_doc/page_tree.hpp>
#include <velmora_testing/testing.hpp>

#include "fixtures.hpp"

namespace doc_test {
namespace {

using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;
using velmora_doc::Box;
using velmora_doc::DocErrorKind;
using velmora_testing::make_numbered_pdf;
using velmora_testing::PdfBuilder;

// 1 catalog; 2 root [3 6]; 3 intermediate node [4 5] with `middle_entries`;
// 4, 5, 6 pages (4 and 5 below 3); 7 shared font; 8 content stream.
std::string two_level_pdf(std::string_view middle_entries = "", std::string_view root_entries = "") {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 " + std::string(root_entries) + " >>");
  b.add("<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 " + std::string(middle_entries) + " >>");
  // Objects 4 and 5 name node 3 as Parent, so what middle_entries sets reaches page indexes 0 and
  // 1 but not index 2, object 6, which hangs directly from the root.
  b.add("<< /Type /Page /Parent 3 0 R /Contents 8 0 R >>");
  b.add("<< /Type /Page /Parent 3 0 R /Contents 8 0 R >>");
  b.add("<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.add_stream("", "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
  b.set_root(1);
  return b.build();
}

// A missing or non-integer Count reads as -1, which no test expects, so it shows up as a failed
// comparison.
std::int64_t count_of(const Document& doc, ObjectId node) {
  return dict(doc, node).get_int("Count").value_or(-1);
}

// A document must keep at least one page. The refusal leaves the page list and the number of
// objects as they were.
TEST(DeletePage, NeverTheOnlyPage) {
  Document doc = load(make_numbered_pdf(1));
  auto before = doc.edited_graph().size();
  EXPECT_EQ(doc.delete_page(0).error().message(), "document has no pages");
  EXPECT_EQ(doc.page_count().value(), 1u);
  EXPECT_EQ(doc.edited_graph().size(), before);
  // With a single page even an index out of range reports NoPages: that check comes before the
  // range check.
  EXPECT_EQ(doc.delete_page(5).error().kind, DocErrorKind::NoPages);
}

TEST(DeletePage, LastOfTwo) {
  Document doc = load(make_numbered_pdf(2));
  // Index 2 is one past the end. With two pages the deletion could go ahead, so here the range
  // error is reported.
  EXPECT_EQ(doc.delete_page(2).error().message(), "page index 2 out of range (document has 2 pages)");
  ASSERT_TRUE(doc.delete_page(1));
  EXPECT_EQ(doc.page_count().value(), 1u);
  // Deleting has to lower the root's Count along with taking the page out of Kids.
  EXPECT_EQ(count_of(doc, id(2)), 1);
  EXPECT_TRUE(doc.object(id(7)));  // the page object stays in the graph
  expect_saves(doc, 1);
}

// Index 1 is object 5, below node 3. Node 3 goes from 2 to 1 and the root from 3 to 2; a change to
// the direct parent alone would leave the root's total wrong.
TEST(DeletePage, CountsGoDownOnEveryAncestor) {
  Document doc = load(two_level_pdf());
  ASSERT_TRUE(doc.delete_page(1));
  EXPECT_EQ(doc.page_ids(), (std::vector<ObjectId>{id(4), id(6)}));
  EXPECT_EQ(count_of(doc, id(3)), 1);
  EXPECT_EQ(count_of(doc, id(2)), 2);
  expect_saves(doc, 2);
}

// Kids lists object 3 twice. Deleting index 0 removes both entries, leaving object 4 alone, while
// Count goes from 3 to 2.
TEST(DeletePage, EveryOccurrenceInKidsGoesAndCountDropsByOne) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 >>");
  b.add("<< /Type /Page /Parent 2 0 R >>");
  b.add("<< /Type /Page /Parent 2 0 R >>");
  b.set_root(1);
  Document doc = load(b.build());
  ASSERT_EQ(doc.page_count().value(), 3u);
  ASSERT_TRUE(doc.delete_page(0));
  EXPECT_EQ(doc.page_ids(), (std::vector<ObjectId>{id(4)}));
  EXPECT_EQ(count_of(doc, id(2)), 2);
}

// Kids may be a reference to an array object. Deleting and inserting must edit that array, object
// 3, and leave the reference in the node; writing a direct array into the node would leave object
// 3 stale.
TEST(PageTreeEdits, KidsBehindAReferenceAreChangedInTheirOwnObject) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids 3 0 R /Count 2 >>");
  b.add("[4 0 R 5 0 R]");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>");
  b.set_root(1);
  Document doc = load(b.build());

  ASSERT_TRUE(doc.delete_page(0));
  EXPECT_EQ(*doc.array_at(id(3)).value(), (Array{Object(id(5))}));
  EXPECT_EQ(dict(doc, id(2)).get_ref("Kids"), id(3));

  // Inserting after index 0, the one page left, puts the new page at index 1.
  auto added = doc.insert_blank_page(0, true);
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(*added, 1u);
  ASSERT_EQ(doc.array_at(id(3)).value()->size(), 2u);
  EXPECT_EQ(dict(doc, id(2)).get_ref("Kids"), id(3));
  EXPECT_EQ(count_of(doc, id(2)), 2);
  // The new page takes the size of the page it was placed beside, 200 by 300, and not the 612 by
  // 792 default.
  EXPECT_EQ(doc.page_media_box(1).value(), (Box{0, 0, 200, 300}));
  expect_saves(doc, 2);
}

// Fields whose widgets sat on a deleted page would keep that page reachable
// (through each widget's P) and carry it into every full rewrite.
TEST(DeletePage, DropsTheDeletedPagesWidgetsFromTheForm) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm 10 0 R >>");                                // 1
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");                                   // 2
  b.add("<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R 9 0 R] >>");                       // 3: deleted
  b.add("<< /Type /Page /Parent 2 0 R /Annots [7 0 R] >>");                                   // 4
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /P 3 0 R /Rect [0 0 10 10] >>");  // 5
  b.add("<< /Type /Annot /Subtype /Widget /Parent 8 0 R /P 3 0 R /Rect [0 0 10 10] >>");      // 6
  b.add("<< /Type /Annot /Subtype /Widget /Parent 8 0 R /P 4 0 R /Rect [0 0 10 10] >>");      // 7
  b.add("<< /FT /Tx /T (group) /Kids [6 0 R 7 0 R] >>");                                      // 8
  b.add("<< /Type /Annot /Subtype /Text /P 3 0 R /Rect [0 0 10 10] >>");                      // 9
  b.add("<< /Fields [5 0 R 8 0 R] >>");                                                       // 10
  b.set_root(1);
  Document doc = load(b.build());
  ASSERT_TRUE(doc.delete_page(0));
  // Object 5 is field and widget in one and sat on the deleted page, so it leaves Fields. The
  // group field 8 stays, because its widget 7 is on the remaining page.
  EXPECT_EQ(dict(doc, id(10)).get("Fields")->as_array(), (Array{Object(id(8))}));
  // Inside the group just the deleted page's widget, 6, is taken out.
  EXPECT_EQ(dict(doc, id(8)).get("Kids")->as_array(), (Array{Object(id(7))}));

  Document rewritten = expect_saves(doc, 1);
  // Nothing reaches the page, its two widgets or its text annotation any more, so the rewrite
  // leaves them out. Object numbers are kept, which is why the ids can be looked up again in the
  // new document.
  for (std::uint32_t gone : {3u, 5u, 6u, 9u}) EXPECT_FALSE(rewritten.object(id(gone))) << gone;
  EXPECT_TRUE(rewritten.object(id(7)));
}

// Object 3 is in Kids twice, at indexes 0 and 2, and deleting index 1 removes object 4. Page 3 is
// still shown, so its field must stay. The form is a direct dictionary in the catalog here, not an
// object of its own.
TEST(DeletePage, WidgetsOfAPageStillInTheTreeKeepTheirFields) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 >>");
  b.add("<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>");
  b.add("<< /Type /Page /Parent 2 0 R >>");
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /P 3 0 R /Rect [0 0 10 10] >>");
  b.set_root(1);
  Document doc = load(b.build());
  ASSERT_TRUE(doc.delete_page(1));  // page 3 stays listed
  EXPECT_EQ(dict(doc, id(1)).get_dict("AcroForm")->get("Fields")->as_array(), (Array{Object(id(5))}));
}

// The page is found through Kids, but deleting it needs its Parent to know which node to edit. The
// integer 2 is no reference, so the call fails with NoRootPages.
TEST(DeletePage, MissingParentIsNoRootPages) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.add("<< /Type /Page /Parent 2 >>");  // a Parent that is no reference
  b.add("<< /Type /Page /Parent 2 0 R >>");
  b.set_root(1);
  Document doc = load(b.build());
  EXPECT_EQ(doc.delete_page(0).error().kind, DocErrorKind::NoRootPages);
}

// The stored value is the effective rotation plus the given degrees, brought into 0..359: 0 - 90
// gives 270, 270 + 180 gives 90, and -450 gives 270. It is not rounded to quarter turns, so 45 is
// stored as 45. A real on the page counts as 0 and still hides the inherited 90, hence 0 + 90 = 90
// in the last case.
TEST(RotatePage, AddsToTheEffectiveRotation) {
  struct Case {
    const char* page;
    const char* root;
    std::int32_t degrees;
    std::int64_t stored;
  };
  // The case with the largest 64-bit value overflows if the degrees are added first. Reduced first
  // it is 7, and (7 + 2147483647) % 360 = 134.
  const Case cases[] = {
      {"", "/Rotate 90", 90, 180},  // inherited 90 counts
      {"/Rotate 0", "", -90, 270},
      {"/Rotate 0", "", 45, 45},
      {"/Rotate 270", "", 180, 90},
      {"", "", -450, 270},
      {"/Rotate 9223372036854775807", "", 2147483647, (9223372036854775807LL % 360 + 2147483647LL) % 360},
      {"/Rotate 90.0", "/Rotate 90", 90, 90},  // a real is no rotation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " | " + c.root + " | " + std::to_string(c.degrees));
    Document doc = load(one_page_pdf(c.page, c.root));
    ASSERT_TRUE(doc.rotate_page(0, c.degrees));
    EXPECT_EQ(dict(doc, id(3)).get_int("Rotate"), c.stored);
  }
  // The inherited rotation is checked through a save as well: the sum is written on the page, so
  // the root's 90 must not be added again on reading.
  Document doc = load(one_page_pdf("", "/Rotate 90"));
  ASSERT_TRUE(doc.rotate_page(0, 90));
  Document rewritten = expect_saves(doc, 1);
  EXPECT_EQ(rewritten.page_rotation(0).value(), 180);
}

// The corners are neither sorted nor clipped here, even when the first is the upper right one.
// Putting them in order is left to the code that reads the box.
TEST(SetCropBox, WritesTheCornersAsGiven) {
  Document doc = load(make_numbered_pdf(1));
  ASSERT_TRUE(doc.set_crop_box(0, Box{600, 800, 10, 10}));
  EXPECT_EQ(doc.number_array(*dict(doc, id(5)).get("CropBox")), (Box{600, 800, 10, 10}));
  // Numbers are stored as reals even when they are whole.
  EXPECT_TRUE(dict(doc, id(5)).get("CropBox")->as_array()[0].is_real());
  expect_saves(doc, 1);
}

// The view rectangle is measured from the lower left of the page as shown. At 90 degrees view x
// runs along page y, and view y runs back from the right edge: x 0..100 becomes y 0..100, and y
// 0..50 becomes x 562..612. With a CropBox at (100, 100), view -50..50 is 50..150 on the page,
// clipped to 100..150. Corners given in reverse order are sorted before clipping.
TEST(CropToViewRect, MapsTheRotatedViewIntoPageSpace) {
  struct Case {
    const char* page;
    Box view;
    Box crop;
  };
  const Case cases[] = {
      {"/MediaBox [0 0 612 792]", {10, 20, 110, 220}, {10, 20, 110, 220}},
      {"/MediaBox [0 0 612 792] /Rotate 90", {0, 0, 100, 50}, {562, 0, 612, 100}},
      {"/MediaBox [0 0 612 792] /Rotate 180", {0, 0, 100, 50}, {512, 742, 612, 792}},
      {"/MediaBox [0 0 612 792] /Rotate 270", {0, 0, 100, 50}, {0, 692, 50, 792}},
      {"/MediaBox [0 0 612 792] /CropBox [100 100 300 300]", {-50, -50, 50, 50}, {100, 100, 150, 150}},
      {"/MediaBox [0 0 612 792]", {700, 700, 500, 500}, {500, 500, 612, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Document doc = load(one_page_pdf(c.page));
    auto done = doc.crop_page_to_view_rect(0, c.view);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(doc.number_array(*dict(doc, id(3)).get("CropBox")), c.crop);
  }
}

// The second rectangle does touch the page, but is only 0.5 wide: a sliver that small is refused
// like a rectangle wholly outside. No CropBox may be written on failure.
TEST(CropToViewRect, RefusesWhatMissesTheVisiblePage) {
  const Box misses[] = {{700, 800, 900, 1000}, {10, 10, 10.5f, 300}, {-20, -20, -5, -5}};
  for (Box view : misses) {
    Document doc = load(one_page_pdf("/MediaBox [0 0 612 792]"));
    EXPECT_EQ(doc.crop_page_to_view_rect(0, view).error().message(),
              "the crop rectangle does not overlap the visible page");
    EXPECT_FALSE(dict(doc, id(3)).contains("CropBox"));
  }
}

// The order must name each page index exactly once. The refused ones have a duplicate, an index
// out of range, too few entries and too many. In the error, got is the length of the order and
// pages the page count, so the first two cases report {2, 2}.
TEST(ReorderPages, SwapsAndChecksThePermutation) {
  Document doc = load(make_numbered_pdf(2));
  const std::pair<std::vector<std::uint32_t>, std::pair<std::size_t, std::size_t>> refused[] = {
      {{0, 0}, {2, 2}}, {{0, 2}, {2, 2}}, {{0}, {1, 2}}, {{1, 0, 2}, {3, 2}}};
  for (const auto& [order, counts] : refused) {
    auto r = doc.reorder_pages(order);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DocErrorKind::BadPermutation);
    EXPECT_EQ(r.error().got, counts.first);
    EXPECT_EQ(r.error().pages, counts.second);
  }
  // Entry i names the old index of the page that comes to stand at i. A refused order changes
  // nothing, so the same document can be used here.
  const std::uint32_t swap[] = {1, 0};
  ASSERT_TRUE(doc.reorder_pages(swap));
  EXPECT_EQ(doc.page_ids(), (std::vector<ObjectId>{id(7), id(5)}));
  Document rewritten = expect_saves(doc, 2);
  // Looking at the content as well shows that it moved with its page and not just the ids.
  EXPECT_NE(text(rewritten.page_content_bytes(0).value()).find("Page 2"), std::string::npos);
}

// Re-parenting cuts a page off from its intermediate nodes: what it inherited
// from them must come along, or it loses fonts, size and rotation.
TEST(ReorderPages, KeepsWhatPagesInheritedFromIntermediateNodes) {
  // The root has a MediaBox too, of another size: if a page lost what node 3 gave it, it would
  // read 612 by 792 instead of 300 by 400 and the test would notice.
  Document doc = load(two_level_pdf(
      "/Resources << /Font << /F1 7 0 R >> >> /MediaBox [0 0 300 400] /CropBox [10 10 290 390] /Rotate 90",
      "/MediaBox [0 0 612 792]"));
  // Read before the move, while the resources still come from node 3, to compare with afterwards.
  auto resources_before = doc.page_resources(0).value();
  const std::uint32_t order[] = {2, 1, 0};
  ASSERT_TRUE(doc.reorder_pages(order));
  EXPECT_EQ(doc.page_ids(), (std::vector<ObjectId>{id(6), id(5), id(4)}));
  // Indexes 1 and 2 are now objects 5 and 4, the two that hung below node 3. Their Parent is the
  // root, so the values must have been written on the pages themselves.
  for (std::uint32_t moved : {1u, 2u}) {
    SCOPED_TRACE(moved);
    EXPECT_EQ(doc.page_media_box(moved).value(), (Box{0, 0, 300, 400}));
    EXPECT_EQ(doc.page_visible_box(moved).value(), (Box{10, 10, 290, 390}));
    EXPECT_EQ(doc.page_rotation(moved).value(), 90);
    EXPECT_EQ(doc.page_resources(moved).value(), resources_before);
    EXPECT_EQ(dict(doc, page_id(doc, moved)).get_ref("Parent"), id(2));
  }
  // What the root holds is still inherited: not copied.
  EXPECT_FALSE(dict(doc, id(6)).contains("MediaBox"));
  // Object 6 was below the root all along and still takes its box from there.
  EXPECT_EQ(doc.page_media_box(0).value(), (Box{0, 0, 612, 792}));
  EXPECT_EQ(count_of(doc, id(2)), 3);
  expect_saves(doc, 3);
}

// The flag places the new page after the given index when true and before it when false, and the
// call returns the new page's index. The original, object 5, is at index 1 both times: first
// pushed there by the page in front, then left there by the page added behind.
TEST(InsertBlankPage, BeforeAndAfter) {
  Document doc = load(make_numbered_pdf(1));
  EXPECT_EQ(doc.insert_blank_page(0, false).value(), 0u);
  EXPECT_EQ(page_id(doc, 1), id(5));
  EXPECT_EQ(doc.insert_blank_page(1, true).value(), 2u);
  EXPECT_EQ(page_id(doc, 1), id(5));
  EXPECT_EQ(doc.page_count().value(), 3u);
  EXPECT_EQ(count_of(doc, id(2)), 3);
  Dictionary blank = dict(doc, page_id(doc, 0));
  // The reference page is not rotated, so the blank one gets no Rotate. Resources is present but
  // empty, and without Contents nothing is drawn.
  EXPECT_FALSE(blank.contains("Rotate"));
  EXPECT_FALSE(blank.contains("Contents"));
  EXPECT_EQ(blank.get_dict("Resources")->size(), 0u);
  EXPECT_EQ(doc.page_media_box(0).value(), (Box{0, 0, 612, 792}));
  // With three pages index 3 is out of range, even for inserting after it; to append, use the last
  // page's index.
  EXPECT_EQ(doc.insert_blank_page(3, true).error().kind, DocErrorKind::PageOutOfRange);
  expect_saves(doc, 3);
}

// Index 1 is object 5 below node 3. The effective rotation and boxes are written on the new page
// itself, including the MediaBox that comes from the root, although the page could inherit them.
// The new page joins node 3, so its Count rises to 3 and the root's to 4.
TEST(InsertBlankPage, TakesTheReferencePagesGeometry) {
  Document doc = load(two_level_pdf("/Rotate 90 /CropBox [5 5 200 200]", "/MediaBox [0 0 595 842]"));
  auto index = doc.insert_blank_page(1, true);
  ASSERT_TRUE(index) << index.error().message();
  EXPECT_EQ(*index, 2u);
  Dictionary blank = dict(doc, page_id(doc, 2));
  EXPECT_EQ(blank.get_int("Rotate"), 90);
  EXPECT_EQ(doc.number_array(*blank.get("CropBox")), (Box{5, 5, 200, 200}));
  EXPECT_EQ(doc.number_array(*blank.get("MediaBox")), (Box{0, 0, 595, 842}));
  EXPECT_EQ(blank.get_ref("Parent"), id(3));
  EXPECT_EQ(count_of(doc, id(3)), 3);
  EXPECT_EQ(count_of(doc, id(2)), 4);
  expect_saves(doc, 4);
}

// A loop holding the page list must still find the right pages after it
// deletes, inserts, duplicates or reorders some: each change reads the list again.
TEST(PageIndexScope, TreeChangesWhileHeldKeepLookupsRight) {
  Document doc = load(two_level_pdf());
  // Held until the end of the test, so the edits and lookups that follow run with the page list in
  // use.
  const Document::PageIndexScope index(doc);
  auto expect_fresh = [&](std::string_view after) {
    SCOPED_TRACE(after);
    // Counted on a copy, because the copy does not use the held list and so gives an independent
    // answer.
    const std::uint32_t n = static_cast<std::uint32_t>(Document(doc).page_ids().size());
    EXPECT_EQ(doc.page_ids(), Document(doc).page_ids());  // a copy walks the tree
    EXPECT_EQ(doc.page_count().value(), n);
    // One past the end must fail; a list left over from before a deletion would still find a page
    // there.
    EXPECT_EQ(doc.page_rotation(n).error().kind, DocErrorKind::PageOutOfRange);
    // Each index names the page a fresh walk finds there.
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_TRUE(doc.set_crop_box(i, Box{0, 0, 100.0f + i, 100}));
    // Copied after the crop boxes are set, so that it contains them.
    const Document walked = doc;
    for (std::uint32_t i = 0; i < n; ++i)
      EXPECT_EQ(walked.page_visible_box(i).value(), (Box{0, 0, 100.0f + i, 100}));
  };
  expect_fresh("made");
  ASSERT_TRUE(doc.delete_page(0));
  expect_fresh("delete");
  ASSERT_TRUE(doc.insert_blank_page(0, true));
  expect_fresh("insert");
  ASSERT_TRUE(doc.duplicate_page(1));
  expect_fresh("duplicate");
  // Deleting, inserting and duplicating took the three pages to 2, 3 and 4, so the order needs
  // four entries.
  const std::uint32_t order[] = {3, 2, 1, 0};
  ASSERT_TRUE(doc.reorder_pages(order));
  expect_fresh("reorder");
  {
    const Document::PageIndexScope inner(doc);  // leaves the outer one in charge
    ASSERT_TRUE(doc.delete_page(3));
  }
  // The end of the inner scope must not drop or freeze the outer list, and the deletion made
  // inside must show in it.
  expect_fresh("inner scope ended");
  // A change that leaves the tree alone must also be seen through the held list.
  ASSERT_TRUE(doc.rotate_page(2, 90));
  EXPECT_EQ(doc.page_rotation(2).value(), 90);
}

// Object 4 names the root as Parent, but the root's Kids does not list it. The new page can't be
// given a place beside it, so the call fails instead of appending it somewhere.
TEST(LinkPageBeside, ReferencePageMissingFromItsParentsKids) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R >>");
  b.add("<< /Type /Page /Parent 2 0 R >>");  // not listed
  b.set_root(1);
  Document doc = load(b.build());
  ObjectId fresh = doc.add_object(Object(Dictionary{}));
  EXPECT_EQ(doc.link_page_beside(id(4), fresh, true).error().message(), "document has no root Pages object");
}

// A missing Count and one that is no integer both start from 0: incrementing then gives 1, and
// decrementing stops at 0 and never goes negative.
TEST(Counts, IncrementAndDecrement) {
  Dictionary node;
  velmora_doc::page_tree::increment_count(node);
  EXPECT_EQ(node.get_int("Count"), 1);
  node.set("Count", pdfobj::name("x"));
  velmora_doc::decrement_count(node);
  EXPECT_EQ(node.get_int("Count"), 0);
  velmora_doc::decrement_count(node);
  EXPECT_EQ(node.get_int("Count"), 0);
  node.set("Count", Object(4));
  velmora_doc::page_tree::increment_count(node);
  EXPECT_EQ(node.get_int("Count"), 5);
}

}  // namespace
}  // namespace doc_test
