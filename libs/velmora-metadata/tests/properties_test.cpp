// Document properties on real documents: Info and the XMP packet read
// together and written so that they agree, checked by our loader and poppler.

#include <gtest/gtest.h>

#include <pdfobj/object.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_metadata/properties.hpp>
#include <velmora_metadata/xmp.hpp>
#include <velmora_testing/testing.hpp>

#include <string>

namespace {

using pdfobj::Dictionary;
using velmora_doc::Document;
using velmora_metadata::Edit;
using velmora_metadata::XmpOutcome;
using velmora_testing::PdfBuilder;

// The apply tests spell this instant out twice, as D:20231114221320Z for Info and as
// 2023-11-14T22:13:20Z for the packet, so a new value means new literals in both forms.
constexpr std::int64_t kTime = 1700000000;  // 2023-11-14T22:13:20Z

// Tests fill this by position, as in {info, xmp, flate}, so the order of the members matters.
struct Fixture {
  std::string info;                // the Info body; none when empty
  std::optional<std::string> xmp;  // the Metadata stream's data
  bool flate = false;
  std::string metadata_entries = "/Type /Metadata /Subtype /XML";
};

// The literal "2 0 R" in the page and the catalog relies on the page tree being the second number
// handed out. Reserving or adding another object before these two calls would make both references
// point at the wrong object.
std::string build(const Fixture& f) {
  PdfBuilder b;
  const int catalog = b.reserve();
  const int pages = b.reserve();
  const int page = b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  std::string catalog_body = "<< /Type /Catalog /Pages 2 0 R";
  if (f.xmp)
    catalog_body +=
        " /Metadata " + std::to_string(b.add_stream(f.metadata_entries, *f.xmp, f.flate)) + " 0 R";
  b.set(catalog, catalog_body + " >>");
  b.set_root(catalog);
  // The Info dictionary becomes an object of its own that the trailer refers to, which is what
  // lets a test tell "no Info" from an empty one.
  if (!f.info.empty()) b.set_info(b.add(f.info));
  return b.build();
}

// Goes through the bytes of a finished file, so the tests see a document as it is parsed, not one
// put together in memory.
Document load(const Fixture& f) {
  auto doc = Document::from_bytes(build(f));
  return velmora_testing::present(std::move(doc), "the fixture loads");
}

// The description binds dc, xmp and pdf, so a body can use these prefixes without declaring them.
// The body goes in as raw XML and must already be escaped.
std::string packet(std::string_view body) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">" +
         std::string(body) + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// The title differs from the ones the tests put in Info, which shows where a value came from.
// There is no dc:description and there are no dates, so a rewrite has to append those, while
// xmp:CreatorTool is not a synced property and has to survive.
const std::string kFullPacket = packet(
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Other</rdf:li></rdf:Alt></dc:title>"
    "<dc:creator><rdf:Seq><rdf:li>Xmp Author</rdf:li></rdf:Seq></dc:creator>"
    "<pdf:Keywords>x, y</pdf:Keywords><xmp:CreatorTool>Tool</xmp:CreatorTool>");

// A missing stream and one that fails to decode both give an empty string. A check that some text
// is absent would pass on that too, so pair it with a check that some other text is present.
std::string packet_of(const Document& doc) {
  auto id = doc.metadata_stream_id();
  if (!id) return {};
  auto data = doc.decoded_stream(*id);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

TEST(ReadProperties, InfoWinsOverXmpWhenPresentAndNotBlank) {
  struct Case {
    std::string info;
    std::optional<std::string> title;
  };
  // A title that is missing, blank or not a string falls back to the packet's "Other". In the last
  // case the first FEFF marks the encoding, the second decodes to a mark inside the text, 0041 is
  // "A" and two NULs follow, which leaves "A".
  const std::vector<Case> cases = {
      {"<< /Title (Report) >>", "Report"},
      {"<< /Producer (P) >>", "Other"},
      {"<< /Title (   ) >>", "Other"},
      {"<< /Title 5 >>", "Other"},
      {"<< /Title <FEFFFEFF004100000000> >>", "A"},  // byte-order marks and NULs dropped
  };
  for (const Case& c : cases) {
    auto p = velmora_metadata::read(load({c.info, kFullPacket}));
    EXPECT_EQ(p.title, c.title) << c.info;
    // None of the Info bodies has an author or keywords, so the packet supplies these whichever
    // source wins the title.
    EXPECT_EQ(p.author, "Xmp Author");
    EXPECT_EQ(p.keywords, "x, y");
    EXPECT_TRUE(p.has_xmp);
  }
}

TEST(ReadProperties, OtherFactsComeFromInfoOnly) {
  // The literal is split after the byte-order mark because C, a and f are hex digits and would be
  // taken into the \xBF escape. "yesterday" does not parse as a date and the producer is blank, so
  // both come back as nullopt.
  auto p =
      velmora_metadata::read(load({"<< /Creator (\xEF\xBB\xBF"
                                   "Caf\xC3\xA9) /Producer (  ) "
                                   "/CreationDate (D:20230615143000+05'30') /ModDate (yesterday) >>"}));
  EXPECT_EQ(p.creator, "Caf\xC3\xA9");
  EXPECT_EQ(p.producer, std::nullopt);
  EXPECT_EQ(p.created, "2023-06-15T14:30:00+05:30");
  EXPECT_EQ(p.modified, std::nullopt);
  EXPECT_FALSE(p.has_xmp);
  EXPECT_EQ(p.title, std::nullopt);
}

TEST(ReadProperties, PacketsThatAreNotUtf8AreNoPacket) {
  // The byte FF cannot occur in UTF-8. The catalog does link a metadata stream here, so has_xmp
  // tells whether a packet is usable, not whether a stream exists.
  auto p = velmora_metadata::read(load({"", std::string("<x>\xFF\xFE</x>")}));
  EXPECT_FALSE(p.has_xmp);
  auto compressed = velmora_metadata::read(load({"", kFullPacket, true}));
  EXPECT_TRUE(compressed.has_xmp);
  EXPECT_EQ(compressed.title, "Other");
}

TEST(NormalizeKeywords, OnlyCommasSeparate) {
  using velmora_metadata::normalize_keywords;
  // The pieces are " a", " b", "" and " c ". Each is trimmed, the empty one is dropped and the
  // rest are joined with a comma and a space.
  EXPECT_EQ(normalize_keywords(" a, b,, c "), "a, b, c");
  EXPECT_EQ(normalize_keywords("one;two\nthree, four"), "one;two\nthree, four");
  EXPECT_EQ(normalize_keywords(" , "), "");
}

TEST(ApplyProperties, InfoAndPacketAgreeAndPopplerReadsThem) {
  // The packet starts out compressed so that the checks on Filter below mean something.
  Document doc = load({"<< /Title (Old) /Author (Someone) /Producer (P) >>", kFullPacket, true});
  const auto metadata_id = doc.metadata_stream_id();
  ASSERT_TRUE(metadata_id.has_value());

  // The texts are title, author, subject and keywords, in that order. The title has blanks to
  // trim, the empty author asks for removal, and the keywords hold a duplicate that must stay and
  // an empty item that must go.
  auto outcome = velmora_metadata::apply(doc, Edit{"  Caf\xC3\xA9  ", "", "Plain", " a, a ,b,, c "}, kTime);
  ASSERT_EQ(outcome, XmpOutcome::Rewritten);

  const Dictionary info = doc.info();
  // The é takes the title out of ASCII, so UTF-16BE is expected: two bytes of mark and four
  // characters of two bytes make 10. The length is passed because the text holds NULs, and the
  // pieces are split so that C, a and f do not join the hex escapes.
  EXPECT_EQ(info.get("Title")->as_string(), pdfobj::String(std::string("\xFE\xFF\x00"
                                                                       "C\x00"
                                                                       "a\x00"
                                                                       "f\x00\xE9",
                                                                       10),
                                                           pdfobj::StringForm::Hex));
  EXPECT_EQ(info.get("Subject")->as_string(), pdfobj::String("Plain"));
  EXPECT_EQ(info.get("Keywords")->as_string(), pdfobj::String("a, a, b, c"));
  EXPECT_FALSE(info.contains("Author"));
  EXPECT_EQ(info.get("Producer")->as_string(), pdfobj::String("P"));
  EXPECT_EQ(info.get("ModDate")->as_string(), pdfobj::String("D:20231114221320Z"));

  // The packet is a new uncompressed stream under the same id.
  EXPECT_EQ(doc.metadata_stream_id(), metadata_id);
  const pdfobj::Stream& stream = (*doc.object(*metadata_id))->as_stream();
  // A Filter left over from the old stream would make readers try to inflate plain text.
  EXPECT_FALSE(stream.dict.contains("Filter"));
  EXPECT_FALSE(stream.dict.contains("DecodeParms"));
  const std::string xmp = packet_of(doc);
  EXPECT_NE(xmp.find("<xmp:CreatorTool>Tool</xmp:CreatorTool>"), std::string::npos);
  EXPECT_NE(xmp.find("<xmp:ModifyDate>2023-11-14T22:13:20Z</xmp:ModifyDate>"), std::string::npos);
  // One list item for each keyword, with the repeated "a" kept, just as in the Info string.
  EXPECT_NE(xmp.find("<rdf:li>a</rdf:li><rdf:li>a</rdf:li><rdf:li>b</rdf:li><rdf:li>c</rdf:li>"),
            std::string::npos);
  // The author is left out of the expected value, so equality also demands that "Xmp Author" is
  // gone.
  EXPECT_EQ(
      velmora_metadata::xmp::read(xmp),
      (velmora_metadata::xmp::Found{.title = "Caf\xC3\xA9", .subject = "Plain", .keywords = "a, a, b, c"}));

  // Reads the edited document before any save, so the changes must be visible in memory.
  auto p = velmora_metadata::read(doc);
  EXPECT_EQ(p.title, "Caf\xC3\xA9");
  EXPECT_EQ(p.author, std::nullopt);
  EXPECT_EQ(p.modified, "2023-11-14T22:13:20Z");

  // Saved and read back by independent readers.
  velmora_testing::TempDir dir;
  auto saved = doc.save_incremental();
  ASSERT_TRUE(saved.has_value());
  const auto path = dir / "props.pdf";
  velmora_testing::write_file(path, saved->view());
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  // A missing pdfinfo fails the test instead of skipping it.
  ASSERT_TRUE(velmora_testing::installed({"pdfinfo"}));
  auto info_out = velmora_testing::run_program({"pdfinfo", path.string()});
  // The blanks after the label follow pdfinfo's column layout and are part of the match.
  EXPECT_NE(info_out.out.find("Title:           Caf\xC3\xA9\n"), std::string::npos) << info_out.out;
  EXPECT_EQ(info_out.out.find("Author:"), std::string::npos) << info_out.out;
  EXPECT_NE(info_out.out.find("Keywords:        a, a, b, c\n"), std::string::npos) << info_out.out;
  auto meta_out = velmora_testing::run_program({"pdfinfo", "-meta", path.string()});
  EXPECT_NE(meta_out.out.find("<rdf:li xml:lang=\"x-default\">Caf\xC3\xA9</rdf:li>"), std::string::npos)
      << meta_out.out;
  EXPECT_EQ(meta_out.out.find("dc:creator"), std::string::npos) << meta_out.out;
}

TEST(ApplyProperties, WithoutAPacketOnlyInfoChanges) {
  Document doc = load({"<< /Title (Old) /Keywords (k) >>"});
  // The fixture already has an Info object, so the edit needs no new number, and a higher one
  // afterwards would betray a created packet.
  const auto highest = doc.edited_graph().highest_number();
  ASSERT_EQ(velmora_metadata::apply(doc, Edit{"New", "Ann", "", ""}, kTime), XmpOutcome::NoPacket);
  const Dictionary info = doc.info();
  std::vector<std::string> keys;
  for (const auto& [key, value] : info) keys.push_back(key);
  // The order counts: Title keeps its place, the new Author and ModDate follow, and Keywords is
  // gone because its text was empty.
  EXPECT_EQ(keys, (std::vector<std::string>{"Title", "Author", "ModDate"}));
  EXPECT_FALSE(doc.metadata_stream_id().has_value());
  EXPECT_EQ(doc.edited_graph().highest_number(), highest) << "no packet object is created";
}

TEST(ApplyProperties, BlankTextsRemoveEveryPropertyButSetTheDates) {
  Document doc = load({"<< /Title (T) /Author (A) /Subject (S) /Keywords (K) >>", kFullPacket});
  // The keywords " , " hold nothing but a separator and blanks, so they count as blank like the
  // other three.
  ASSERT_EQ(velmora_metadata::apply(doc, Edit{" ", "", "\t", " , "}, kTime), XmpOutcome::Rewritten);
  const Dictionary info = doc.info();
  for (const char* key : {"Title", "Author", "Subject", "Keywords"}) EXPECT_FALSE(info.contains(key)) << key;
  const std::string xmp = packet_of(doc);
  // These are qualified names, so the xmlns:dc and xmlns:pdf declarations that remain in the
  // packet do not match.
  for (const char* name : {"dc:title", "dc:creator", "dc:description", "pdf:Keywords", "dc:subject"})
    EXPECT_EQ(xmp.find(name), std::string::npos) << name;
  // The fixture packet has neither date, so both are appended. Finding them also proves that the
  // packet was not simply lost, which would satisfy the loop above.
  EXPECT_NE(xmp.find("<xmp:ModifyDate>2023-11-14T22:13:20Z</xmp:ModifyDate>"), std::string::npos);
  EXPECT_NE(xmp.find("<xmp:MetadataDate>2023-11-14T22:13:20Z</xmp:MetadataDate>"), std::string::npos);
  auto p = velmora_metadata::read(doc);
  EXPECT_EQ(p.title, std::nullopt);
  EXPECT_EQ(p.keywords, std::nullopt);
}

TEST(ApplyProperties, UnusablePacketsAreUnlinked) {
  // The second packet is cut right before the end tag, which leaves rdf:RDF open and gives the
  // rewrite no place to add a description.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not UTF-8", "<x>\xFF</x>"},
      {"no rdf:RDF end tag", kFullPacket.substr(0, kFullPacket.find("</rdf:RDF>"))},
  };
  for (const auto& [name, data] : cases) {
    Document doc = load({"<< /Title (Old) >>", data});
    EXPECT_EQ(velmora_metadata::apply(doc, Edit{"New", "", "", ""}, kTime), XmpOutcome::Removed) << name;
    EXPECT_FALSE(doc.metadata_stream_id().has_value()) << name;
    EXPECT_FALSE(velmora_metadata::read(doc).has_xmp) << name;
    // Losing the packet does not undo the edit: the new title is still in Info.
    EXPECT_EQ(velmora_metadata::read(doc).title, "New") << name;
  }
}

// A packet padded with white space (as XMP allows) to `size` bytes, compressed.
std::string padded_packet(std::size_t size) {
  std::string xmp = kFullPacket;
  // The min keeps the unsigned subtraction from wrapping: a size below the packet's own length
  // adds no blanks and returns the packet unpadded. Otherwise the result is exactly `size` bytes
  // long.
  xmp.insert(xmp.find("<?xpacket end"), std::string(size - std::min(size, kFullPacket.size()), ' '));
  return xmp;
}

TEST(MetadataLimit, PacketsInflatingPastTheLimitAreNeitherReadNorOpened) {
  // The limit is inclusive: a packet of exactly kMaxPacketBytes is read, and one byte more is
  // refused.
  Document fits = load({"", padded_packet(velmora_metadata::kMaxPacketBytes), true});
  EXPECT_TRUE(velmora_metadata::check_packet_size(fits));
  EXPECT_EQ(velmora_metadata::read(fits).title, "Other");

  Document bomb = load({"<< /Title (Old) >>", padded_packet(velmora_metadata::kMaxPacketBytes + 1), true});
  auto refused = velmora_metadata::check_packet_size(bomb);
  ASSERT_FALSE(refused);
  // The message names the limit in words, so changing kMaxPacketBytes means changing this text
  // too.
  EXPECT_NE(refused.error().message().find("metadata stream is larger than 4 MiB"), std::string::npos);
  EXPECT_FALSE(velmora_metadata::read(bomb).has_xmp);
  // An oversized packet is handled like an unreadable one: it is unlinked and the edit goes ahead.
  EXPECT_EQ(velmora_metadata::apply(bomb, Edit{"New", "", "", ""}, kTime), XmpOutcome::Removed);
}

}  // namespace
