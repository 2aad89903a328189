// Page content streams.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <velmora_testing/testing.hpp>

#include "fixtures.hpp"

namespace doc_test {
namespace {

using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;
using velmora_doc::DocErrorKind;
using velmora_doc::FontRegistration;
using velmora_testing::PdfBuilder;

// 1 catalog; 2 root [3]; 3 the page (with `page_entries`); 4 a plain stream;
// 5 a compressed stream; 6 a stream with a filter nobody decodes; 7 a
// dictionary; 8 the array [4 0 R 5 0 R]; 9 a Helvetica font.
std::string content_pdf(std::string_view page_entries) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + std::string(page_entries) + " >>");
  b.add_stream("", "0 0 m 100 100 l S");
  b.add_stream("", "BT /F1 12 Tf (x) Tj ET", /*flate=*/true);
  b.add_stream("/Filter /JBIG2Decode", "opaque");
  b.add("<< /Kind /NotAStream >>");
  b.add("[4 0 R 5 0 R]");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.set_root(1);
  return b.build();
}

// Works when the page holds Contents as a direct array of references, so calling it also checks
// that form.
std::vector<ObjectId> content_refs(const Document& doc) {
  Dictionary page = dict(doc, id(3));
  std::vector<ObjectId> out;
  for (const Object& e : page.get("Contents")->as_array()) out.push_back(e.as_ref());
  return out;
}

std::string stream_text(const Document& doc, ObjectId stream) {
  return text(doc.decoded_stream(stream).value());
}

TEST(PageContentBytes, JoinsStreamsWithOneSpace) {
  struct Case {
    const char* page;
    std::string expected;
  };
  // Elements that name no stream, such as the 12, are left out together with their separating
  // space. Object 6, whose filter is not decoded, gives its stored bytes, and a Contents of
  // another kind, the string here, reads as empty.
  const Case cases[] = {
      {"/Contents [4 0 R 5 0 R]", "0 0 m 100 100 l S BT /F1 12 Tf (x) Tj ET"},
      {"/Contents 5 0 R", "BT /F1 12 Tf (x) Tj ET"},
      {"", ""},
      {"/Contents (text)", ""},
      {"/Contents [4 0 R 12 5 0 R]", "0 0 m 100 100 l S BT /F1 12 Tf (x) Tj ET"},
      {"/Contents [6 0 R]", "opaque"},
      {"/Contents 8 0 R", "0 0 m 100 100 l S BT /F1 12 Tf (x) Tj ET"},  // an array behind a reference
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Document doc = load(content_pdf(c.page));
    auto bytes = doc.page_content_bytes(0);
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(text(*bytes), c.expected);
  }
}

// Content that decodes past the caller's limit is refused with the limit
// named, never read in part nor taken as its undecoded bytes (which an edit
// would then write back as the page's content).
TEST(PageContentBytes, ContentPastTheLimitIsRefusedWithTheLimitNamed) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] >>");
  b.add_stream("", "0 0 m 100 100 l S");
  // Each line has 18 bytes, so the loop stops at 174763 lines or 3145734 bytes: above the 2 MB
  // limit and below the 4 MB one used at the end.
  std::string paths;
  while (paths.size() < (std::size_t{3} << 20)) paths += "0 0 m 100 100 l S\n";
  b.add_stream("", paths, /*flate=*/true);
  b.set_root(1);
  const Document doc = load(b.build());
  // The two limits are passed in different streams. Stream 4 has 17 bytes and already breaks the
  // limit of 16, while 2 MB is passed inside the compressed stream 5. They also cover both ways
  // the message writes a limit, in MB and in bytes.
  for (const std::size_t limit : {std::size_t{2} << 20, std::size_t{16}}) {
    auto refused = doc.page_content_bytes(0, limit);
    ASSERT_FALSE(refused) << limit;
    EXPECT_EQ(refused.error().cause.kind, pdfobj::ErrorKind::Limit);
    // The message counts pages from 1, so index 0 is page 1.
    EXPECT_NE(refused.error().message().find(
                  fmt::format("the content of page 1 is larger than the limit of {}",
                              limit < (1 << 20) ? fmt::format("{} bytes", limit) : "2 MB")),
              std::string::npos)
        << refused.error().message();
  }
  auto whole = doc.page_content_bytes(0, std::size_t{4} << 20);
  ASSERT_TRUE(whole) << whole.error().message();
  // The 18 is made up of the 17 bytes of stream 4 and the joining space.
  EXPECT_EQ(whole->size(), 18 + paths.size());
}

TEST(PageContentBytes, ContentsNamingNoStreamIsAnError) {
  // Object 7 is a plain dictionary. A reference that leads to neither stream nor array fails,
  // whereas a direct value of the wrong kind gives empty bytes.
  Document doc = load(content_pdf("/Contents 7 0 R"));
  EXPECT_EQ(doc.page_content_bytes(0).error().message(), "object (7, 0) is not a dictionary");
  // A stream the file does not hold (freed by a later update, say) is null: no content.
  Document missing = load(content_pdf("/Contents [4 0 R 70 0 R]"));
  // Compared with a page that has stream 4 alone, so no trailing space may remain for the absent
  // stream.
  EXPECT_EQ(missing.page_content_bytes(0).value(),
            load(content_pdf("/Contents 4 0 R")).page_content_bytes(0).value());
  EXPECT_EQ(missing.page_content_bytes(1).error().kind, DocErrorKind::PageOutOfRange);
}

