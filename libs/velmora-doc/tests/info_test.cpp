// Document information, version, metadata stream and text strings.

#include <gtest/gtest.h>

#include <pdfobj/reader.hpp>
#include <velmora_doc/info.hpp>
#include <velmora_doc/page_tree.hpp>
#include <velmora_testing/testing.hpp>

#include "fixtures.hpp"

namespace doc_test {
namespace {

using namespace std::string_literals;

using pdfobj::decode_text_string;
using pdfobj::Dictionary;
using pdfobj::Object;
using velmora_doc::info::version_key;
using velmora_doc::info::VersionKey;
using velmora_doc::page_tree::encode_text_string;
using velmora_testing::make_numbered_pdf;
using velmora_testing::PdfBuilder;

// The dictionary holds nothing but Title, so comparing a whole Info dictionary with titled("New")
// also shows that no other key is left in it.
Dictionary titled(std::string_view title) {
  Dictionary d;
  d.set("Title", pdfobj::literal(title));
  return d;
}

// A document without an Info entry reads as an empty dictionary, not as an error. Setting one then
// has to make a new indirect object and hang it in the trailer.
TEST(Info, MissingIsEmptyAndSetAddsAnObject) {
  Document doc = load(make_numbered_pdf(1));  // objects 1..5
  EXPECT_TRUE(doc.info().empty());
  doc.set_info(titled("New"));
  // The loaded file uses numbers 1 to 5, so the new object takes the next one, 6.
  EXPECT_EQ(doc.edited_graph().trailer().get_ref("Info"), id(6));
  EXPECT_EQ(doc.info(), titled("New"));
  // Reading the value back from the saved copy proves that both the new object and its trailer
  // entry get written, not just kept in memory.
  Document rewritten = expect_saves(doc, 1);
  EXPECT_EQ(rewritten.info(), titled("New"));
}

// When the trailer already refers to a dictionary, set_info changes that object in place, and the
// reference in the trailer stays valid.
TEST(Info, ReferencedDictionaryKeepsItsNumber) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.add("<< /Title (Old) /Author (Me) >>");
  b.set_root(1);
  b.set_info(4);
  Document doc = load(b.build());
  EXPECT_EQ(doc.info().size(), 2u);
  doc.set_info(titled("New"));
  EXPECT_EQ(doc.edited_graph().trailer().get_ref("Info"), id(4));
  // The comparison covers the whole dictionary: Author (Me) is gone, so set_info replaces the old
  // entries and does not merge into them.
  EXPECT_EQ(dict(doc, id(4)), titled("New"));
  expect_saves(doc, 1);
}

// Info must be a reference to a dictionary that exists. A direct dictionary, a reference to the
// absent object 40 and a plain string all fail that, and each makes set_info add a new object as
// if there were no entry.
TEST(Info, UnusableInfoEntryIsReplaced) {
  const char* entries[] = {"/Info << /Title (Direct) >>", "/Info 40 0 R", "/Info (text)"};
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.set_root(1);
    b.set_trailer_extra(entry);
    Document doc = load(b.build());
    doc.set_info(titled("New"));
    auto info_id = doc.edited_graph().trailer().get_ref("Info");
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(info_id);
    // The builder made objects 1 to 3, so the added dictionary is 4; number 40, which the dangling
    // reference names, is not taken up.
    EXPECT_EQ(*info_id, id(4));
    EXPECT_EQ(doc.info(), titled("New"));
  }
}

