// The modification stamp on real documents, read back by our loader and by poppler.
#include <gtest/gtest.h>

#include <velmora_doc/document.hpp>
#include <velmora_metadata/stamp.hpp>
#include <velmora_testing/testing.hpp>

#include <pdfobj/reader.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pdfobj::Dictionary;
using pdfobj::Object;
using velmora_testing::PdfBuilder;

// A one-page document; `info_body` (when not empty) becomes its Info object.
std::string one_page_pdf(const std::string& info_body, const std::string& trailer_extra = {}) {
  PdfBuilder b;
  // Page and page tree refer to each other, so the tree's number has to be known before the page
  // is written. The bodies of both reserved objects are set afterwards.
  const int catalog = b.reserve();
  const int pages = b.reserve();
  const int page =
      b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 200] >>");
  b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.set_root(catalog);
  if (!info_body.empty()) b.set_info(b.add(info_body));
  b.set_trailer_extra(trailer_extra);
  return b.build();
}

// Keeps the dictionary's own order, so comparing with a list checks the position of the entries as
// well as their presence.
std::vector<std::string> keys_of(const Dictionary& d) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : d) keys.push_back(key);
  return keys;
}

// The entry must exist and be a string. The result is a reference, so use it while the dictionary
// it came from is still alive.
const std::string& mod_date(const Dictionary& info) { return info.get("ModDate")->as_string().bytes; }

TEST(TouchModified, CreatesInformationDictionaryWhenMissing) {
  auto doc = velmora_doc::Document::from_bytes(one_page_pdf(""));
  ASSERT_TRUE(doc.has_value());
  // Taken before the stamp, so that a larger number on the Info reference proves that a new object
  // was made.
  const auto highest = doc->edited_graph().highest_number();
  velmora_metadata::touch_modified(*doc, 0);

  const Dictionary info = doc->info();
  EXPECT_EQ(keys_of(info), std::vector<std::string>{"ModDate"});
  EXPECT_EQ(info.get("ModDate")->as_string(),
            pdfobj::String("D:19700101000000Z", pdfobj::StringForm::Literal));
  // The dictionary has to be an indirect object named by the trailer, not one written into the
  // trailer itself.
  auto info_ref = doc->edited_graph().trailer().get_ref("Info");
  ASSERT_TRUE(info_ref.has_value());
  EXPECT_GT(info_ref->num, highest);

  // The stamp survives an incremental save, read by poppler.
  auto saved = doc->save_incremental();
  ASSERT_TRUE(saved.has_value());
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "out.pdf", std::string(saved->view()));
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "out.pdf"), "");
  // With -rawdates pdfinfo prints the date string as stored, so the output can be compared without
  // regard to the local time zone.
  auto info_out = velmora_testing::run_program({"pdfinfo", "-rawdates", (dir / "out.pdf").string()});
  EXPECT_NE(info_out.out.find("D:19700101000000Z"), std::string::npos) << info_out.out;
}

TEST(TouchModified, ReplacesModDateInPlaceAndKeepsOtherEntries) {
  auto doc = velmora_doc::Document::from_bytes(
      one_page_pdf("<< /Title (Report) /ModDate (D:19990101000000Z) /Producer (Tool) >>"));
  ASSERT_TRUE(doc.has_value());
  // Remembered before the stamps, to show later that they kept using this object.
  const auto info_ref = doc->edited_graph().trailer().get_ref("Info");
  ASSERT_TRUE(info_ref.has_value());

  velmora_metadata::touch_modified(*doc, 1686839400);
  // A second stamp, one second later, must replace the first: 14:30:00 becomes 14:30:01.
  velmora_metadata::touch_modified(*doc, 1686839401);

  const Dictionary info = doc->info();
  // ModDate stays between Title and Producer, so its value is replaced where it stands instead of
  // being removed and appended.
  EXPECT_EQ(keys_of(info), (std::vector<std::string>{"Title", "ModDate", "Producer"}));
  EXPECT_EQ(mod_date(info), "D:20230615143001Z");
  EXPECT_EQ(info.get("Title")->as_string().bytes, "Report");
  // The same object was replaced; no second dictionary appeared.
  EXPECT_EQ(doc->edited_graph().trailer().get_ref("Info"), info_ref);

  auto saved = doc->save_incremental();
  ASSERT_TRUE(saved.has_value());
  // Reads the saved bytes with pdfobj directly, and looking up the old reference must give the
  // updated dictionary, not the one from before the save.
  auto reread = pdfobj::load(saved->span());
  ASSERT_TRUE(reread.has_value());
  const Object* stored = reread->find(*info_ref);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(mod_date(stored->as_dict()), "D:20230615143001Z");
}

TEST(TouchModified, InfoThatLeadsNowhereIsReplacedByANewDictionary) {
  // Info names an integer object: the stamp makes a fresh dictionary.
  PdfBuilder b;
  const int catalog = b.reserve();
  const int pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.set_root(catalog);
  const int number = b.add("42");
  // The trailer's Info now refers to the integer 42, so a reference exists but no dictionary
  // stands behind it.
  b.set_info(number);
  auto doc = velmora_doc::Document::from_bytes(b.build());
  ASSERT_TRUE(doc.has_value());

  velmora_metadata::touch_modified(*doc, 951782400);

  const auto info_ref = doc->edited_graph().trailer().get_ref("Info");
  ASSERT_TRUE(info_ref.has_value());
  EXPECT_NE(info_ref->num, static_cast<std::uint32_t>(number));
  EXPECT_EQ(keys_of(doc->info()), std::vector<std::string>{"ModDate"});
  EXPECT_EQ(mod_date(doc->info()), "D:20000229000000Z");
  // The integer object itself is left alone, since something else in a document might refer to it;
  // only the trailer's reference moves.
  EXPECT_EQ(doc->edited_graph().find({static_cast<std::uint32_t>(number), 0})->as_int(), 42);
}

TEST(TouchModified, AClockBeyondTheSignedRangeSaturates) {
  auto doc = velmora_doc::Document::from_bytes(one_page_pdf(""));
  ASSERT_TRUE(doc.has_value());
  // 2^63 - 1 seconds after 1970 fall on 4 December of the year 292,277,026,596, at 15:30:07.
  constexpr std::string_view kLastSignedSecond = "D:2922770265961204153007Z";
  constexpr auto kLast = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The clock is unsigned, while dates are computed from signed seconds. The values are 2^63 - 1,
  // 2^63 and 2^64 - 1. Converted without a limit, the last would wrap to -1 and be stamped
  // 1969-12-31T23:59:59Z; instead all three give the last signed second.
  for (std::uint64_t clock : {kLast, kLast + 1, std::numeric_limits<std::uint64_t>::max()}) {
    velmora_metadata::touch_modified(*doc, clock);
    EXPECT_EQ(mod_date(doc->info()), kLastSignedSecond) << clock;
  }
}

}  // namespace
