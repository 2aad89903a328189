// Loading files: cross-reference tables and streams, object streams, update
// chains, repair of damaged files, and hostile input.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>

#include "pdfobj_fixtures.hpp"

namespace {

using namespace pdfobj;
using pdfobj_test::load_ok;
using velmora_testing::PdfBuilder;

const Dictionary& dict_at(const Graph& g, std::uint32_t num) {
  const Object* o = g.find({num, 0});
  if (!o || !o->dict_or_stream_dict()) throw std::runtime_error("no dictionary " + std::to_string(num));
  return *o->dict_or_stream_dict();
}

TEST(Reader, LoadsAClassicFile) {
  std::string file = velmora_testing::make_numbered_pdf(2);
  Graph g = load_ok(file);
  EXPECT_EQ(g.version(), "1.7");
  EXPECT_FALSE(g.repaired());
  EXPECT_EQ(g.size(), 7u);  // catalog, pages, font, two contents, two pages
  EXPECT_EQ(g.highest_number(), 7u);
  EXPECT_EQ(g.last_xref_offset(), file.find("xref\n0 8"));
  auto root = g.trailer().get_ref("Root");
  ASSERT_TRUE(root);
  EXPECT_TRUE(dict_at(g, root->num).get_name("Type"));
  const Stream* content = g.find({4, 0})->if_stream();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->data.view(), "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET");
}

TEST(Reader, LoadsObjectStreamsBehindAPredictedXrefStream) {
  for (bool hybrid : {false, true}) {
    Graph g = load_ok(pdfobj_test::object_stream_pdf(hybrid));
    EXPECT_FALSE(g.repaired()) << hybrid;
    // The object and cross-reference streams are structure, not content.
    EXPECT_FALSE(g.contains({5, 0}));
    EXPECT_FALSE(g.contains({6, 0}));
    EXPECT_EQ(g.size(), 4u);
    EXPECT_EQ(*dict_at(g, 3).get("Note"), literal("compressed"));
    EXPECT_EQ(dict_at(g, 3).get_ref("Contents"), (ObjectId{4, 0}));
    EXPECT_EQ(g.highest_number(), 6u);
    // Only document keys remain in the trailer.
    EXPECT_TRUE(g.trailer().contains("Root"));
    for (const char* key : {"W", "Index", "Filter", "DecodeParms", "Type", "Length", "XRefStm", "Prev"})
      EXPECT_FALSE(g.trailer().contains(key)) << key;
  }
}

TEST(Reader, LaterUpdatesWinAndAnIndirectLengthIsRead) {
  PdfBuilder b;
  int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  int length = b.add("11");
  b.add("<< /Length 3 0 R >>\nstream\nhello world\nendstream");
  b.set_root(catalog);
  std::string file = b.build();
  std::size_t first_xref = file.rfind("\nxref\n") + 1;
  std::size_t at = file.size();
  file += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 /Updated true >>\nendobj\n";
  std::size_t xref = file.size();
  file += fmt::format(
      "xref\n2 1\n{:010} 00000 n \ntrailer\n<< /Size 5 /Root 1 0 R /Prev {} >>\nstartxref\n{}\n%%EOF\n", at,
      first_xref, xref);
  (void)length;
  Graph g = load_ok(file);
  EXPECT_FALSE(g.repaired());
  EXPECT_EQ(g.last_xref_offset(), xref);
  EXPECT_TRUE(dict_at(g, 2).contains("Updated"));
  const Stream& s = g.find({4, 0})->as_stream();
  EXPECT_EQ(s.data.view(), "hello world");
  EXPECT_EQ(s.dict.get_int("Length"), 11);  // the graph holds the true length, direct
}

