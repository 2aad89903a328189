// Listing signature dictionaries of real files and checking their byte ranges
// against the file's length.

#include <gtest/gtest.h>

#include <velmora_sign/signatures.hpp>
#include <velmora_testing/signed_pdf.hpp>
#include <velmora_testing/testing.hpp>

namespace {

using velmora_sign::find_signatures;
using velmora_sign::SignatureInfo;

// The span borrows the string's storage, so the string must live until find_signatures returns. A
// temporary passed within the same full expression lives long enough.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

using velmora_testing::make_signed_pdf;

TEST(FindSignatures, ListsSignatureDictionariesWithTheirFields) {
  // In the first body the second range starts at 200 and is @REST@ long, so it ends exactly at the
  // file's length whatever that turns out to be.
  const std::string file = make_signed_pdf({
      // 1: a signature over the whole file
      "<< /Type /Sig /SubFilter /ETSI.CAdES.detached /Reason (Approved) /Name (Ann Smith) "
      "/M (D:20260101120000Z) /ByteRange [0 100 200 @REST@] >>",
      "<< /ByteRange [0 1 2 3] /Reason (not a signature) >>",
      "<< /Type /DocTimeStamp /SubFilter (ETSI.RFC3161) /Reason 3 0 R /Name <C3287A> >>",
      "<< /Type /Sig /ByteRange [10 90 200 100] >>",
      "<< /Type /Sig /ByteRange [0 100 200 5 6] >>",
      "<< /Type /Sig /ByteRange [0 100 200 1.5] >>",
      "stream:/Type /Sig /ByteRange [0 1 2 3]",
  });
  const std::string& whole = file;
  auto listed = find_signatures(bytes_of(whole));
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  // Seven bodies give five entries: the second has no /Type and the last is a stream, not a plain
  // dictionary. The asserted size also guards the indexing below.
  ASSERT_EQ(listed->size(), 5u);
  const SignatureInfo& first = (*listed)[0];
  EXPECT_EQ(first.subfilter, "ETSI.CAdES.detached");
  EXPECT_EQ(first.reason, "Approved");
  EXPECT_EQ(first.name, "Ann Smith");
  EXPECT_EQ(first.signing_time, "D:20260101120000Z");
  EXPECT_TRUE(first.byte_range_is_structurally_sound);

  const SignatureInfo& stamp = (*listed)[1];
  EXPECT_FALSE(stamp.subfilter.has_value());  // a string, not a name
  EXPECT_FALSE(stamp.reason.has_value());     // a reference is not followed
  // C3 opens a two-byte UTF-8 sequence, but 28 cannot continue it. Only C3 is replaced, while 28
  // and 7A stay as "(" and "z".
  EXPECT_EQ(stamp.name, "\uFFFD(z");
  EXPECT_FALSE(stamp.byte_range.has_value());
  EXPECT_FALSE(stamp.byte_range_is_structurally_sound);

  EXPECT_TRUE((*listed)[2].byte_range.has_value());  // does not start at 0
  EXPECT_FALSE((*listed)[2].byte_range_is_structurally_sound);
  for (std::size_t i : {3u, 4u}) {  // five elements, a real
    EXPECT_FALSE((*listed)[i].byte_range.has_value());
    EXPECT_FALSE((*listed)[i].byte_range_is_structurally_sound);
  }

  // Anything appended after signing (an incremental update) leaves the range short of the end.
  auto updated = find_signatures(bytes_of(whole + "\n% appended after signing\n"));
  ASSERT_TRUE(updated.has_value());
  // The stored range still ends at the old length, which is now less than the size of the span.
  EXPECT_FALSE((*updated)[0].byte_range_is_structurally_sound);
}

TEST(FindSignatures, RangesThatCannotCoverTheFile) {
  // In the overflow row the first sum, 0 plus the largest value, still fits; it is the second sum
  // that overflows. The last row is sound because an empty first range ends at 0, where the second
  // begins and runs to the file's end.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"[0 100 200 @LEN@]", false},                                                // ends past the file
      {"[0 300 200 @LEN@]", false},                                                // overlapping ranges
      {"[0 -1 200 @LEN@]", false},                                                 // negative
      {"[0 9223372036854775807 9223372036854775807 9223372036854775807]", false},  // sums overflow
      {"[0 0 0 @LEN@]", true},
  };
  for (const auto& [range, expected] : cases) {
    // Each range gets a file of its own, because @LEN@ stands for the length of the file that
    // holds it.
    const std::string file = make_signed_pdf({"<< /Type /Sig /ByteRange " + range + " >>"});
    auto listed = find_signatures(bytes_of(file));
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].byte_range_is_structurally_sound, expected) << range;
  }
}

// A readable file without signatures gives an empty list, not an error; only bytes that cannot be
// loaded give one.
TEST(FindSignatures, UnsignedAndUnreadableFiles) {
  auto none = find_signatures(bytes_of(velmora_testing::make_simple_pdf({{}})));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  auto bad = find_signatures(bytes_of("not a PDF at all"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().message().starts_with("failed to load PDF: ")) << bad.error().message();
}

}  // namespace
