// The properties and outline commands as the page meets them, through the
// command-script driver, with the saved files read back by poppler and qpdf.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_json::Json;
using velmora_testing::PdfBuilder;
using velmora_testing::TempDir;

// Helpers for the properties and outline tests. These need exact control over the objects in a
// PDF, so the tests write out bytes they have built and refer to objects by number; answers are
// then matched to commands by their place in the script.
class PropertiesDrive : public velmora_drive_test::DriveFixture {
 protected:
  std::filesystem::path write(std::string_view name, const std::string& bytes) {
    auto path = dir / name;
    velmora_testing::write_file(path, bytes);
    return path;
  }

  // For commands that take nothing but a handle. The placeholder lets one line serve before and
  // after an edit, although the edit answers with a new handle.
  static std::string on_handle(std::string_view name) { return cmd(name, {{"handle", "$handle"}}); }
};

// `pages` pages (objects 3 ..), catalog 1 with `catalog_entries`, page tree 2;
// further objects come after the pages.
struct Fixture {
  PdfBuilder b;
  // The catalog and the page tree are reserved first and filled in last, which fixes them as
  // objects 1 and 2 while the pages are still being added; the pages' /Parent and the catalog's
  // /Pages spell those numbers out. The next free number is 3 plus the page count, so two pages
  // make it 5. Callers write that number into the catalog entries before the object exists.
  explicit Fixture(int pages, std::string catalog_entries = "") {
    const int catalog = b.reserve();
    const int tree = b.reserve();
    std::string kids;
    for (int i = 0; i < pages; ++i)
      kids += fmt::format("{} 0 R ", b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"));
    b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
    b.set(catalog, "<< /Type /Catalog /Pages 2 0 R " + catalog_entries + " >>");
    b.set_root(catalog);
  }
};

// The title and the creator differ from what the Info dictionary says or omits, so a test can tell
// which source a value came from. There is no subject and no keywords, so those have to be added
// when they are set.
const std::string kPacket =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Xmp Title</rdf:li></rdf:Alt></dc:title>\n"
    "<dc:creator><rdf:Seq><rdf:li>Xmp Author</rdf:li></rdf:Seq></dc:creator>\n"
    "<xmp:CreatorTool>Writer</xmp:CreatorTool>\n"
    "</rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";

// Two pages, an Info dictionary without a title and a compressed XMP packet.
std::string properties_pdf() {
  Fixture f(2, "/Metadata 5 0 R");
  f.b.add_stream("/Type /Metadata /Subtype /XML", kPacket, true);  // 5
  // The creation date has an offset from UTC that is not a whole number of hours, and the
  // modification date cannot be parsed; both cases show up in the answers.
  f.b.set_info(
      f.b.add("<< /Author (Someone) /Creator (Writer) /Producer (Press) "
              "/CreationDate (D:20230615143000+05'30') /ModDate (not a date) >>"));
  return f.b.build();
}

// "YYYY-MM-DDTHH:MM:SSZ"
bool is_iso_utc(std::string_view s) {
  // A zero stands for any digit, and the other characters must match as they are. The form is
  // checked, not the ranges, so month 99 would pass.
  constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  // Equal lengths keep the index below valid for both strings and rule out trailing text such as
  // fractions of a second.
  if (s.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (kShape[i] == '0' ? (s[i] < '0' || s[i] > '9') : s[i] != kShape[i]) return false;
  }
  return true;
}

// With the option set, poppler prints the XMP packet instead of the summary of properties.
std::string pdfinfo(const std::filesystem::path& path, bool meta = false) {
  std::vector<std::string> argv = {"pdfinfo"};
  if (meta) argv.push_back("-meta");
  argv.push_back(path.string());
  return velmora_testing::run_program(argv).out;
}

// Follows one document through reading, setting and clearing its properties. The save comes
// between the setting and the clearing, so the file read back at the end holds the values that
// were set, not the emptied ones.
TEST_F(PropertiesDrive, PropertiesAreReadSetAndAgreeInInfoAndXmp) {
  const auto input = write("props.pdf", properties_pdf());
  const auto saved = dir / "saved.pdf";
  auto answers = run({
      open_cmd(input),
      on_handle("document_properties_cmd"),
      cmd("set_document_properties_cmd", {{"request",
                                           {{"handle", "$handle"},
                                            {"title", " Caf\xC3\xA9 "},
                                            {"subject", "S"},
                                            {"keywords", " a, b,, c "},
                                            {"unknownKey", 1}}}}),
      on_handle("document_properties_cmd"),
      cmd("save_document_as", {{"handle", "$handle"}, {"path", saved.string()}}),
      cmd("set_document_properties_cmd", {{"request", {{"handle", "$handle"}}}}),
      on_handle("document_properties_cmd"),
  });
  const std::uint64_t size = velmora_testing::read_file(input).size();
  // Compared as printed text, so a field that is extra, absent or written differently fails. The
  // author comes from Info although the packet names another, and the title from the packet
  // because Info has none. A missing subject is an empty string, while a date that cannot be read
  // is null.
  EXPECT_EQ(velmora_json::dump(answers[1]),
            velmora_json::dump(Json{{"ok",
                                     {{"title", "Xmp Title"},
                                      {"author", "Someone"},
                                      {"subject", ""},
                                      {"keywords", ""},
                                      {"creator", "Writer"},
                                      {"producer", "Press"},
                                      {"created", "2023-06-15T14:30:00+05:30"},
                                      {"modified", nullptr},
                                      {"pageCount", 2},
                                      {"fileSize", size},
                                      {"pdfVersion", "1.7"},
                                      {"encrypted", false},
                                      {"hasXmp", true}}}}));

  const Json& info = answers[2]["ok"];
  ASSERT_TRUE(info.is_object()) << answers[2];
  // Setting properties is an edit like any other: it answers with a new handle, marks the document
  // as changed and can be undone. The unknown key in the request was ignored.
  EXPECT_NE(info["handle"], answers[0]["ok"]["handle"]);
  EXPECT_EQ(info["is_dirty"], true);
  EXPECT_EQ(info["can_undo"], true);

  const Json& after = answers[3]["ok"];
  // The spaces around the title are removed and the accented letter, two bytes in UTF-8, survives.
  EXPECT_EQ(after["title"], "Caf\xC3\xA9");
  EXPECT_EQ(after["author"], "") << "a request without author removes it";
  EXPECT_EQ(after["subject"], "S");
  // The keywords are split at commas, trimmed, freed of empty entries and joined again: " a, b,, c
  // " becomes "a, b, c".
  EXPECT_EQ(after["keywords"], "a, b, c");
  EXPECT_EQ(after["created"], "2023-06-15T14:30:00+05:30");
  // The modification date was null before the edit; the edit stamps it in UTC. The creation date
  // above keeps its own offset.
  EXPECT_TRUE(is_iso_utc(after["modified"].get<std::string>())) << after["modified"];
  // The size reported is that of the working copy with the edit in it, not that of the file that
  // was opened.
  EXPECT_GT(after["fileSize"].get<std::uint64_t>(), size);
  EXPECT_EQ(after["hasXmp"], true);
  ASSERT_TRUE(answers[4].contains("ok")) << answers[4];

  // Only a handle: every property goes, the packet stays.
  EXPECT_TRUE(answers[5].contains("ok")) << answers[5];
  const Json& cleared = answers[6]["ok"];
  for (const char* key : {"title", "author", "subject", "keywords"}) EXPECT_EQ(cleared[key], "") << key;
  EXPECT_EQ(cleared["hasXmp"], true);

  // Poppler reads the saved file's Info and its packet, and they agree.
  EXPECT_EQ(velmora_testing::qpdf_check(saved), "");
  ASSERT_TRUE(velmora_testing::installed({"pdfinfo"}));
  const std::string text = pdfinfo(saved);
  EXPECT_NE(text.find("Title:           Caf\xC3\xA9\n"), std::string::npos) << text;
  // The removed author has no line at all, which differs from a line with an empty value.
  EXPECT_EQ(text.find("Author:"), std::string::npos) << text;
  EXPECT_NE(text.find("Subject:         S\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Keywords:        a, b, c\n"), std::string::npos) << text;
  const std::string meta = pdfinfo(saved, true);
  EXPECT_NE(
      meta.find(
          "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf\xC3\xA9</rdf:li></rdf:Alt></dc:title>"),
      std::string::npos)
      << meta;
  // The packet had no keywords, so this element was added, while the creator element was taken out
  // and the tool name, which the request cannot set, stayed as it was.
  EXPECT_NE(meta.find("<pdf:Keywords>a, b, c</pdf:Keywords>"), std::string::npos) << meta;
  EXPECT_EQ(meta.find("dc:creator"), std::string::npos) << meta;
  EXPECT_NE(meta.find("<xmp:CreatorTool>Writer</xmp:CreatorTool>"), std::string::npos) << meta;
}

// The counterpart for a file without a packet: setting properties writes to Info and leaves it at
// that.
TEST_F(PropertiesDrive, DocumentWithoutXmpGetsInfoOnly) {
  const auto input = write("plain.pdf", velmora_testing::make_numbered_pdf(1));
  const auto saved = dir / "saved.pdf";
  auto answers = run({
      open_cmd(input),
      on_handle("document_properties_cmd"),
      cmd("set_document_properties_cmd",
          {{"request", {{"handle", "$handle"}, {"title", "T"}, {"author", "A"}}}}),
      on_handle("document_properties_cmd"),
      cmd("save_document_as", {{"handle", "$handle"}, {"path", saved.string()}}),
  });
  const Json& before = answers[1]["ok"];
  EXPECT_EQ(before["title"], "");
  // The properties a user can edit are empty strings when absent, but the creator is null.
  EXPECT_EQ(before["creator"], nullptr);
  EXPECT_EQ(before["hasXmp"], false);
  const Json& after = answers[3]["ok"];
  EXPECT_EQ(after["title"], "T");
  EXPECT_EQ(after["author"], "A");
  EXPECT_EQ(after["hasXmp"], false) << "no packet is created";
  ASSERT_TRUE(answers[4].contains("ok")) << answers[4];
  EXPECT_EQ(velmora_testing::qpdf_check(saved), "");
  ASSERT_TRUE(velmora_testing::installed({"pdfinfo"}));
  EXPECT_NE(pdfinfo(saved).find("Title:           T\n"), std::string::npos);
  EXPECT_EQ(pdfinfo(saved, true).find("rdf"), std::string::npos);
}

// No document is opened here, so each handle is unknown, and the answers show which check speaks
// first: a missing key, then the form of the request, then the handle.
TEST_F(PropertiesDrive, ErrorsAnswerAsTheShellAndSessionDo) {
  auto answers = run({
      cmd("document_properties_cmd", Json::object()),
      cmd("document_properties_cmd", {{"handle", 424242}}),
      cmd("document_outline_cmd", {{"handle", 424242}}),
      cmd("set_document_properties_cmd", {{"request", {{"handle", 424242}, {"title", "T"}}}}),
      cmd("set_document_properties_cmd", {{"request", {{"handle", 1}, {"title", nullptr}}}}),
      cmd("set_document_properties_cmd", {{"request", {{"title", "T"}}}}),
      cmd("set_document_properties_cmd", {{"request", Json::array({1, "T", "A", "S", "K"})}}),
  });
  EXPECT_EQ(answers[0], Json({{"err", "command document_properties_cmd missing required key handle"}}));
  EXPECT_EQ(answers[1], Json({{"err", {{"UnknownHandle", 424242}}}}));
  EXPECT_EQ(answers[2], Json({{"err", {{"UnknownHandle", 424242}}}}));
  EXPECT_EQ(answers[3], Json({{"err", {{"UnknownHandle", 424242}}}}));
  // A title may be left out, which removes it, but null is not accepted in its place. The error is
  // about the type, so the request is read before the handle is looked up.
  EXPECT_EQ(answers[4], Json({{"err",
                               "invalid args `request` for command `set_document_properties_cmd`: "
                               "invalid type: null, expected a string"}}));
  EXPECT_EQ(answers[5], Json({{"err",
                               "invalid args `request` for command `set_document_properties_cmd`: "
                               "missing field `handle`"}}));
  // The values are in a sensible order but the request has to be an object with named fields.
  EXPECT_EQ(answers[6], Json({{"err",
                               "invalid args `request` for command `set_document_properties_cmd`: "
                               "invalid type: sequence, expected struct SetDocumentPropertiesRequest"}}));
}

// The encrypted copy is made from the same document as in the reading test, which answers false
// for the plain file, so the two tests together cover both values.
TEST_F(PropertiesDrive, EncryptedIsTrueOnlyForADocumentOpenedWithItsPassword) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  const auto plain = write("plain.pdf", properties_pdf());
  const auto locked = dir / "locked.pdf";
  ASSERT_EQ(velmora_testing::run_program(
                {"qpdf", "--encrypt", "user", "owner", "256", "--", plain.string(), locked.string()})
                .exit_code,
            0);
  // Opened with the full command because this one needs a password, here the user's and not the
  // owner's.
  auto answers = run({
      cmd("open_document", {{"path", locked.string()}, {"password", "user"}}),
      on_handle("document_properties_cmd"),
  });
  const Json& props = answers[1]["ok"];
  EXPECT_EQ(props["encrypted"], true) << answers[1];
  // Strings in an encrypted file are encrypted too, so a readable author shows that Info was
  // decrypted.
  EXPECT_EQ(props["author"], "Someone");
  EXPECT_EQ(props["title"], "Xmp Title") << "the packet is read after decryption";
}

