// Whole-file and incremental writing, checked by reading back and by qpdf.
#include <gtest/gtest.h>

#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>

#include "pdfobj_fixtures.hpp"

namespace {

using namespace pdfobj;
using pdfobj_test::load_ok;
using pdfobj_test::text;

std::vector<std::uint8_t> vec(const std::string& s) { return {s.begin(), s.end()}; }

// Equal sizes plus a successful lookup of every expected id mean that neither graph holds an
// object the other lacks. A size mismatch is only recorded and the loop still runs, so the
// differing object is named too. The ASSERT leaves this helper alone; the calling test goes on.
void expect_same_objects(const Graph& expected, const Graph& actual) {
  EXPECT_EQ(actual.size(), expected.size());
  for (auto [id, object] : expected) {
    const Object* other = actual.find(id);
    ASSERT_NE(other, nullptr) << pdfobj_test::id_text(id);
    EXPECT_EQ(*other, object) << pdfobj_test::id_text(id);
  }
}

// Passes when qpdf_check answers an empty string; otherwise its text shows up in the failure. The
// temporary folder has to outlive the check, so it is a local here.
void expect_qpdf_clean(const std::string& file) {
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "f.pdf", file);
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "f.pdf"), "");
}

TEST(FullSave, WritesEveryObjectOnceWithOneTable) {
  for (const std::string& input : {velmora_testing::make_numbered_pdf(3), pdfobj_test::object_stream_pdf(),
                                   pdfobj_test::object_stream_pdf(true)}) {
    Graph g = load_ok(input);
    // save_full takes its graph as mutable and records the new table offset in it, so the copy is
    // saved and g stays as loaded for the comparisons below.
    Graph copy = g;
    auto out = save_full(copy);
    ASSERT_TRUE(out) << out.error().message();
    std::string file = text(*out);
    // rfind with start position 0 can only match at the very beginning, which makes this a "starts
    // with" test.
    EXPECT_EQ(file.rfind("%PDF-" + g.version() + "\n", 0), 0u);
    // First and last position agree only if there is no second table. The leading line feed in the
    // pattern keeps the "xref" inside "startxref" from matching.
    EXPECT_EQ(file.find("\nxref\n"), file.rfind("\nxref\n"));
    EXPECT_EQ(file.find("/XRefStm"), std::string::npos);
    EXPECT_EQ(file.find("/Prev"), std::string::npos);
    Graph again = load_ok(file);
    EXPECT_FALSE(again.repaired());
    expect_same_objects(g, again);
    // Relies on the graph iterating in ascending id order, so the last id seen has the highest
    // number. Size is that number plus one because numbering starts at 0.
    ObjectId last{};
    for (auto [id, o] : g) last = id;
    EXPECT_EQ(again.trailer().get_int("Size"), static_cast<Integer>(last.num) + 1);
    // The match begins at the line feed, so 1 is added to reach the "x" of the keyword, which is
    // where an xref offset points.
    EXPECT_EQ(copy.last_xref_offset(), file.rfind("\nxref\n") + 1);
    expect_qpdf_clean(file);
  }
}

TEST(FullSave, AfterPruningTheNextUpdateChainsOntoTheNewFile) {
  Graph g = load_ok(velmora_testing::make_numbered_pdf(3));
  // Drop the last page from the tree: its objects become unreachable.
  Dictionary& pages = g.find_mut({2, 0})->as_dict();
  // Kids is copied, shortened and set back; Count has to follow it, or the page tree would
  // announce three pages and list two.
  Array kids = *pages.get_array("Kids");
  kids.pop_back();
  pages.set("Kids", kids);
  pages.set("Count", 2);
  ASSERT_FALSE(g.prune().empty());
  auto whole = save_full(g);
  ASSERT_TRUE(whole);
  EXPECT_EQ(g.trailer().get_int("Size"), static_cast<Integer>(g.highest_number()) + 1);

  // The snapshot is taken after save_full, so it describes the bytes in *whole, including their
  // table offset. A snapshot from before the save would still carry the offset of the file first
  // loaded.
  Graph saved = g;
  g.find_mut({1, 0})->as_dict().set("Edited", true);
  auto update = save_incremental(*whole, saved, g);
  ASSERT_TRUE(update);
  std::string file = text(*update);
  expect_same_objects(g, load_ok(file));
  expect_qpdf_clean(file);
}