// `file` plus an update defining object `num` as `body`, whose trailer ends
// with `prev` (a "/Prev N" entry; "{self}" stands for the update's own table).
std::string with_update(std::string file, int num, std::string_view body, std::string prev) {
  std::size_t at = file.size();
  file += fmt::format("{} 0 obj\n{}\nendobj\n", num, body);
  std::size_t xref = file.size();
  if (auto self = prev.find("{self}"); self != std::string::npos) prev.replace(self, 6, std::to_string(xref));
  file += fmt::format(
      "xref\n{} 1\n{:010} 00000 n \ntrailer\n<< /Size {} /Root 1 0 R {} >>\nstartxref\n{}\n%%EOF\n", num, at,
      num + 1, prev, xref);
  return file;
}

std::size_t last_xref(const std::string& file) { return file.rfind("\nxref\n") + 1; }

TEST(Reader, AReferenceToAFreedOrMissingObjectIsNull) {
  PdfBuilder b;
  int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [9 0 R 2 0 R] >>");
  b.add_stream("", "0 0 m 1 1 l S");
  b.set_root(catalog);
  std::string file = b.build();
  // A later update frees the page's content stream.
  std::size_t xref = file.size();
  file += fmt::format(
      "xref\n4 1\n0000000000 00001 f \ntrailer\n<< /Size 5 /Root 1 0 R /Prev {} >>\nstartxref\n{}\n%%EOF\n",
      last_xref(file), xref);
  Graph g = load_ok(file);
  EXPECT_FALSE(g.contains({4, 0}));
  EXPECT_TRUE(dict_at(g, 3).get("Contents")->is_null());
  const Array& annots = *dict_at(g, 3).get_array("Annots");
  EXPECT_TRUE(annots[0].is_null());                 // never in the file
  EXPECT_EQ(annots[1].as_ref(), (ObjectId{2, 0}));  // present: kept
}

TEST(Reader, NewerSectionsWinEntryByEntry) {
  PdfBuilder b;
  int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  b.add("(to be freed)");
  b.add("(to be replaced)");
  b.set_root(catalog);
  std::string file = b.build();
  file = with_update(file, 4, "(replaced)", fmt::format("/Prev {}", last_xref(file)));
  // The newest update frees object 3.
  std::size_t prev = last_xref(file);
  std::size_t xref = file.size();
  file += fmt::format("xref\n3 1\n0000000000 00001 f \ntrailer\n<< /Size 5 /Root 1 0 R /Prev {} >>\n", prev);
  file += fmt::format("startxref\n{}\n%%EOF\n", xref);

  Graph g = load_ok(file);
  EXPECT_FALSE(g.repaired());
  EXPECT_FALSE(g.contains({3, 0}));
  EXPECT_EQ(*g.find({4, 0}), literal("replaced"));
}

TEST(Reader, UpdateChainsThatCannotBeFollowedAreRepaired) {
  const std::string base = velmora_testing::make_numbered_pdf(30);
  const Graph reference = load_ok(base);
  const int info = static_cast<int>(reference.highest_number()) + 1;
  for (const std::string& prev : {std::string("/Prev {self}"), std::string("/Prev /None"),
                                  fmt::format("/Prev ({})", last_xref(base))}) {
    Graph g = load_ok(with_update(base, info, "<< /Title (updated) >>", prev));
    EXPECT_TRUE(g.repaired()) << prev;
    // Every object of the older sections is found again, pages included.
    for (auto [id, object] : reference) EXPECT_TRUE(g.contains(id)) << prev << ": " << id.num;
    EXPECT_TRUE(g.contains({static_cast<std::uint32_t>(info), 0})) << prev;
    EXPECT_EQ(g.trailer().get_ref("Root"), reference.trailer().get_ref("Root")) << prev;
  }
}

