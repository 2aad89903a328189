// Page duplication.

#include <gtest/gtest.h>

#include <pdfobj/reader.hpp>
#include <velmora_doc/page_tree.hpp>
#include <velmora_testing/testing.hpp>

#include "fixtures.hpp"

namespace doc_test {
namespace {

using pdfobj::Array;
using pdfobj::decode_text_string;
using pdfobj::Dictionary;
using pdfobj::Object;
using velmora_doc::DocErrorKind;
using velmora_testing::PdfBuilder;

// 1 catalog (with `catalog_entries`), 2 root [3 4], 3 the page to copy (with
// `page_entries`), 4 a second page (with `other_entries`); further objects
// follow from 5 in the order the caller adds them.
struct Fixture {
  // Public so that a test can add objects 5 and up before it calls doc().
  PdfBuilder b;
  // The ids come from the order of these four calls, and the bodies refer to them by fixed number,
  // so no call may be moved or inserted. MediaBox sits on the root, which lets both pages inherit
  // it.
  Fixture(std::string_view page_entries, std::string_view catalog_entries = "",
          std::string_view other_entries = "") {
    b.add("<< /Type /Catalog /Pages 2 0 R " + std::string(catalog_entries) + " >>");
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
    b.add("<< /Type /Page /Parent 2 0 R " + std::string(page_entries) + " >>");
    b.add("<< /Type /Page /Parent 2 0 R " + std::string(other_entries) + " >>");
    b.set_root(1);
  }
  // Builds from what has been added so far, so call it after the last add.
  Document doc() const { return load(b.build()); }
};

// Gives the field's own /T and not the full dotted name. The field must have a /T, because the
// lookup result is dereferenced at once.
std::string field_name(const Document& doc, ObjectId field) {
  return decode_text_string(dict(doc, field).get("T")->as_string().bytes);
}

// Keeps the array's order, which the tests use to pair copies with their sources. The elements are
// expected to be references.
std::vector<ObjectId> refs(const Object& array) {
  std::vector<ObjectId> out;
  for (const Object& e : array.as_array()) out.push_back(e.as_ref());
  return out;
}

TEST(DuplicatePage, PlainPageIsCopiedRightAfterItself) {
  Fixture f("/StructParents 4 /B [9 0 R] /Rotate 90 /Resources << >> /VLMKeep 1");
  Document doc = f.doc();
  auto index = doc.duplicate_page(0);
  ASSERT_TRUE(index) << index.error().message();
  // The copy takes index 1 and pushes the old second page, object 4, to index 2.
  EXPECT_EQ(*index, 1u);
  auto ids = doc.page_ids();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], id(3));
  EXPECT_EQ(ids[2], id(4));
  Dictionary source = dict(doc, id(3));
  Dictionary copy = dict(doc, ids[1]);
  // Both keys are taken out of the source's dictionary before comparing, so equality shows that
  // the copy lacks exactly these two and keeps the rest, the unknown /VLMKeep included.
  source.remove("StructParents");
  source.remove("B");
  EXPECT_EQ(copy, source);
  // With three pages the last valid index is 2, so 3 is the first one refused. The save check
  // below still expects three pages.
  EXPECT_EQ(doc.duplicate_page(3).error().kind, DocErrorKind::PageOutOfRange);
  expect_saves(doc, 3);
}

TEST(DuplicatePage, ContentStreamsAreCopiedIntoADirectArray) {
  Fixture f("/Contents 5 0 R");
  f.b.add("[6 0 R 7 0 R]");
  f.b.add_stream("", "0 0 m 10 10 l S");
  f.b.add_stream("", "BT ET", true);
  Document doc = f.doc();
  ASSERT_TRUE(doc.duplicate_page(0));
  Dictionary copy_page = dict(doc, page_id(doc, 1));
  const Object* contents = copy_page.get("Contents");
  ASSERT_TRUE(contents && contents->is_array());
  auto copies = refs(*contents);
  ASSERT_EQ(copies.size(), 2u);
  // The fixture's highest object is 7, so a larger number proves a new object rather than a shared
  // stream.
  for (ObjectId c : copies) EXPECT_GT(c.num, 7u);
  // The whole stream is compared, dictionary and stored data together.
  EXPECT_EQ(doc.object(copies[0]).value()->as_stream(), doc.object(id(6)).value()->as_stream());
  EXPECT_EQ(doc.page_content_bytes(1).value(), doc.page_content_bytes(0).value());
  expect_saves(doc, 3);
}