TEST(SetPageContents, OneNewUnfilteredStream) {
  Document doc = load(content_pdf("/Contents [4 0 R 5 0 R]"));
  ASSERT_TRUE(doc.set_page_contents(0, bytes("1 0 0 RG 0 0 m 5 5 l S")));
  auto stream = dict(doc, id(3)).get_ref("Contents");
  ASSERT_TRUE(stream);
  const pdfobj::Stream& s = doc.object(*stream).value()->as_stream();
  // Length is the single entry, so there is no Filter and the 22 bytes are stored as given.
  EXPECT_EQ(s.dict.size(), 1u);
  EXPECT_EQ(s.dict.get_int("Length"), 22);
  EXPECT_EQ(text(doc.page_content_bytes(0).value()), "1 0 0 RG 0 0 m 5 5 l S");
  EXPECT_TRUE(doc.object(id(4)));  // the old streams stay in the graph
  expect_saves(doc, 1);
}

TEST(WrapAndAppend, OldContentRunsInsideASavedState) {
  Document doc = load(content_pdf(""));
  ASSERT_TRUE(doc.wrap_and_append_page_content(0, bytes("first")));
  auto once = content_refs(doc);
  ASSERT_EQ(once.size(), 2u);
  // The operator q saves the graphics state and Q restores it, so what the old content changes
  // does not reach the appended part. The newlines keep the operators apart from their neighbours.
  EXPECT_EQ(stream_text(doc, once[0]), "q\n");
  EXPECT_EQ(stream_text(doc, once[1]), "\nQ\nfirst");

  // Empty content is still wrapped. The new pair goes around the earlier streams, which keep their
  // ids, so repeated calls nest.
  ASSERT_TRUE(doc.wrap_and_append_page_content(0, {}));
  auto twice = content_refs(doc);
  ASSERT_EQ(twice.size(), 4u);
  EXPECT_EQ(twice[1], once[0]);
  EXPECT_EQ(twice[2], once[1]);
  EXPECT_EQ(stream_text(doc, twice[0]), "q\n");
  EXPECT_EQ(stream_text(doc, twice[3]), "\nQ\n");
  expect_saves(doc, 1);
}

TEST(WrapAndAppend, KeepsTheOldStreamsInOrder) {
  // The direct array and the array object 8 list the same streams; either way the page must end up
  // with a direct array.
  const char* pages[] = {"/Contents [4 0 R 5 0 R]", "/Contents 8 0 R"};
  for (const char* page : pages) {
    SCOPED_TRACE(page);
    Document doc = load(content_pdf(page));
    ASSERT_TRUE(doc.wrap_and_append_page_content(0, bytes("0 g")));
    auto refs = content_refs(doc);
    ASSERT_EQ(refs.size(), 4u);
    EXPECT_EQ(refs[1], id(4));
    EXPECT_EQ(refs[2], id(5));
    // Single spaces join the four streams, hence the blank after the first newline and the one
    // before the second.
    EXPECT_EQ(text(doc.page_content_bytes(0).value()),
              "q\n 0 0 m 100 100 l S BT /F1 12 Tf (x) Tj ET \nQ\n0 g");
    expect_saves(doc, 1);
  }
}

TEST(AppendContentStreamWithFonts, AppendsAndRegisters) {
  // OcrHelv starts out naming object 7, which is no font, so a replaced entry can be told from a
  // kept one.
  Document doc = load(content_pdf("/Contents 4 0 R /Resources << /Font << /F1 9 0 R /OcrHelv 7 0 R >> >>"));
  pdfobj::Stream layer;
  layer.data = pdfobj::SharedBytes(std::string_view("BT /OcrHelv 10 Tf 3 Tr (hidden) Tj ET"));
  ObjectId stream = doc.add_object(Object(layer));
  Object stream_before = *doc.object(id(4)).value();
  const FontRegistration fonts[] = {{"OcrHelv", id(9)}, {"OcrUni", id(9)}};
  ASSERT_TRUE(doc.append_content_stream_with_fonts(0, stream, fonts));
  // The single reference became an array with the new stream last; stream 4 is neither wrapped nor
  // rewritten.
  EXPECT_EQ(content_refs(doc), (std::vector<ObjectId>{id(4), stream}));
  EXPECT_EQ(*doc.object(id(4)).value(), stream_before);
  Dictionary page = dict(doc, id(3));
  const Dictionary* font = page.get_dict("Resources")->get_dict("Font");
  EXPECT_EQ(font->get_ref("OcrHelv"), id(9));  // replaced
  EXPECT_EQ(font->get_ref("OcrUni"), id(9));
  EXPECT_EQ(font->get_ref("F1"), id(9));
  expect_saves(doc, 1);
}

TEST(AppendContentStreamWithFonts, SharedResourcesAreCopiedNotChanged) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
  b.add("<< /Type /Page /Parent 2 0 R /Resources 5 0 R >>");
  b.add("<< /Type /Page /Parent 2 0 R /Resources 5 0 R >>");
  b.add("<< /Font 6 0 R >>");
  b.add("<< /F1 7 0 R >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.add_stream("", "BT ET");
  b.set_root(1);
  Document doc = load(b.build());
  // Copies of the two shared objects, resources 5 and fonts 6, which must both be unchanged after
  // the append.
  Dictionary shared = dict(doc, id(5)), fonts = dict(doc, id(6));
  const FontRegistration reg[] = {{"OcrHelv", id(7)}};
  ASSERT_TRUE(doc.append_content_stream_with_fonts(0, id(8), reg));
  EXPECT_EQ(dict(doc, id(5)), shared);
  EXPECT_EQ(dict(doc, id(6)), fonts);
  Dictionary page = dict(doc, id(3));
  EXPECT_EQ(page.get("Contents")->as_array(), (Array{Object(id(8))}));
  // The two entries are F1, copied from object 6, and the new OcrHelv.
  EXPECT_EQ(page.get_dict("Resources")->get_dict("Font")->size(), 2u);
  expect_saves(doc, 2);
}

}  // namespace
}  // namespace doc_test