// Each item covers one way an entry can state its title or its target. With three pages as objects
// 3 to 5, the outline starts at 6 and the numbers at the line ends have to match the order of the
// calls.
TEST_F(PropertiesDrive, OutlineIsListedDepthFirstWithDepthsAndPages) {
  Fixture f(3, "/Outlines 6 0 R");
  f.b.add("<< /Type /Outlines /First 7 0 R >>");                                    // 6
  f.b.add("<< /Title (A) /Dest [4 0 R /Fit] /Next 10 0 R /First 8 0 R >>");         // 7
  // The target is given through an action instead of a direct destination, and object 5 is page
  // index 2. The title keeps its outer spaces.
  f.b.add("<< /Title ( Intro ) /A << /S /GoTo /D [5 0 R /Fit] >> /Next 9 0 R >>");  // 8
  f.b.add("<< /Title (   ) /Dest [3 0 R /Fit] >>");                                 // 9
  // The title is UTF-16 behind a byte order mark and reads "B" and a space. Its destination names
  // an object that does not exist, which gives a null page but keeps the row.
  f.b.add("<< /Title <FEFF00420020> /Dest [99 0 R /Fit] /First 11 0 R >>");         // 10
  // This item has no title, and its destination gives a page index, 0, instead of a reference to a
  // page object.
  f.b.add("<< /Dest [0 /Fit] >>");                                                  // 11
  const auto nested = write("nested.pdf", f.b.build());
  const auto plain = write("plain.pdf", velmora_testing::make_numbered_pdf(1));
  auto answers = run({open_cmd(nested), on_handle("document_outline_cmd"), open_cmd(plain),
                      on_handle("document_outline_cmd")});
  auto row = [](std::string title, Json page, int depth, bool children) {
    return Json{{"title", title}, {"pageIndex", page}, {"depth", depth}, {"hasChildren", children}};
  };
  // A parent is followed by its children before its next sibling, so both children of A come
  // before B. A title that is absent or all spaces is replaced by a placeholder.
  const Json expected = Json::array({
      row("A", 1, 0, true),
      row(" Intro ", 2, 1, false),
      row("(untitled)", 0, 1, false),
      row("B ", nullptr, 0, true),
      row("(untitled)", 0, 1, false),
  });
  EXPECT_EQ(velmora_json::dump(answers[1]), velmora_json::dump(Json{{"ok", expected}}));
  // A document without an outline answers with an empty list, not with an error.
  EXPECT_EQ(answers[3], Json({{"ok", Json::array()}}));
}