TEST(DuplicatePage, ContentArraysThatNestWithoutEndAreAnError) {
  Fixture f("/Contents 5 0 R");
  // Object 5 is an array that contains itself, so flattening it would never finish without a
  // limit.
  f.b.add("[5 0 R]");
  Document doc = f.doc();
  auto r = doc.duplicate_page(0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DocErrorKind::Load);
  // The failed call must not leave a half-made copy in the page tree.
  EXPECT_EQ(doc.page_count().value(), 2u);
}

TEST(DuplicatePage, LinksBetweenAnnotationsFollowTheCopies) {
  Fixture f("/Annots [5 0 R 6 0 R 7 0 R 99 0 R]", "", "/Annots [8 0 R]");
  f.b.add("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Popup 6 0 R /P 3 0 R /StructParent 2 >>");  // 5
  f.b.add("<< /Type /Annot /Subtype /Popup /Rect [0 0 90 90] /Parent 5 0 R /P 3 0 R >>");                // 6
  f.b.add("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /IRT 8 0 R /P 3 0 R >>");                    // 7
  f.b.add("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /P 4 0 R >>");                               // 8
  Document doc = f.doc();
  ASSERT_TRUE(doc.duplicate_page(0));
  ObjectId copy_page = page_id(doc, 1);
  auto annots = refs(*dict(doc, copy_page).get("Annots"));
  ASSERT_EQ(annots.size(), 3u);  // the unreadable 99 0 R is left out
  Dictionary text = dict(doc, annots[0]), popup = dict(doc, annots[1]), reply = dict(doc, annots[2]);
  // The popup and its parent refer to each other, so both copies need their new ids before the
  // links can be right. Links between copied annotations move to the copies.
  EXPECT_EQ(text.get_ref("Popup"), annots[1]);
  EXPECT_EQ(popup.get_ref("Parent"), annots[0]);
  // Object 8 belongs to the other page and was not copied, so the reply still refers to the
  // original.
  EXPECT_EQ(reply.get_ref("IRT"), id(8));
  for (const Dictionary& a : {text, popup, reply}) EXPECT_EQ(a.get_ref("P"), copy_page);
  EXPECT_FALSE(text.contains("StructParent"));
  EXPECT_EQ(dict(doc, id(5)).get_ref("Popup"), id(6));  // the source is untouched
  expect_saves(doc, 3);
}

TEST(DuplicatePage, MergedFieldGetsTheNextFreeName) {
  Fixture f("/Annots [5 0 R]", "/AcroForm << /Fields [5 0 R] >>");
  f.b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (x) /Rect [0 0 10 10] /P 3 0 R >>");
  Document doc = f.doc();
  ASSERT_TRUE(doc.duplicate_page(0));
  ObjectId first = refs(*dict(doc, page_id(doc, 1)).get("Annots"))[0];
  // The plain name is held by the source field, so the numbering of copies starts at 2.
  EXPECT_EQ(field_name(doc, first), "name_2");
  EXPECT_EQ(dict(doc, first).get_ref("P"), page_id(doc, 1));

  ASSERT_TRUE(doc.duplicate_page(0));
  // The page at index 0 is copied again and the new copy goes in at index 1, ahead of the earlier
  // one. Index 1 is thus always the latest copy, and its field skips name and name_2.
  ObjectId second = refs(*dict(doc, page_id(doc, 1)).get("Annots"))[0];
  EXPECT_EQ(field_name(doc, second), "name_3");

  // The direct form was moved into an object of its own to take the fields.
  auto form = dict(doc, id(1)).get_ref("AcroForm");
  ASSERT_TRUE(form);
  // New fields are appended behind the existing one, in the order they were made.
  EXPECT_EQ(refs(*dict(doc, *form).get("Fields")), (std::vector<ObjectId>{id(5), first, second}));
  expect_saves(doc, 4);
}