// Damaged cross-reference data has the file rebuilt with every object: every
// offset moved, no table at all, and one offset broken late among objects so
// many that they are checked on several threads.
TEST(Reader, RepairsBrokenXrefOffsetsAndAMissingXref) {
  const std::string small = velmora_testing::make_numbered_pdf(3);
  PdfBuilder b;
  const int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  for (int i = 0; i < 3000; ++i) b.add(fmt::format("<< /N {} >>", i));
  b.set_root(catalog);
  const std::string large = b.build();

  std::string shifted = small;
  shifted.insert(small.find('\n') + 1, "% a comment that moves every object\n");
  const std::string no_xref = small.substr(0, small.rfind("endobj") + 7);
  std::string broken_late = large;
  broken_late.insert(large.find("\n2900 0 obj") + 1, "x ");

  const std::pair<const std::string*, std::string> cases[] = {
      {&small, shifted}, {&small, no_xref}, {&large, broken_late}};
  for (const auto& [original, damaged] : cases) {
    Graph reference = load_ok(*original);
    EXPECT_FALSE(reference.repaired());
    Graph g = load_ok(damaged);
    EXPECT_TRUE(g.repaired());
    EXPECT_EQ(g.size(), reference.size());
    for (auto [id, object] : reference) {
      const Object* other = g.find(id);
      ASSERT_NE(other, nullptr) << id.num;
      EXPECT_EQ(*other, object) << id.num;
    }
    EXPECT_EQ(g.trailer().get_ref("Root"), reference.trailer().get_ref("Root"));
  }
}

TEST(Reader, RepairTakesNoTrailerFromInsideAStream) {
  PdfBuilder b;
  int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  b.add_stream("", "trailer\n<< /Root 2 0 R /Size 4 >>\n");
  b.set_root(catalog);
  std::string file = b.build();
  Graph g = load_ok(file.substr(0, file.rfind("endobj") + 7));
  EXPECT_TRUE(g.repaired());
  EXPECT_EQ(g.trailer().get_ref("Root"), (ObjectId{1, 0}));
}

TEST(Reader, WorkBeyondTheAllowanceIsRefused) {
  std::string file = velmora_testing::make_numbered_pdf(3);
  std::string damaged = file.substr(0, file.rfind("endobj") + 7);
  EXPECT_TRUE(load_ok(damaged).repaired());
  LoadOptions meagre;
  meagre.base_work = 0;
  meagre.work_per_byte = 1;  // repair reads every object twice
  auto refused = load(damaged, meagre);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Limit);
  EXPECT_NE(refused.error().message().find("damaged or hostile"), std::string::npos);
}

// The parser fuzzer's seeds include files that once took minutes: a
// cross-reference stream of millions of free entries read again for every
// table naming it, streams inflating far past the file, and repair reading an
// open string to the end of the file after every header. Each must load
// within a work allowance proportional to its size.
TEST(Reader, HostileSeedsLoadWithinAWorkAllowance) {
  LoadOptions tight;
  tight.base_work = std::uint64_t{1} << 20;
  tight.work_per_byte = 16;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PDFOBJ_PARSER_SEEDS)) {
    if (entry.path().extension() != ".pdf") continue;
    const std::string name = entry.path().filename().string();
    const std::string file = velmora_testing::read_file(entry.path());
    for (const LoadOptions& options : {LoadOptions{}, tight}) {
      auto g = load(file, options);
      ASSERT_TRUE(g) << name << ": " << g.error().message();
      auto root = g->trailer().get_ref("Root");
      ASSERT_TRUE(root) << name;
      EXPECT_EQ(*dict_at(*g, root->num).get_name("Type"), "Catalog") << name;
    }
    ++seen;
  }
  EXPECT_GE(seen, 4);
}

