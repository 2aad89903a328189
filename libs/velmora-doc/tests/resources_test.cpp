// Page resources and fonts.

#include <gtest/gtest.h>

#include <velmora_testing/testing.hpp>

#include "fixtures.hpp"

namespace doc_test {
namespace {

using pdfobj::Dictionary;
using pdfobj::Object;
using velmora_doc::DocErrorKind;
using velmora_testing::PdfBuilder;

// 1 catalog; 2 root (with `root_entries`) [3 4]; 3 and 4 pages (with
// `page_entries` and `other_entries`); 5 a Helvetica font; 6 a free object for
// resources; 7 a shared resource dictionary (with `shared_entries`).
std::string resource_pdf(std::string_view page_entries, std::string_view root_entries = "",
                         std::string_view other_entries = "", std::string_view shared_entries = "") {
  // Objects are numbered in the order they are added, so the ids used by the tests, such as id(5)
  // for the font, hold only while these calls keep their order.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  // Both pages inherit the MediaBox from this node, and Resources too when `root_entries` holds
  // them.
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] " + std::string(root_entries) +
        " >>");
  b.add("<< /Type /Page /Parent 2 0 R " + std::string(page_entries) + " >>");
  b.add("<< /Type /Page /Parent 2 0 R " + std::string(other_entries) + " >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.add("<< /Type /ExtGState /CA 0.5 >>");
  b.add("<< " + std::string(shared_entries) + " >>");
  b.set_root(1);
  return b.build();
}

// Throws unless the page itself holds a Resources dictionary, so a test that calls this also
// proves the page no longer relies on an inherited or shared one. The result is a copy because `d`
// ends with the call.
Dictionary own_resources(const Document& doc, ObjectId page) {
  Dictionary d = dict(doc, page);
  const Dictionary* res = d.get_dict("Resources");
  if (!res) throw std::runtime_error("page has no direct Resources");
  return *res;
}

// Neither the page nor the root has Resources here, so the dictionary, its Font entry and the font
// object must all be created.
TEST(EnsurePageFont, PageWithoutResourcesGetsOwnDictionary) {
  Document doc = load(resource_pdf(""));
  auto name = doc.ensure_page_font(0, "Helvetica");
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_EQ(*name, "VLMHelv");
  Dictionary res = own_resources(doc, id(3));
  ASSERT_EQ(res.size(), 1u);
  auto font_id = res.get_dict("Font")->get_ref("VLMHelv");
  ASSERT_TRUE(font_id);
  Dictionary font = dict(doc, *font_id);
  // The keys are collected in a vector so that their order is compared as well as their presence.
  std::vector<std::string> keys;
  for (const auto& [key, value] : font) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Subtype", "BaseFont", "Encoding"}));
  EXPECT_TRUE(font.get("Encoding")->is_name("WinAnsiEncoding"));
  expect_saves(doc, 2);
}

TEST(EnsurePageFont, ReusesOnlyFontsThatDrawWinAnsiBytes) {
  struct Case {
    const char* font;
    bool reused;
  };
  // Reuse needs subtype Type1 or TrueType, a BaseFont equal in case too, and WinAnsiEncoding
  // without Differences. With `/Differences [65 /B]`, byte 65 ("A") would draw a B, so text
  // written as WinAnsi bytes would come out wrong.
  const Case cases[] = {
      {"/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding", true},
      {"/Subtype /TrueType /BaseFont /Helvetica /Encoding /WinAnsiEncoding", true},
      {"/Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding >>", true},
      {"/Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 "
       "/B] >>",
       false},
      {"/Subtype /Type1 /BaseFont /Helvetica", false},
      {"/Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding", false},
      {"/Subtype /Type0 /BaseFont /Helvetica /Encoding /WinAnsiEncoding", false},
      {"/Subtype /Type3 /BaseFont /Helvetica /Encoding /WinAnsiEncoding", false},
      {"/Subtype /Type1 /BaseFont /helvetica /Encoding /WinAnsiEncoding", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> >>");
    b.add("<< /Type /Font " + std::string(c.font) + " >>");
    b.set_root(1);
    Document doc = load(b.build());
    // Counted after loading, so that the difference below is only what the call adds.
    auto size = doc.edited_graph().size();
    EXPECT_EQ(doc.ensure_page_font(0, "Helvetica").value(), c.reused ? "F1" : "VLMHelv");
    // A reused font adds no object; otherwise the font is the single new one, as the page's own
    // Resources take the new name in place.
    EXPECT_EQ(doc.edited_graph().size(), size + (c.reused ? 0 : 1));
  }
}

// Object 5 is Helvetica and holds both names, so Times-Roman moves past VLMHelv and VLMHelv1 to
// VLMHelv2. The second call finds it there, and the Helvetica call settles on VLMHelv, so three
// calls add one object.
TEST(EnsurePageFont, PicksTheFirstFreeNameAndIsIdempotent) {
  Document doc = load(resource_pdf("/Resources << /Font << /VLMHelv 5 0 R /VLMHelv1 5 0 R >> >>"));
  auto size = doc.edited_graph().size();
  EXPECT_EQ(doc.ensure_page_font(0, "Times-Roman").value(), "VLMHelv2");
  EXPECT_EQ(doc.ensure_page_font(0, "Times-Roman").value(), "VLMHelv2");
  EXPECT_EQ(doc.ensure_page_font(0, "Helvetica").value(), "VLMHelv");
  EXPECT_EQ(doc.edited_graph().size(), size + 1);
}

TEST(PageResources, InheritedResourcesAreCopiedOntoThePage) {
  const char* inherited = "/Resources << /Font << /F1 5 0 R >> /ExtGState << /G0 6 0 R >> >>";
  // Two documents from the same bytes, so each way of adding a resource starts from a page that
  // still inherits.
  Document font_doc = load(resource_pdf("", inherited));
  Document set_doc = load(resource_pdf("", inherited));
  Dictionary root_before = dict(font_doc, id(2));

  EXPECT_EQ(font_doc.ensure_page_font(0, "Courier").value(), "VLMHelv");
  ASSERT_TRUE(set_doc.set_page_resource(0, "XObject", "Im0", id(6)));
  for (Document* doc : {&font_doc, &set_doc}) {
    // The root must stay as it was: an entry added there would reach the other page as well.
    EXPECT_EQ(dict(*doc, id(2)), root_before);
    Dictionary res = own_resources(*doc, id(3));
    // A page's own Resources replace the inherited ones whole, so the copy must carry F1 and G0 or
    // the page would lose them.
    EXPECT_TRUE(res.get_dict("Font")->contains("F1"));
    EXPECT_TRUE(res.get_dict("ExtGState")->contains("G0"));
    EXPECT_EQ(doc->page_resources(1).value(), *root_before.get_dict("Resources"));
  }
  EXPECT_TRUE(own_resources(font_doc, id(3)).get_dict("Font")->contains("VLMHelv"));
  EXPECT_EQ(own_resources(set_doc, id(3)).get_dict("XObject")->get_ref("Im0"), id(6));
  expect_saves(font_doc, 2);
  expect_saves(set_doc, 2);
}

// `ensure_page_font` and `merge_page_resource` extend the shared object 7 in place, as they pick a
// name that does not clash. `set_page_resource` uses the name it is given, and the page gets its
// own copy first.
TEST(PageResources, SharedResourceDictionary) {
  std::string pdf = resource_pdf("/Resources 7 0 R", "", "/Resources 7 0 R", "/Font << /F1 5 0 R >>");
  Document doc = load(pdf);
  EXPECT_EQ(doc.ensure_page_font(0, "Courier").value(), "VLMHelv");
  EXPECT_EQ(doc.merge_page_resource(0, "ExtGState", "VLMWmGs", id(6)).value(), "VLMWmGs");
  EXPECT_EQ(dict(doc, id(3)).get_ref("Resources"), id(7));
  Dictionary shared = dict(doc, id(7));
  EXPECT_TRUE(shared.get_dict("Font")->contains("VLMHelv"));
  EXPECT_EQ(shared.get_dict("ExtGState")->get_ref("VLMWmGs"), id(6));
  EXPECT_EQ(doc.page_resources(1).value(), shared);  // the other page sees it too

  // Loaded afresh, because object 7 in `doc` already carries the two additions.
  Document separate = load(pdf);
  ASSERT_TRUE(separate.set_page_resource(0, "XObject", "Im0", id(6)));
  EXPECT_EQ(dict(separate, id(7)), dict(load(pdf), id(7)));
  EXPECT_EQ(own_resources(separate, id(3)).get_dict("XObject")->get_ref("Im0"), id(6));
  expect_saves(doc, 2);
}

TEST(PageResources, RemovedEntryStaysForPagesSharingTheResources) {
  std::string pdf =
      resource_pdf("/Resources 7 0 R", "", "/Resources 7 0 R", "/XObject << /Im0 5 0 R /Im1 6 0 R >>");
  Document doc = load(pdf);
  const Dictionary shared = dict(doc, id(7));
  // The answer tells whether the name was there; a missing one, Im9, is false and not an error.
  EXPECT_EQ(doc.remove_page_resource(0, "XObject", "Im0").value(), true);
  EXPECT_EQ(doc.remove_page_resource(0, "XObject", "Im9").value(), false);
  // Object 7 keeps Im0 because the other page still refers to it; the removal shows only in the
  // copy made for page 0.
  EXPECT_EQ(dict(doc, id(7)), shared);
  // Kept in a local because `get_dict` points into it; a pointer taken from the temporary would
  // dangle on the next line.
  const Dictionary resources = own_resources(doc, id(3));
  const Dictionary* own = resources.get_dict("XObject");
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->contains("Im0"));
  EXPECT_EQ(own->get_ref("Im1"), id(6));
  EXPECT_EQ(doc.page_resources(1).value(), shared);
  EXPECT_EQ(doc.remove_page_resource(5, "XObject", "Im1").error().kind, DocErrorKind::PageOutOfRange);
  expect_saves(doc, 2);
}

TEST(MergePageResource, CandidateNames) {
  Document doc = load(resource_pdf("/Resources << /ExtGState << /VLMFlat 5 0 R /VLMFlat1 6 0 R >> >>"));
  // VLMFlat names object 5, so it is passed over for object 6, which VLMFlat1 already names. The
  // search therefore stops at the first name that is free or already refers to the same object.
  EXPECT_EQ(doc.merge_page_resource(0, "ExtGState", "VLMFlat", id(6)).value(), "VLMFlat1");
  auto size = doc.edited_graph().size();
  Dictionary before = dict(doc, id(3));
  EXPECT_EQ(doc.merge_page_resource(0, "ExtGState", "VLMFlat", id(5)).value(), "VLMFlat");
  EXPECT_EQ(dict(doc, id(3)), before);
  // Object 7 matches neither taken name, so it gets the next free one. Only a reference is added,
  // which leaves the object count as it was.
  EXPECT_EQ(doc.merge_page_resource(0, "ExtGState", "VLMFlat", id(7)).value(), "VLMFlat2");
  EXPECT_EQ(doc.edited_graph().size(), size);
}

// The same Resources are found with a nesting of 3 but not of 70, so the search up the tree gives
// up at some depth between them, and then answers an empty dictionary and no error.
TEST(PageResources, DeepChainWithoutResourcesIsEmpty) {
  Document doc = load(nested_pdf(70, "", "/Resources << /Font << >> >>"));
  EXPECT_TRUE(doc.page_resources(0).value().empty());
  Document near = load(nested_pdf(3, "", "/Resources << /Font << >> >>"));
  EXPECT_TRUE(near.page_resources(0).value().contains("Font"));
}

TEST(PageResources, BrokenReferencesAreErrorsAndChangeNothing) {
  struct Case {
    const char* page;
    DocErrorKind kind;
  };
  // Object 6 is made an array below, so a reference to it names another kind.
  // A reference to an object the file does not hold reads as null, so only
  // references to objects of another kind are broken.
  const Case cases[] = {{"/Resources 6 0 R", DocErrorKind::NotADictionary},
                        {"/Resources << /Font 6 0 R >>", DocErrorKind::NotADictionary}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Document doc = load(resource_pdf(c.page));
    doc.replace_object(id(6), Object(pdfobj::Array{}));
    // Taken after the replacement, so that only changes made by the failing call could show.
    auto size = doc.edited_graph().size();
    Dictionary before = dict(doc, id(3));
    auto r = doc.ensure_page_font(0, "Helvetica");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    if (c.kind == DocErrorKind::NotADictionary) {
      // The error names the object of the wrong kind, not the page that refers to it.
      EXPECT_EQ(r.error().id, id(6));
    }
    // The resources must be checked before the font is added, or a failed call would leave an
    // unused font object behind.
    EXPECT_EQ(doc.edited_graph().size(), size);
    EXPECT_EQ(dict(doc, id(3)), before);
  }
}

TEST(PageFontResources, ListsFontsInOrder) {
  Document doc = load(
      resource_pdf("/Resources << /Font << /F2 5 0 R /Bad 6 0 R /F1 << /BaseFont /Courier >> /N 3 >> >>"));
  // With object 6 an array, Bad names no dictionary, and N is a plain number; both are skipped
  // without failing the list. F2 stays ahead of F1, so the order is that of the file, not sorted.
  doc.replace_object(id(6), Object(pdfobj::Array{}));
  auto fonts = doc.page_font_resources(0).value();
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0].first, "F2");
  EXPECT_EQ(fonts[0].second, dict(doc, id(5)));
  EXPECT_EQ(fonts[1].first, "F1");

  Document inherited = load(resource_pdf("", "/Resources << /Font << /F9 5 0 R >> >>"));
  EXPECT_EQ(inherited.page_font_resources(0).value().at(0).first, "F9");
  // Object 6 is still a dictionary in this document, but one without Font, so the list is empty.
  Document none = load(resource_pdf("/Resources 6 0 R"));
  EXPECT_TRUE(none.page_font_resources(0).value().empty());
}