TEST(DuplicatePage, KidWidgetsGetANewFieldUnderTheSameParent) {
  // Field 6 has widgets on both pages: 7 and 8 on the page to copy, 9 on the other. Its parent,
  // field 5, supplies the first part of the full name.
  Fixture f("/Annots [7 0 R 8 0 R]", "/AcroForm << /Fields [5 0 R] >>", "/Annots [9 0 R]");
  f.b.add("<< /T (person) /Kids [6 0 R] >>");  // 5
  f.b.add(
      "<< /T (addr) /FT /Tx /Ff 4096 /DA (/Helv 0 Tf 0 g) /Parent 5 0 R /Kids [7 0 R 8 0 R 9 0 R] "
      "/TU (Address) /VLMOther 1 >>");                                                               // 6
  f.b.add("<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 10 10] /P 3 0 R >>");           // 7
  f.b.add("<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 20 10 30] /P 3 0 R /DA (x) >>");  // 8
  f.b.add("<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 10 10] /P 4 0 R >>");           // 9
  Document doc = f.doc();
  ASSERT_TRUE(doc.duplicate_page(0));
  auto widgets = refs(*dict(doc, page_id(doc, 1)).get("Annots"));
  ASSERT_EQ(widgets.size(), 2u);
  auto new_field = dict(doc, widgets[0]).get_ref("Parent");
  ASSERT_TRUE(new_field);
  // Both copied widgets share one new field, as their sources share field 6, instead of getting a
  // field each.
  EXPECT_EQ(dict(doc, widgets[1]).get_ref("Parent"), new_field);
  // The source widget 8 has a /DA of its own, which its copy does not keep.
  EXPECT_FALSE(dict(doc, widgets[1]).contains("DA"));
  Dictionary field = dict(doc, *new_field);
  EXPECT_EQ(field_name(doc, *new_field), "addr_2");
  // Only the last part of the name changes: the new field hangs under the same parent, so "person"
  // stays and "addr" becomes "addr_2".
  EXPECT_EQ(doc.field_full_name(*new_field), "person.addr_2");
  EXPECT_EQ(refs(*field.get("Kids")), widgets);
  EXPECT_EQ(field.get_ref("Parent"), id(5));
  EXPECT_EQ(field.get_int("Ff"), 4096);
  EXPECT_TRUE(field.contains("TU"));
  // Field entries such as /Ff and /TU are carried over to the new field; an entry that is not a
  // field key stays behind.
  EXPECT_FALSE(field.contains("VLMOther"));
  EXPECT_EQ(refs(*dict(doc, id(5)).get("Kids")), (std::vector<ObjectId>{id(6), *new_field}));
  // Only the widgets of the copied page moved to the new field.
  EXPECT_EQ(refs(*dict(doc, id(6)).get("Kids")), (std::vector<ObjectId>{id(7), id(8), id(9)}));
  expect_saves(doc, 3);
}

TEST(DuplicatePage, NamelessWidgetWithoutParentBecomesField2) {
  Fixture f("/Annots [5 0 R]", "/AcroForm << /Fields [5 0 R] >>");
  f.b.add("<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [0 0 10 10] /P 3 0 R >>");
  Document doc = f.doc();
  ASSERT_TRUE(doc.duplicate_page(0));
  ObjectId copy = refs(*dict(doc, page_id(doc, 1)).get("Annots"))[0];
  // Without a /T to build on, the name starts from "field" and takes the first number used for
  // copies, 2.
  EXPECT_EQ(field_name(doc, copy), "field_2");
  EXPECT_FALSE(dict(doc, copy).contains("Parent"));
  expect_saves(doc, 3);
}