TEST(FullSave, FailsOnANonFiniteReal) {
  Graph g = load_ok(velmora_testing::make_numbered_pdf(1));
  // PDF has no notation for an infinite number, so the whole save has to fail with a Write error
  // instead of producing a file.
  g.add(Object(Array{Object(std::numeric_limits<float>::infinity())}));
  auto out = save_full(g);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ErrorKind::Write);
}

TEST(IncrementalSave, WithoutChangesAppendsAnUpdateCarryingNoObjects) {
  std::string input = velmora_testing::make_numbered_pdf(2);
  Graph saved = load_ok(input);
  Graph edited = saved;
  auto out = save_incremental(vec(input), saved, edited);
  ASSERT_TRUE(out) << out.error().message();
  std::string file = text(*out);
  // Asserted, not just expected, because the next line cuts the update off at input.size() and
  // means nothing if the old bytes moved.
  ASSERT_EQ(file.substr(0, input.size()), input);
  std::string update = file.substr(input.size());
  EXPECT_EQ(update.find(" obj"), std::string::npos);
  // With no objects to write, the table holds just the entry for object 0, the head of the free
  // list with generation 65535.
  EXPECT_EQ(update.rfind("xref\n0 1\n0000000000 65535 f \ntrailer\n", 0), 0u) << update;
  EXPECT_NE(update.find(fmt::format("/Prev {}", saved.last_xref_offset())), std::string::npos);
  EXPECT_TRUE(update.ends_with("%%EOF\n"));
  expect_same_objects(saved, load_ok(file));
  expect_qpdf_clean(file);
}

TEST(IncrementalSave, WritesExactlyTheChangedAndNewObjects) {
  std::string input = velmora_testing::make_numbered_pdf(2);
  Graph saved = load_ok(input);
  Graph edited = saved;
  ObjectId page{5, 0};
  // Guards the fixture's numbering: object 5 0 must be a dictionary with a Type before the test
  // edits it as a page.
  ASSERT_TRUE(edited.find(page)->as_dict().get_name("Type"));
  // Same entries in another order: unchanged.
  Dictionary& catalog = edited.find_mut({1, 0})->as_dict();
  // Built apart and assigned afterwards, since the loop is still walking the catalog's own
  // entries. The test then expects no "1 0 obj" in the update, so equality must ignore entry
  // order.
  Dictionary reordered;
  for (auto it = catalog.entries().rbegin(); it != catalog.entries().rend(); ++it)
    reordered.set(it->first, it->second);
  catalog = reordered;
  ObjectId info = edited.add(Object(Dictionary{}));
  edited.find_mut(info)->as_dict().set("Title", literal("Edited"));
  edited.find_mut(page)->as_dict().set("Rotate", 90);
  // The trailer is no numbered object, so this change adds nothing to the object count below, yet
  // the new reference must survive the reload.
  edited.trailer().set("Info", info);

  auto out = save_incremental(vec(input), saved, edited);
  ASSERT_TRUE(out);
  std::string update = text(*out).substr(input.size());
  EXPECT_NE(update.find("5 0 obj"), std::string::npos);
  EXPECT_NE(update.find(fmt::format("{} 0 obj", info.num)), std::string::npos);
  EXPECT_EQ(update.find("1 0 obj"), std::string::npos);
  std::size_t objects = 0;
  // The space before "obj" keeps "endobj" out of the count, leaving one hit per object header: the
  // rotated page and the new info dictionary.
  for (std::size_t at = update.find(" obj\n"); at != std::string::npos; at = update.find(" obj\n", at + 1))
    ++objects;
  EXPECT_EQ(objects, 2u);
  EXPECT_NE(update.find(fmt::format("/Size {}", info.num + 1)), std::string::npos);

  Graph again = load_ok(text(*out));
  expect_same_objects(edited, again);
  EXPECT_EQ(again.trailer().get_ref("Info"), info);
  expect_qpdf_clean(text(*out));
}