// Two outlines built to run past the reader's limits: one too long and too deep, the other
// pointing back at itself. Reading has to end in both cases and still return the items found up to
// there.
TEST_F(PropertiesDrive, HostileOutlinesStopAtTheLimits) {
  // 25000 top-level items, the first with a chain 40 levels deep under it.
  constexpr int kTop = 25000, kDeep = 40;
  Fixture huge(1, "/Outlines 4 0 R");
  huge.b.add("<< /Type /Outlines /First 5 0 R >>");  // 4
  // The top-level items take the objects 5 to 25004, so the chain begins at 25005.
  const int deep_first = 5 + kTop;
  for (int i = 0; i < kTop; ++i) {
    std::string body = fmt::format("<< /Title (I{}) /Dest [3 0 R /Fit]", i);
    // Item i is object 5 + i, so its next sibling is 6 + i. The last one gets no /Next, which
    // would otherwise point into the chain.
    if (i + 1 < kTop) body += fmt::format(" /Next {} 0 R", 6 + i);
    if (i == 0) body += fmt::format(" /First {} 0 R", deep_first);
    huge.b.add(body + " >>");
  }
  // Level d is object deep_first + d - 1, so its child is deep_first + d; the fortieth has no
  // child.
  for (int d = 1; d <= kDeep; ++d)
    huge.b.add(d < kDeep ? fmt::format("<< /Title (D{}) /First {} 0 R >>", d, deep_first + d)
                         : fmt::format("<< /Title (D{}) >>", d));

  // Siblings in a loop, and a child that is its own parent's earlier sibling.
  Fixture cycle(1, "/Outlines 4 0 R");
  cycle.b.add("<< /Type /Outlines /First 5 0 R >>");         // 4
  cycle.b.add("<< /Title (A) /Next 6 0 R >>");               // 5
  // Both links of this item lead back to the first one, which has been read already.
  cycle.b.add("<< /Title (B) /Next 5 0 R /First 5 0 R >>");  // 6

  auto answers = run({open_cmd(write("huge.pdf", huge.b.build())), on_handle("document_outline_cmd"),
                      open_cmd(write("cycle.pdf", cycle.b.build())), on_handle("document_outline_cmd")});
  const Json& rows = answers[1]["ok"];
  ASSERT_EQ(rows.size(), 20000u) << "at most 20000 items are read";
  // Row 0 is the first top-level item and the rows 1 to 31 are the chain below it, one level
  // deeper each time.
  for (int d = 0; d <= 31; ++d) {
    EXPECT_EQ(rows[d]["depth"], d);
    EXPECT_EQ(rows[d]["title"], d == 0 ? "I0" : fmt::format("D{}", d));
  }
  // This item does have a child in the file, but the child lies beyond the depth limit and is not
  // read, so the row claims none.
  EXPECT_EQ(rows[31]["hasChildren"], false) << "the 32nd level is the last";
  EXPECT_EQ(rows[32], Json({{"title", "I1"}, {"pageIndex", 0}, {"depth", 0}, {"hasChildren", false}}));
  // The first item and its chain use 32 rows, which leaves 20000 - 32 = 19968 for the other
  // top-level items, I1 to I19968.
  EXPECT_EQ(rows.back()["title"], "I19968");

  // Each item is listed once. The link to an item already seen ends the list of siblings, and as a
  // child link it does not count, so the second row has no children.
  EXPECT_EQ(answers[3]["ok"],
            Json::array({
                Json{{"title", "A"}, {"pageIndex", nullptr}, {"depth", 0}, {"hasChildren", false}},
                Json{{"title", "B"}, {"pageIndex", nullptr}, {"depth", 0}, {"hasChildren", false}},
            }));
}

}  // namespace