// The two versions are compared as numbers, part by part: 1.10 beats 1.9 because 10 > 9, where
// comparing text would pick 1.9. A catalog Version counts only as a name, so the string (1.7) is
// passed over and the header's 1.5 stands.
TEST(Version, LaterOfHeaderAndCatalog) {
  struct Case {
    const char* header;
    const char* catalog;
    const char* expected;
  };
  const Case cases[] = {{"1.4", "/Version /1.7", "1.7"},  {"1.7", "/Version /1.4", "1.7"},
                        {"1.7", "/Version /1.7", "1.7"},  {"1.9", "/Version /1.10", "1.10"},
                        {"1.5", "/Version (1.7)", "1.5"}, {"1.5", "", "1.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header) + " " + c.catalog);
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R " + std::string(c.catalog) + " >>");
    b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    b.set_root(1);
    b.set_version(c.header);
    EXPECT_EQ(load(b.build()).pdf_version(), c.expected);
  }
}

// The key takes the first two dot-separated parts, and a part that can't be read as a 32-bit
// unsigned number becomes 0 without spoiling the other. So "1.-2" gives {1, 0} and "99999999999.1"
// gives {0, 1}, while 4294967295, the largest value that fits, is kept. Blanks around a part and a
// leading plus are accepted, and a third part is ignored.
TEST(Version, Key) {
  const std::pair<const char*, VersionKey> cases[] = {{"1.7", {1, 7}},
                                                      {"2", {2, 0}},
                                                      {" 1 . 6 ", {1, 6}},
                                                      {"1.x", {1, 0}},
                                                      {"1.-2", {1, 0}},
                                                      {"1.5.3", {1, 5}},
                                                      {"+1.+4", {1, 4}},
                                                      {"", {0, 0}},
                                                      {"99999999999.1", {0, 1}},
                                                      {"1.", {1, 0}},
                                                      {"4294967295.0", {4294967295u, 0}}};
  for (const auto& [text, key] : cases) {
    EXPECT_EQ(version_key(text), key) << text;
  }
}

// Object 3 is the stream, 4 a dictionary with the same Type but no stream data, and 40 does not
// exist, so the Type entry alone is not enough to be found.
TEST(MetadataStream, FoundOnlyWhenAReferenceToAStream) {
  struct Case {
    const char* entry;
    bool found;
  };
  const Case cases[] = {
      {"/Metadata 3 0 R", true}, {"/Metadata 4 0 R", false}, {"/Metadata 40 0 R", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R " + std::string(c.entry) + " >>");
    b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    b.add_stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>");
    b.add("<< /Type /Metadata >>");
    b.set_root(1);
    Document doc = load(b.build());
    EXPECT_EQ(doc.metadata_stream_id().has_value(), c.found);
    // Called in all four cases, also where no stream was found: the catalog key must go even if it
    // leads to a dictionary or to nothing, and a missing key must do no harm.
    doc.remove_metadata_stream();
    EXPECT_FALSE(dict(doc, id(1)).contains("Metadata"));
    EXPECT_TRUE(doc.object(id(3)));  // the stream stays until a full save
  }
}

// A leading FE FF selects big-endian UTF-16; other strings are read byte by byte. D83D DE00 is a
// surrogate pair: 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600. A lone D800 becomes U+FFFD, and an odd
// last byte is dropped. FF FE is no byte order mark here, so it yields two ordinary characters.
TEST(TextStrings, Decode) {
  // Inputs with zero bytes carry their length, through the s suffix or an explicit count; as plain
  // C strings they would end at the first zero.
  const std::pair<std::string, std::string> cases[] = {
      {"\xFE\xFF\x00\x41\x00\x42"s, "AB"},
      {std::string("\xFE\xFF\x00\x41\x00", 5), "A"},
      {"\xFE\xFF", ""},
      {std::string("\xFE\xFF\xD8\x00", 4), "\xEF\xBF\xBD"},
      {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
      {"\xE9", "\xC3\xA9"},
      {std::string("\xFF\xFE\x41\x00", 4), std::string("\xC3\xBF\xC3\xBE\x41\x00", 6)},
      {"\x80", "\u2022"},  // PDFDocEncoding, not Latin-1
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(decode_text_string(bytes), expected);
}

// ASCII text stays a literal string. Anything beyond it becomes a hex string of FE FF and UTF-16,
// even a letter such as U+00E9 that the one-byte encoding could hold.
TEST(TextStrings, Encode) {
  EXPECT_EQ(encode_text_string("abc"), pdfobj::literal("abc"));
  EXPECT_EQ(encode_text_string(""), pdfobj::literal(""));
  EXPECT_EQ(encode_text_string("\xC3\xA9"), pdfobj::hex_string(std::string("\xFE\xFF\x00\xE9", 4)));
  EXPECT_EQ(encode_text_string("\xF0\x9F\x98\x80"), pdfobj::hex_string("\xFE\xFF\xD8\x3D\xDE\x00"s));
  // Mixes characters of one, two, three and four UTF-8 bytes, so the last one needs a surrogate
  // pair on the way out and back.
  const std::string round_trip = "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(decode_text_string(encode_text_string(round_trip).as_string().bytes), round_trip);
}

}  // namespace
}  // namespace doc_test