TEST(IncrementalSave, ConsecutiveUpdatesChainThroughPrev) {
  std::string input = velmora_testing::make_numbered_pdf(1);
  Graph saved = load_ok(input);
  Graph edited = saved;
  edited.find_mut({1, 0})->as_dict().set("First", true);
  auto first = save_incremental(vec(input), saved, edited);
  ASSERT_TRUE(first);
  // The baseline moves on to the state just written. Kept at the old graph, it would make the
  // second save compare with, and chain to, the original input instead of the first update.
  saved = edited;
  edited.find_mut({2, 0})->as_dict().set("Second", true);
  auto second = save_incremental(*first, saved, edited);
  ASSERT_TRUE(second);

  std::string file = text(*second);
  std::size_t first_xref = text(*first).rfind("\nxref\n") + 1;
  // Only the bytes added by the second save are searched, because the first update has a /Prev of
  // its own.
  EXPECT_NE(file.substr(first.value().size()).find(fmt::format("/Prev {}", first_xref)), std::string::npos);
  Graph again = load_ok(file);
  EXPECT_FALSE(again.repaired());
  // "First" was written by the first update alone, so finding it after the reload shows that the
  // reader could follow the second table back to it.
  EXPECT_TRUE(again.find({1, 0})->as_dict().contains("First"));
  EXPECT_TRUE(again.find({2, 0})->as_dict().contains("Second"));
  expect_qpdf_clean(file);
}

TEST(IncrementalSave, StartsWithALineFeedWhenTheInputLacksOne) {
  std::string input = velmora_testing::make_numbered_pdf(1);
  input.pop_back();  // "%%EOF" without its line feed
  Graph saved = load_ok(input);
  Graph edited = saved;
  auto out = save_incremental(vec(input), saved, edited);
  ASSERT_TRUE(out);
  std::string file = text(*out);
  // Nothing was edited, so no object comes between the added line feed and the table.
  EXPECT_EQ(file.substr(input.size(), 6), "\nxref\n");
  expect_same_objects(saved, load_ok(file));
}

TEST(IncrementalSave, OverAnXrefStreamKeepsDocumentKeysAndSize) {
  std::string input = pdfobj_test::object_stream_pdf();
  Graph saved = load_ok(input);
  saved.trailer().set("Size", 40);  // a larger old Size is kept
  Graph edited = saved;
  edited.find_mut({3, 0})->as_dict().set("Rotate", 180);
  auto out = save_incremental(vec(input), saved, edited);
  ASSERT_TRUE(out);
  std::string update = text(*out).substr(input.size());
  // The search starts at the trailer, since the rewritten object 3 0 stands before it and may hold
  // some of these keys itself.
  std::size_t trailer = update.find("trailer");
  ASSERT_NE(trailer, std::string::npos);
  std::string t = update.substr(trailer);
  // These keys describe an xref stream or a hybrid file and have no place in the trailer of a
  // plain table. The space in "/W " stops longer names that begin with W from matching.
  for (const char* key : {"/W ", "/Index", "/Filter", "/DecodeParms", "/Type", "/XRefStm", "/Length"})
    EXPECT_EQ(t.find(key), std::string::npos) << key;
  EXPECT_NE(t.find("/Size 40"), std::string::npos);
  EXPECT_NE(t.find("/Root 1 0 R"), std::string::npos);
  // (qpdf would rightly note that Size is larger than needed; that was the old Size.)
  Graph again = load_ok(text(*out));
  expect_same_objects(edited, again);
}

// Files whose offsets do not count from their first byte: bytes before the
// header (offsets count from the header, in the update as before it) and every
// offset shifted (the file is repaired, and the update restates it whole).
TEST(IncrementalSave, OverShiftedOffsetsGivesASoundFile) {
  std::string shifted = velmora_testing::make_numbered_pdf(2);
  // The comment line is 22 bytes long, so an object the table puts at offset 100 now starts at
  // 122, while the table still says 100.
  shifted.insert(shifted.find('\n') + 1, "% shifts every offset\n");
  struct Case {
    const char* what;
    std::string input;
    bool repaired;
  };
  const Case cases[] = {
      {"bytes before the header", "junk before the header\n" + velmora_testing::make_numbered_pdf(1), false},
      {"every offset shifted", shifted, true}};
  for (const Case& c : cases) {
    Graph saved = load_ok(c.input);
    // Makes sure each input really takes the path it stands for, before the save is judged.
    ASSERT_EQ(saved.repaired(), c.repaired) << c.what;
    Graph edited = saved;
    edited.find_mut({1, 0})->as_dict().set("Touched", true);
    auto out = save_incremental(vec(c.input), saved, edited);
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(text(*out).substr(0, c.input.size()), c.input) << c.what;
    Graph again = load_ok(text(*out));
    EXPECT_FALSE(again.repaired()) << c.what;
    expect_same_objects(edited, again);
    EXPECT_FALSE(edited.repaired()) << c.what;  // the next update chains normally
    expect_qpdf_clean(text(*out));
  }
}

}  // namespace
