// Annotation references and the interactive form.

#include <gtest/gtest.h>

#include <velmora_testing/testing.hpp>

#include "fixtures.hpp"

namespace doc_test {
namespace {

using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;
using velmora_doc::DocErrorKind;
using velmora_testing::PdfBuilder;

// 1 catalog (with `catalog_entries`); 2 root [3 4]; 3, 4 pages (with
// `page_entries`, `other_entries`); 5, 6 annotations; 7 the array [5 0 R];
// 8 a field; 9 the array [8 0 R].
std::string annot_pdf(std::string_view page_entries, std::string_view other_entries = "",
                      std::string_view catalog_entries = "") {
  // The ids in the tests follow the order of these calls, so a new object has to go at the end or
  // the later numbers shift.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R " + std::string(catalog_entries) + " >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
  b.add("<< /Type /Page /Parent 2 0 R " + std::string(page_entries) + " >>");
  b.add("<< /Type /Page /Parent 2 0 R " + std::string(other_entries) + " >>");
  b.add("<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>");
  b.add("<< /Type /Annot /Subtype /Circle /Rect [60 60 90 90] >>");
  b.add("[5 0 R]");
  b.add("<< /FT /Tx /T (name) >>");
  b.add("[8 0 R]");
  b.set_root(1);
  return b.build();
}

TEST(AnnotationRefs, PageWithoutAnnots) {
  Document doc = load(annot_pdf(""));
  EXPECT_TRUE(doc.page_annotation_refs(0).value().empty());
  EXPECT_EQ(doc.remove_annotation_ref(0, id(5)).error().message(),
            "annotation (5, 0) is not on the given page's /Annots array");
  // With no array to extend, the append has to create one directly in the page.
  ASSERT_TRUE(doc.append_annotation_ref(0, id(5)));
  EXPECT_EQ(dict(doc, id(3)).get("Annots")->as_array(), (Array{Object(id(5))}));
  expect_saves(doc, 2);
}

TEST(AnnotationRefs, ListsReferencesOnly) {
  Document doc = load(annot_pdf("/Annots [5 0 R << /Subtype /Text >> 6 0 R 5 0 R]"));
  // The inline dictionary is skipped because it has no id to report. The second 5 0 R is kept: the
  // list follows the array and does not drop duplicates.
  EXPECT_EQ(doc.page_annotation_refs(0).value(), (std::vector<ObjectId>{id(5), id(6), id(5)}));
  // Object 8 is a dictionary, not an array. A reference to the wrong kind is an error, whereas a
  // direct value of the wrong kind, the name below, counts as no annotations.
  Document broken = load(annot_pdf("/Annots 8 0 R"));
  EXPECT_EQ(broken.page_annotation_refs(0).error().kind, DocErrorKind::NotADictionary);
  Document odd = load(annot_pdf("/Annots /None"));
  EXPECT_TRUE(odd.page_annotation_refs(0).value().empty());
}

TEST(AnnotationRefs, RemovesEveryMatchAndKeepsAnEmptyArray) {
  // Object number and generation must both match: 5 0 R goes twice, and 5 1 R stays until it is
  // removed by its own id.
  Document doc = load(annot_pdf("/Annots [5 0 R 6 0 R 5 0 R 5 1 R]"));
  ASSERT_TRUE(doc.remove_annotation_ref(0, id(5)));
  EXPECT_EQ(doc.page_annotation_refs(0).value(), (std::vector<ObjectId>{id(6), id(5, 1)}));
  ASSERT_TRUE(doc.remove_annotation_ref(0, id(6)));
  ASSERT_TRUE(doc.remove_annotation_ref(0, id(5, 1)));
  Dictionary page = dict(doc, id(3));
  const Object* annots = page.get("Annots");
  ASSERT_TRUE(annots);
  EXPECT_TRUE(annots->as_array().empty());
  expect_saves(doc, 2);
}

TEST(AnnotationRefs, SharedArrayObjectIsChangedInPlace) {
  Document doc = load(annot_pdf("/Annots 7 0 R", "/Annots 7 0 R"));
  // The page's entry stays 7 0 R throughout, so this copy must still be equal at the end. The
  // edits go into object 7, where the second page sees them too.
  Dictionary page_before = dict(doc, id(3));
  ASSERT_TRUE(doc.append_annotation_ref(0, id(6)));
  ASSERT_TRUE(doc.append_annotation_ref(0, id(6)));  // appended even when present
  EXPECT_EQ(*doc.array_at(id(7)).value(), (Array{Object(id(5)), Object(id(6)), Object(id(6))}));
  EXPECT_EQ(doc.page_annotation_refs(1).value(), (std::vector<ObjectId>{id(5), id(6), id(6)}));
  ASSERT_TRUE(doc.remove_annotation_ref(0, id(5)));
  EXPECT_EQ(*doc.array_at(id(7)).value(), (Array{Object(id(6)), Object(id(6))}));
  EXPECT_EQ(dict(doc, id(3)), page_before);
  expect_saves(doc, 2);
}

TEST(Acroform, DirectFormIsMovedIntoAnObject) {
  // Loaded twice, because the first half empties Fields and the second half needs it filled.
  const std::string direct = annot_pdf("", "", "/AcroForm << /Fields [8 0 R] /DA (/Helv 0 Tf 0 g) >>");
  Document in_catalog = load(direct);
  EXPECT_EQ(in_catalog.remove_acroform_field(id(8)).value(), true)
      << "a form inside the catalog is edited there";
  EXPECT_TRUE(dict(in_catalog, id(1)).get_dict("AcroForm")->get_array("Fields")->empty());
  expect_saves(in_catalog, 2);

  Document doc = load(direct);
  // This call has to return an id, so a direct form gets an object of its own and the catalog a
  // reference to it. Removing a field, as above, needs no such move.
  auto form = doc.find_or_create_acroform();
  ASSERT_TRUE(form);
  EXPECT_EQ(dict(doc, id(1)).get_ref("AcroForm"), *form);
  EXPECT_EQ(dict(doc, *form).get("Fields")->as_array(), (Array{Object(id(8))}));
  EXPECT_EQ(doc.find_or_create_acroform().value(), *form);
  EXPECT_EQ(doc.remove_acroform_field(id(8)).value(), true);
  EXPECT_TRUE(dict(doc, *form).get("Fields")->as_array().empty());
  // The value tells whether the field was listed, so repeating the removal gives false and not an
  // error.
  EXPECT_EQ(doc.remove_acroform_field(id(8)).value(), false);
  expect_saves(doc, 2);
}

TEST(Acroform, CreatedWhenMissing) {
  Document doc = load(annot_pdf(""));
  ASSERT_TRUE(doc.ensure_acroform_and_append_field(id(8)));
  auto form = dict(doc, id(1)).get_ref("AcroForm");
  ASSERT_TRUE(form);
  EXPECT_EQ(dict(doc, *form).get("Fields")->as_array(), (Array{Object(id(8))}));
  // Appending does not look for duplicates, so the field is now listed twice.
  ASSERT_TRUE(doc.ensure_acroform_and_append_field(id(8)));
  EXPECT_EQ(dict(doc, *form).get("Fields")->as_array().size(), 2u);

  Dictionary entries;
  entries.set("NeedAppearances", Object(true));
  entries.set("DA", pdfobj::literal("/Helv 0 Tf 0 g"));
  // The merge goes into the existing form: the id is the same, and Fields keeps its place at the
  // front.
  EXPECT_EQ(doc.merge_acroform_entries(entries).value(), *form);
  Dictionary merged = dict(doc, *form);
  EXPECT_EQ(merged.entries().front().first, "Fields");
  EXPECT_TRUE(merged.get("NeedAppearances")->as_bool());
  expect_saves(doc, 2);
}

TEST(Acroform, FieldsBehindAReference) {
  Document doc = load(annot_pdf(""));
  // Added empty to obtain its id, which is 10 after the nine objects of the fixture; its Fields
  // entry follows once the catalog names it.
  ObjectId form = doc.add_object(Object(Dictionary{}));
  ASSERT_EQ(form, id(10));
  Dictionary catalog = dict(doc, id(1));
  catalog.set("AcroForm", Object(form));
  doc.replace_object(id(1), Object(catalog));
  Dictionary with_fields;
  with_fields.set("Fields", Object(id(9)));
  doc.replace_object(form, Object(with_fields));
  ASSERT_TRUE(doc.ensure_acroform_and_append_field(id(6)));
  // The append goes through the reference into array 9, so the form dictionary itself must stay
  // equal to with_fields.
  EXPECT_EQ(*doc.array_at(id(9)).value(), (Array{Object(id(8)), Object(id(6))}));
  EXPECT_EQ(dict(doc, form), with_fields);
  EXPECT_EQ(doc.remove_acroform_field(id(8)).value(), true);
  EXPECT_EQ(*doc.array_at(id(9)).value(), (Array{Object(id(6))}));
  EXPECT_EQ(doc.remove_acroform_field(id(8, 1)).value(), false);
  // Takes the entry out of the catalog, while the form object stays in the graph.
  doc.remove_acroform();
  EXPECT_FALSE(dict(doc, id(1)).contains("AcroForm"));
  EXPECT_TRUE(doc.object(form));
  expect_saves(doc, 2);
}

TEST(Acroform, NoCatalog) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  b.set_root(1);
  Document doc = load(b.build());
  // The file loads with a catalog, and Root is dropped from the trailer afterwards, so the calls
  // below meet a document that lost its catalog after loading.
  doc.edited_graph().trailer().remove("Root");
  EXPECT_EQ(doc.find_or_create_acroform().error().message(), "document has no root Pages object");
  EXPECT_EQ(doc.remove_acroform_field(id(8)).error().kind, DocErrorKind::NoRootPages);
  // No result is looked at here; the call just has to return with no catalog to edit.
  doc.remove_acroform();
  EXPECT_EQ(doc.ensure_acroform_font("Helv", "Helvetica").error().kind, DocErrorKind::NoRootPages);
}

}  // namespace
}  // namespace doc_test
