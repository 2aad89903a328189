// Loading, the two saves and object access.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <pdfobj/reader.hpp>

#include <velmora_testing/testing.hpp>

#include "fixtures.hpp"

namespace doc_test {
namespace {

using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;
using velmora_doc::Box;
using velmora_doc::DocError;
using velmora_doc::DocErrorKind;
using velmora_testing::make_numbered_pdf;
using velmora_testing::PdfBuilder;

// The size test runs first, so memcmp never reads past the end of `whole`; a prefix longer than
// the file gives false.
bool starts_with(const pdfobj::SharedBytes& whole, std::string_view prefix) {
  return whole.size() >= prefix.size() && std::memcmp(whole.data(), prefix.data(), prefix.size()) == 0;
}

// `dict` hands out a copy, so changing it alone would leave the document as it was. The changed
// copy has to go back through replace_object, which stores the whole dictionary under the same id.
void set_on_page(Document& d, ObjectId page, std::string_view key, Object value) {
  Dictionary copy = dict(d, page);
  copy.set(key, std::move(value));
  d.replace_object(page, Object(std::move(copy)));
}

TEST(Load, RefusesBytesThatAreNoPdf) {
  auto doc = Document::from_bytes(std::string_view("this is not a PDF"));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().kind, DocErrorKind::Load);
  // Only the fixed prefix is compared, since the rest of the message comes from the underlying
  // reader.
  EXPECT_TRUE(doc.error().message().starts_with("failed to load PDF: ")) << doc.error().message();
}

TEST(SaveIncremental, WithoutEditsAppendsAnUpdateWithoutObjects) {
  std::string input = make_numbered_pdf(2);
  Document doc = load(input);
  auto out = doc.save_incremental();
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_TRUE(starts_with(*out, input));
  // The file grows even though the scan of the appended bytes finds no object headers.
  EXPECT_GT(out->size(), input.size());
  EXPECT_TRUE(update_objects(*out, input.size()).empty());
  expect_readable(*out, 2);

  // The output is the base of the next update.
  auto again = doc.save_incremental();
  ASSERT_TRUE(again);
  // The prefix is the first output and not `input`: a successful save moves the document's base on
  // to the file it just returned.
  EXPECT_TRUE(starts_with(*again, text(*out)));
  expect_readable(*again, 2);
}

// An update carries only what differs from the last saved graph, by deep equality.
TEST(SaveIncremental, WritesExactlyTheObjectsThatDiffer) {
  struct Case {
    const char* name;
    // Left null when the edit applies straight to the loaded file; the loop then skips the extra
    // save.
    std::function<void(Document&)> saved_first;  // applied and saved before the edit
    std::function<void(Document&)> edit;
    std::set<ObjectId> written;
  };
  // make_numbered_pdf(2): 1 catalog, 2 pages node, 3 font, 4/6 contents, 5/7 pages.
  const Case cases[] = {
      {"one page changed",
       nullptr,
       [](Document& d) { set_on_page(d, id(5), "Rotate", Object(90)); },
       {id(5)}},
      {"new object and the dictionary pointing at it",
       nullptr,
       [](Document& d) { set_on_page(d, id(7), "VLMTest", Object(d.add_object(Object(Dictionary{})))); },
       {id(7), id(8)}},
      {"same entries in another order",
       nullptr,
       [](Document& d) {
         // Setting the entries from last to first gives the same keys and values in another order.
         // The expected empty set shows that entry order does not count as a difference.
         Dictionary page = dict(d, id(5));
         Dictionary reversed;
         for (auto it = page.entries().rbegin(); it != page.entries().rend(); ++it)
           reversed.set(it->first, it->second);
         d.replace_object(id(5), Object(std::move(reversed)));
       },
       {}},
      {"literal string rewritten as hex with the same bytes",
       [](Document& d) { set_on_page(d, id(5), "VLMNote", pdfobj::literal("abc")); },
       [](Document& d) { set_on_page(d, id(5), "VLMNote", pdfobj::hex_string("abc")); },
       {id(5)}},
      {"object removed from the edited graph",
       nullptr,
       [](Document& d) { d.edited_graph().remove(id(6)); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document for each case keeps one case's edits and saved base out of the next.
    std::string input = make_numbered_pdf(2);
    Document doc = load(input);
    std::size_t base = input.size();
    if (c.saved_first) {
      c.saved_first(doc);
      auto first = doc.save_incremental();
      ASSERT_TRUE(first);
      // The scan must start after the first update. That update already wrote object 5, so with
      // the old base the object would be found even if the second save wrote nothing.
      base = first->size();
    }
    c.edit(doc);
    auto out = doc.save_incremental();
    ASSERT_TRUE(out) << out.error().message();
    // For the new-object case the input ends at object 7, so add_object hands out 8. Page 7
    // changed because it now refers to 8, which gives {7, 8}. Removing object 6 writes nothing, as
    // an update lists only objects to write.
    EXPECT_EQ(update_objects(*out, base), c.written);
    expect_readable(*out, 2);
  }
}

TEST(SaveIncremental, RemovedObjectStaysReadableInTheEarlierRevision) {
  Document doc = load(make_numbered_pdf(2));
  doc.edited_graph().remove(id(6));
  auto out = doc.save_incremental();
  ASSERT_TRUE(out);
  Document reloaded = load(*out);
  // Object 6 is gone from the edited graph, but the update is appended after the old bytes and
  // does not cancel the object, so a reader still finds it there. Only a full save drops it.
  EXPECT_TRUE(reloaded.object(id(6)));
}

TEST(SaveIncremental, NewInformationDictionaryIsReachedFromTheUpdatesTrailer) {
  std::string input = make_numbered_pdf(1);
  Document doc = load(input);
  Dictionary info;
  info.set("Title", pdfobj::literal("Quarterly"));
  doc.set_info(info);
  auto out = doc.save_incremental();
  ASSERT_TRUE(out);
  // A one-page file uses objects 1 to 5, so the new information dictionary becomes object 6, and
  // it is the only object written.
  EXPECT_EQ(update_objects(*out, input.size()), (std::set<ObjectId>{id(6)}));
  // Searching only the appended part makes sure that a match comes from the update's own trailer
  // and not from the original file.
  std::string tail = text(*out).substr(input.size());
  EXPECT_NE(tail.find("/Info 6 0 R"), std::string::npos) << tail;
  EXPECT_EQ(load(*out).info(), info);
  expect_readable(*out, 1);
}

TEST(SaveIncremental, InputWithoutFinalLineFeedGetsOneBeforeTheUpdate) {
  std::string input = make_numbered_pdf(1);
  while (input.back() == '\n' || input.back() == '\r') input.pop_back();
  Document doc = load(input);
  auto out = doc.save_incremental();
  ASSERT_TRUE(out);
  EXPECT_TRUE(starts_with(*out, input));
  // The original occupies indexes 0 to input.size() - 1, so this index is the first appended byte.
  // The prefix check above shows that the missing line feed was not put inside the original bytes.
  EXPECT_EQ(out->data()[input.size()], '\n');
  expect_readable(*out, 1);
}

// Every update names the section before it, so edits of earlier updates stay
// in force when a later one does not repeat them.
TEST(SaveIncremental, SuccessiveUpdatesChain) {
  // Both forms of cross-reference data are tried as the base, because the link back to the
  // previous section has to work from either.
  for (auto xref : {PdfBuilder::Xref::Table, PdfBuilder::Xref::Stream}) {
    SCOPED_TRACE(xref == PdfBuilder::Xref::Table ? "cross-reference table" : "cross-reference stream");
    Document doc = load(velmora_testing::make_simple_pdf({{}, {}}, xref));
    ASSERT_TRUE(doc.rotate_page(0, 90));
    // The returned bytes are not needed here; the call matters because it makes the first rotation
    // part of the saved base. The next save then has only the second page's change to write.
    ASSERT_TRUE(doc.save_incremental());
    ASSERT_TRUE(doc.rotate_page(1, 180));
    auto out = doc.save_incremental();
    ASSERT_TRUE(out);
    expect_readable(*out, 2);
    Document reloaded = load(*out);
    // This 90 was written by the first update alone, so it reads back only if the second update
    // leads to the first.
    EXPECT_EQ(reloaded.page_rotation(0).value(), 90);
    EXPECT_EQ(reloaded.page_rotation(1).value(), 180);
  }
}

TEST(SaveFull, DropsUnreachableObjectsAndBecomesTheBaseOfTheNextUpdate) {
  Document doc = load(make_numbered_pdf(3));
  ASSERT_TRUE(doc.delete_page(1));  // page 7 and its content 6 are no longer reached
  auto full = doc.save_full();
  ASSERT_TRUE(full) << full.error().message();
  expect_readable(*full, 2);
  Document reloaded = load(*full);
  // These lookups fail after a full rewrite, unlike after an incremental save, because no earlier
  // revision is left in the file to supply the objects.
  EXPECT_FALSE(reloaded.object(id(7)));
  EXPECT_FALSE(reloaded.object(id(6)));

  // Compared against the pruned graph: nothing differs.
  auto update = doc.save_incremental();
  ASSERT_TRUE(update);
  // The update extends the rewritten file, not the bytes that were first loaded.
  EXPECT_TRUE(starts_with(*update, text(*full)));
  EXPECT_TRUE(update_objects(*update, full->size()).empty());
  expect_readable(*update, 2);

  // After the deletion, index 1 means what was the third page. Editing it shows that the document
  // is still usable once its graph has been pruned.
  ASSERT_TRUE(doc.rotate_page(1, 90));
  auto second = doc.save_incremental();
  ASSERT_TRUE(second);
  expect_readable(*second, 2);
  EXPECT_EQ(load(*second).page_rotation(1).value(), 90);
}

// An update cannot extend an encrypted revision: the save fails and keeps the
// edit; a full rewrite (decrypted) then becomes a base that updates can extend.
TEST(Saves, EncryptedRevisionTakesAFullRewriteFirst) {
  // The encrypted input is produced by the qpdf program, so the test fails at once when it is not
  // installed.
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "plain.pdf", make_numbered_pdf(2));
  auto r = velmora_testing::run_program({"qpdf", "--encrypt", "", "owner", "256", "--",
                                         (dir / "plain.pdf").string(), (dir / "locked.pdf").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Document doc = load(velmora_testing::read_file(dir / "locked.pdf"));
  ASSERT_TRUE(doc.rotate_page(0, 90));
  auto refused = doc.save_incremental();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, DocErrorKind::Write);
  EXPECT_TRUE(refused.error().message().starts_with("failed to write incremental update: "))
      << refused.error().message();
  // The refused save did not roll back the rotation, which is why the full save below can carry
  // it.
  EXPECT_EQ(doc.page_rotation(0).value(), 90);

  auto full = doc.save_full();
  ASSERT_TRUE(full) << full.error().message();
  expect_readable(*full, 2);
  // Made after the full save, so this rotation is in the update only, while the 90 on the first
  // page is in the rewritten base. Reading both back covers the two parts of the file.
  ASSERT_TRUE(doc.rotate_page(1, 270));
  auto update = doc.save_incremental();
  ASSERT_TRUE(update) << update.error().message();
  EXPECT_TRUE(starts_with(*update, text(*full)));
  expect_readable(*update, 2);
  Document reloaded = load(*update);
  EXPECT_EQ(reloaded.page_rotation(0).value(), 90);
  EXPECT_EQ(reloaded.page_rotation(1).value(), 270);
}

TEST(ObjectAccess, LookupsAndTheirErrors) {
  PdfBuilder b;
  // Reserving first gives the catalog number 1 and the Pages node number 2. The body is filled in
  // afterwards and can then refer to 2 0 R; the ids used below depend on this order of calls.
  int catalog = b.reserve();
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  b.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Kind /Dict >>");                       // 3
  b.add("[1 2 3]");                                 // 4
  b.add("<< /A 1 >>");                              // 5
  b.add_stream("/Kind /Plain", "raw bytes");        // 6
  b.add_stream("/Filter /NoSuchFilter", "opaque");  // 7
  b.add_stream("", "inflated", /*flate=*/true);     // 8
  b.add("99 0 R");                                  // 9: a reference to nothing
  b.set_root(catalog);
  Document doc = load(b.build());

  EXPECT_TRUE(doc.dictionary(id(3)));
  EXPECT_EQ(doc.dictionary(id(6)).error().kind, DocErrorKind::NotADictionary);  // a stream is not one
  // The stricter `dictionary` refuses object 6, while this lookup also accepts a stream and gives
  // its dictionary.
  EXPECT_EQ(*doc.dictionary_or_stream_dict(id(6)).value()->get_name("Kind"), "Plain");
  EXPECT_EQ(doc.array_at(id(4)).value()->size(), 3u);
  EXPECT_EQ(doc.array_at(id(5)).error().message(), "object (5, 0) is not a dictionary");
  // No object 99 exists, so looking it up directly is an error. Object 9 does exist and merely
  // refers to 99, and that gives a null object instead.
  EXPECT_EQ(doc.dictionary(id(99)).error().kind, DocErrorKind::Load);
  // A reference to nothing reads as null.
  EXPECT_TRUE(doc.object(id(9)).value()->is_null());

  Object missing(id(99));
  // The addresses are compared because resolve returns a reference to its own argument when there
  // is nothing to follow or the target is missing. Such a result is valid only as long as the
  // argument lives.
  EXPECT_EQ(&doc.resolve(missing), &missing);
  Object present(id(3));
  EXPECT_TRUE(doc.resolve(present).is_dict());
  Object direct(5);
  EXPECT_EQ(&doc.resolve(direct), &direct);

  EXPECT_EQ(text(doc.decoded_stream(id(6)).value()), "raw bytes");
  // An unknown filter is not an error: the stored bytes come back undecoded.
  EXPECT_EQ(text(doc.decoded_stream(id(7)).value()), "opaque");
  EXPECT_EQ(text(doc.decoded_stream(id(8)).value()), "inflated");
  EXPECT_EQ(doc.decoded_stream(id(3)).error().kind, DocErrorKind::NotADictionary);
}

// A stored chain of references is followed only a fixed number of hops, so a
// cycle reads as a missing object instead of hanging.
TEST(ObjectAccess, ReferenceChainsEndAndCyclesAreMissing) {
  PdfBuilder b;
  int catalog = b.reserve();
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");  // 2
  b.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add("4 0 R");            // 3 -> 4 -> 5
  b.add("5 0 R");            // 4
  b.add("<< /End true >>");  // 5
  b.add("7 0 R");            // 6 <-> 7
  b.add("6 0 R");            // 7
  b.set_root(catalog);
  Document doc = load(b.build());
  // Object 3 reaches the dictionary in object 5 after two stored references, 3 to 4 and 4 to 5,
  // which is within the limit.
  EXPECT_TRUE(doc.dictionary(id(3)));
  auto cycle = doc.object(id(6));
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error().kind, DocErrorKind::Load);
  Object into_cycle(id(6));
  // For resolve a cycle is the same as a missing target: it falls back to its argument and reports
  // no error.
  EXPECT_EQ(&doc.resolve(into_cycle), &into_cycle);
}

// replace_object above the highest number raises it: a later add_object must
// not land on (and overwrite) the replaced object.
TEST(ObjectAccess, ReplaceAboveHighestNumberIsNeverReused) {
  Document doc = load(make_numbered_pdf(1));  // objects 1..5
  doc.replace_object(id(6), Object(Dictionary{}));
  // Going from 6 to 9 leaves 7 and 8 unused. The next new object must still be numbered above 9
  // and not fill the gap.
  doc.replace_object(id(9), pdfobj::name("Kept"));
  ObjectId added = doc.add_object(Object(1));
  EXPECT_GT(added.num, 9u);
  EXPECT_TRUE(doc.object(id(9)).value()->is_name("Kept"));
  auto out = doc.save_incremental();
  ASSERT_TRUE(out);
  expect_readable(*out, 1);
  EXPECT_TRUE(load(*out).object(id(9)).value()->is_name("Kept"));
}

TEST(ObjectAccess, NumberArray) {
  Document doc = load(make_numbered_pdf(1));
  auto parse = [](std::string_view source) { return pdfobj::parse_object(source).value(); };
  EXPECT_EQ(doc.number_array(parse("[0 0 612 792]")), (Box{0, 0, 612, 792}));
  // Integers and reals can be mixed. The fractions 0.5 and 3.25 are exact in binary, so comparing
  // floats for equality is reliable here.
  EXPECT_EQ(doc.number_array(parse("[0.5 -1 2 3.25]")), (Box{0.5f, -1, 2, 3.25f}));
  // Exactly four numbers are required: three or five elements, or a name among the four, give no
  // box at all rather than a partly filled one.
  EXPECT_EQ(doc.number_array(parse("[0 0 612]")), std::nullopt);
  EXPECT_EQ(doc.number_array(parse("[0 0 612 /A]")), std::nullopt);
  EXPECT_EQ(doc.number_array(parse("[0 0 612 792 1]")), std::nullopt);
  EXPECT_EQ(doc.number_array(parse("5 0 R")), std::nullopt);  // not followed itself
}

TEST(DocErrorText, EveryVariant) {
  const std::pair<DocError, std::string> cases[] = {
      {DocError::load(pdfobj::Error::parse("no header")), "failed to load PDF: no header"},
      {DocError::no_pages(), "document has no pages"},
      {DocError::page_out_of_range(4, 2), "page index 4 out of range (document has 2 pages)"},
      {DocError::not_a_dictionary(id(12)), "object (12, 0) is not a dictionary"},
      {DocError::write(pdfobj::Error::write("disk full")), "failed to write incremental update: disk full"},
      {DocError::bad_permutation(1, 2),
       "reorder must be a permutation of every page index (got 1 indices for 2 pages)"},
      {DocError::no_root_pages(), "document has no root Pages object"},
      {DocError::annotation_not_on_page(id(7, 1)),
       "annotation (7, 1) is not on the given page's /Annots array"},
      {DocError::crop_outside_visible(), "the crop rectangle does not overlap the visible page"},
  };
  // Ids are printed as (number, generation): id(12) has the default generation 0, and id(7, 1)
  // shows that another generation is kept. The load and write variants append the inner error's
  // text to their own prefix.
  for (const auto& [error, message] : cases) EXPECT_EQ(error.message(), message);
}

}  // namespace
}  // namespace doc_test