TEST(EnsureAcroformFont, CreatesTheFormAndItsFontOnce) {
  Document doc = load(resource_pdf(""));
  // The catalog has no AcroForm yet. The call answers the id of the form, not of the font.
  auto form = doc.ensure_acroform_font("Helv", "Helvetica");
  ASSERT_TRUE(form) << form.error().message();
  EXPECT_EQ(dict(doc, id(1)).get_ref("AcroForm"), *form);
  auto font_id = dict(doc, *form).get_dict("DR")->get_dict("Font")->get_ref("Helv");
  ASSERT_TRUE(font_id);
  Dictionary font = dict(doc, *font_id);
  EXPECT_EQ(font.size(), 3u);
  EXPECT_TRUE(font.get("BaseFont")->is_name("Helvetica"));
  // Unlike a page font, the form's font is written without an Encoding.
  EXPECT_FALSE(font.contains("Encoding"));

  auto size = doc.edited_graph().size();
  // The resource name decides, not the base font: Helv is taken, so asking for Courier under it
  // adds nothing.
  EXPECT_EQ(doc.ensure_acroform_font("Helv", "Courier").value(), *form);
  EXPECT_EQ(doc.edited_graph().size(), size);
  // A new name joins the fonts of the existing form, whose id stays the same.
  EXPECT_EQ(doc.ensure_acroform_font("ZaDb", "ZapfDingbats").value(), *form);
  EXPECT_TRUE(dict(doc, *form).get_dict("DR")->get_dict("Font")->contains("ZaDb"));
  expect_saves(doc, 2);
}

}  // namespace
}  // namespace doc_test