// A large file's objects are read ahead on several threads; each must be what
// reading it in turn gives. The same kinds of object, in a file too small to be
// read ahead and in a large one, load alike; and the work allowance still
// refuses a file whose objects take more work than it allows.
TEST(Reader, ObjectsReadAheadAreThoseReadInTurn) {
  enum Kind { Plain, List, Sized, SizedElsewhere, WronglySized, Unsized, Broken, kKinds };
  auto make = [](int count) {
    PdfBuilder b;
    const int catalog = b.reserve();
    const int pages = b.reserve();
    b.set(pages, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages));
    b.set_root(catalog);
    std::vector<std::pair<int, Kind>> made;
    for (int i = 0; i < count; ++i) {
      const auto kind = static_cast<Kind>(i % kKinds);
      const std::string data = fmt::format("data of {}", i);
      int num = 0;
      switch (kind) {
        case Plain:
          num = b.add(fmt::format("<< /N {} /Before {} 0 R /Gone 999999 0 R >>", i, b.reserve() - 1));
          break;
        case List:
          num = b.add(fmt::format("[{} (text {}) /Name 1.5 null]", i, i));
          break;
        case Sized:
          num = b.add_stream(fmt::format("/N {}", i), data);
          break;
        case SizedElsewhere: {
          const int length = b.add(std::to_string(data.size()));
          num = b.add(fmt::format("<< /N {} /Length {} 0 R >>\nstream\n{}\nendstream", i, length, data));
          break;
        }
        case WronglySized:
          num = b.add(fmt::format("<< /N {} /Length 999999999 >>\nstream\n{}\nendstream", i, data));
          break;
        case Unsized:
          num = b.add(fmt::format("<< /N {} >>\nstream\n{}\nendstream", i, data));
          break;
        case Broken:
          num = b.add(")");
          break;
        case kKinds:
          break;
      }
      made.emplace_back(num, kind);
    }
    return std::pair(b.build(), made);
  };
  for (const int count : {70, 7000}) {
    SCOPED_TRACE(count);
    auto [file, made] = make(count);
    Graph g = load_ok(file);
    EXPECT_FALSE(g.repaired());
    for (std::size_t i = 0; i < made.size(); ++i) {
      const auto [num, kind] = made[i];
      SCOPED_TRACE(num);
      const Object* o = g.find({static_cast<std::uint32_t>(num), 0});
      if (kind == Broken) {
        EXPECT_EQ(o, nullptr);
        continue;
      }
      ASSERT_NE(o, nullptr);
      if (kind == List) {
        ASSERT_TRUE(o->is_array());
        EXPECT_EQ(o->as_array().size(), 5u);
        continue;
      }
      const Dictionary* d = o->dict_or_stream_dict();
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->get_int("N"), static_cast<std::int64_t>(i));
      if (kind == Plain) {
        // A reference to a missing object reads as null; one to a broken object too.
        EXPECT_TRUE(d->get("Gone")->is_null());
        EXPECT_EQ(d->get("Before")->is_null(), i > 0 && made[i - 1].second == Broken);
        continue;
      }
      ASSERT_TRUE(o->is_stream());
      EXPECT_EQ(o->as_stream().data.view(), fmt::format("data of {}", i));
      EXPECT_EQ(d->get_int("Length"), static_cast<std::int64_t>(o->as_stream().data.size()));
    }
    LoadOptions meagre;
    meagre.base_work = 1000;
    meagre.work_per_byte = 0;
    auto refused = load(file, meagre);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Limit);
  }
}