TEST(DuplicatePage, NamesAreComparedAsFullNames) {
  Fixture f("/Annots [5 0 R]", "/AcroForm << /Fields [5 0 R 6 0 R] >>");
  f.b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (x) /Rect [0 0 10 10] /P 3 0 R >>");  // 5
  f.b.add("<< /T (a) /Kids [7 0 R] >>");                                                     // 6
  f.b.add("<< /T (x_2) /FT /Tx /Parent 6 0 R >>");                                           // 7: a.x_2
  Document doc = f.doc();
  ASSERT_TRUE(doc.duplicate_page(0));
  ObjectId copy = refs(*dict(doc, page_id(doc, 1)).get("Annots"))[0];
  // The existing x_2 has the full name a.x_2, so it does not clash with a top-level x_2. Comparing
  // only the last parts would have given x_3.
  EXPECT_EQ(doc.field_full_name(copy), "x_2");
}

TEST(DuplicatePage, AnnotsBehindAReferenceAndAppearancesAreCopied) {
  Fixture f("/Annots 5 0 R");
  f.b.add("[6 0 R]");                                                                   // 5
  f.b.add("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /P 3 0 R /AP 7 0 R >>");  // 6
  f.b.add("<< /N << /On 8 0 R /Off 9 0 R /Odd 5 >> /D 8 0 R /R /NotAStream >>");        // 7
  f.b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f");  // 8
  f.b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");                // 9
  Document doc = f.doc();
  ASSERT_TRUE(doc.duplicate_page(0));
  Dictionary copy_page = dict(doc, page_id(doc, 1));
  const Object* annots = copy_page.get("Annots");
  // The source keeps its annotations behind reference 5, while the copy holds the array directly.
  ASSERT_TRUE(annots->is_array());
  Dictionary copy = dict(doc, annots->as_array()[0].as_ref());
  const Dictionary* ap = copy.get_dict("AP");
  ASSERT_TRUE(ap);
  const Dictionary* normal = ap->get_dict("N");
  ASSERT_TRUE(normal);
  auto on = normal->get_ref("On"), off = normal->get_ref("Off");
  ASSERT_TRUE(on && off);
  // Each state's appearance stream gets an object of its own, so changing the copy's look cannot
  // alter the source's.
  EXPECT_NE(*on, id(8));
  EXPECT_NE(*off, id(9));
  EXPECT_EQ(doc.object(*on).value()->as_stream(), doc.object(id(8)).value()->as_stream());
  // Entries that are not streams, the number 5 here and the name under /R below, are carried over
  // as they are.
  EXPECT_EQ(normal->get_int("Odd"), 5);
  EXPECT_NE(ap->get_ref("D"), id(8));
  EXPECT_TRUE(ap->get("R")->is_name("NotAStream"));
  // The source's array must still list only object 6; adding the new annotation to it would show
  // the copy on the source page.
  EXPECT_EQ(*doc.array_at(id(5)).value(), (Array{Object(id(6))}));  // the source's array is not shared
  expect_saves(doc, 3);
}

TEST(FieldKeys, AreTheFieldsOwn) {
  for (std::string_view key :
       {"T", "V", "Q", "FT", "Ff", "DV", "DA", "DS", "AA", "RV", "SV", "TM", "TU", "Opt", "Lock", "MaxLen"})
    EXPECT_TRUE(velmora_doc::page_tree::is_field_key(key)) << key;
  // These keys place a widget on its page, link the tree or set its look. The lower-case "t" shows
  // that the comparison is case-sensitive.
  for (std::string_view key : {"Rect", "P", "Kids", "Parent", "t", "MK", "AP"})
    EXPECT_FALSE(velmora_doc::page_tree::is_field_key(key)) << key;
}

}  // namespace
}  // namespace doc_test