TEST(Reader, MendsAWrongStreamLength) {
  std::string content = "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET";
  std::string file = velmora_testing::make_simple_pdf({{.content = content}});
  for (std::string_view wrong : {"/Length 12", "/Length 99", "/Length 5 0 R"}) {
    std::string damaged = file;
    std::size_t at = damaged.find(fmt::format("/Length {}", content.size()));
    ASSERT_NE(at, std::string::npos);
    damaged.replace(at, 10, wrong);
    Graph g = load_ok(damaged);
    bool found = false;
    for (auto [id, o] : g) {
      if (o.is_stream()) {
        EXPECT_EQ(o.as_stream().data.view(), content) << wrong;
        EXPECT_EQ(o.as_stream().dict.get_int("Length"), static_cast<Integer>(content.size()));
        found = true;
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST(Reader, SurvivesReferenceCycles) {
  PdfBuilder b;
  int catalog = b.add("<< /Type /Catalog /Pages 2 0 R /Loop 3 0 R >>");
  b.add("<< /Type /Pages /Kids [2 0 R] /Count 1 /Parent 2 0 R >>");
  b.add("4 0 R");
  b.add("3 0 R");
  b.add("<< /Length 5 0 R >>\nstream\nself-length\nendstream");  // its Length names itself
  b.set_root(catalog);
  Graph g = load_ok(b.build());
  EXPECT_EQ(g.find({5, 0})->as_stream().data.view(), "self-length");
  auto cycle = g.lookup({3, 0});
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error().kind, ErrorKind::Missing);
  g.prune();
  EXPECT_TRUE(g.contains({2, 0}));
}

TEST(Reader, HostileFilesFailOrLoadWithinBounds) {
  auto wrap = [](std::string body) {
    PdfBuilder b;
    int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    b.add(std::move(body));
    b.set_root(catalog);
    return b.build();
  };
  // Nesting beyond the depth kept reads as null, as in other readers; the
  // file still opens, an unterminated nest losing only its own object.
  for (std::size_t levels : {std::size_t{300}, std::size_t{300000}}) {
    std::string deep = std::string(levels, '[') + "(inner) " + std::string(levels == 300 ? levels : 0, ']');
    auto g = load(wrap("<< /Deep " + deep + " /After 1 >>"));
    ASSERT_TRUE(g) << levels << ": " << g.error().message();
    const Object* kept = g->find({3, 0});
    if (levels == 300000) continue;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->as_dict().get_int("After"), 1);
    const Object* level = kept->as_dict().get("Deep");
    int depth = 0;
    while (level->is_array()) {
      level = &level->as_array().front();
      ++depth;
    }
    EXPECT_TRUE(level->is_null());
    EXPECT_EQ(depth, 256);
  }

  // An xref stream claiming four billion entries over a few bytes of data.
  std::string huge_index = pdfobj_test::object_stream_pdf();
  std::size_t w = huge_index.find("/W [1 2 2]");
  huge_index.replace(w, 10, "/W [1 2 2] /Index [0 4000000000]");
  auto g = load(huge_index);  // offsets move, so this is repaired; it must simply end
  EXPECT_TRUE(g);

  // An object stream that inflates far beyond the limit.
  LoadOptions small;
  small.max_decoded_stream = 1 << 20;
  std::string zeros(8 << 20, ' ');
  std::string packed = velmora_testing::deflate("7 0 " + zeros);
  PdfBuilder b;
  int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  b.add(
      fmt::format("<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length {} >>\nstream\n{}\nendstream",
                  packed.size(), packed));
  b.set_root(catalog);
  auto inflated = load(b.build(), small);
  if (inflated) {
    EXPECT_FALSE(inflated->contains({7, 0}));
  } else {
    EXPECT_EQ(inflated.error().kind, ErrorKind::Limit);
  }

  // Repair meets a dictionary that calls itself a cross-reference stream.
  std::string fake = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
  fake += "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n3 0 obj << /Type /XRef /Size 9 >> endobj\n";
  EXPECT_TRUE(load(fake));

  // Thousands of streams whose Length is wrong and that never end: each
  // search for their end must not rescan the rest of the file.
  std::string endless = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
  endless += "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
  for (int i = 3; i < 30000; ++i) endless += fmt::format("{} 0 obj << /Length 999999 >> stream\nxx\n", i);
  auto open_ended = load(endless);
  if (open_ended) {
    EXPECT_FALSE(open_ended->contains({3, 0}));
  }

  for (std::string_view junk :
       {"", "%PDF-1.7", "%PDF-1.7\n1 0 obj", "not a pdf at all", "%PDF-1.4\ntrailer <<"}) {
    EXPECT_FALSE(load(junk)) << junk;
  }
}

}  // namespace
