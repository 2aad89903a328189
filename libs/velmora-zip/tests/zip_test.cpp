// The ZIP writer, read back by hand and by Python's zipfile module.

#include <velmora_testing/testing.hpp>
#include <velmora_zip/zip.hpp>

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

using velmora_zip::Method;
using velmora_zip::ZipError;
using velmora_zip::ZipWriter;

namespace {

// Reads little-endian without a bounds check; the caller keeps at + 1 inside the buffer.
std::uint32_t u16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return u16(b, at) | (std::uint32_t{u16(b, at + 2)} << 16);
}

// Takes the writer by value because finish() consumes it: callers pass a temporary or move theirs
// in. A failure is reported and gives an empty vector.
std::vector<std::uint8_t> finished(ZipWriter writer) {
  auto bytes = std::move(writer).finish();
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

std::string inflate_raw(const std::uint8_t* data, std::size_t size, std::size_t expected) {
  std::string out(expected, '\0');
  z_stream zs{};
  // Negative window bits select raw Deflate, matching deflate_raw() in the writer.
  inflateInit2(&zs, -MAX_WBITS);
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&zs, Z_FINISH);
  inflateEnd(&zs);
  // Reaching the end of the stream shows that it is complete and that its output fits in the
  // expected size.
  EXPECT_EQ(status, Z_STREAM_END);
  return out;
}

// The end record is 22 bytes: the signature, then counts, directory size, offset and comment
// length, each zero here.
TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
  const auto bytes = finished(ZipWriter{});
  std::vector<std::uint8_t> expected{0x50, 0x4B, 0x05, 0x06};
  expected.resize(22, 0);
  EXPECT_EQ(bytes, expected);
}

// Positions count from the start of a local header: version at 4, flags 6, method 8, time 10, date
// 12, CRC 14, packed size 18, original size 22. The name starts at 30, with the data right behind
// it.
TEST(ZipWriter, HeadersCarryFixedDateSizesAndOffsets) {
  ZipWriter writer;
  ASSERT_TRUE(writer.add("empty-stored", std::string_view{}, Method::Store));
  ASSERT_TRUE(writer.add("empty-deflated", std::string_view{}, Method::Deflate));
  ASSERT_TRUE(writer.add("word/document.xml", "hello hello hello hello", Method::Deflate));
  const auto bytes = finished(std::move(writer));

  // First entry: stored, CRC 0, both sizes 0, UTF-8 flag, time 0, date 1980-01-01.
  EXPECT_EQ(u32(bytes, 0), 0x04034B50u);
  EXPECT_EQ(u16(bytes, 4), 20u);
  EXPECT_EQ(u16(bytes, 6), 0x0800u);
  EXPECT_EQ(u16(bytes, 8), 0u);
  EXPECT_EQ(u16(bytes, 10), 0u);
  EXPECT_EQ(u16(bytes, 12), 0x0021u);
  EXPECT_EQ(u32(bytes, 14), 0u);
  EXPECT_EQ(u32(bytes, 18), 0u);
  EXPECT_EQ(u32(bytes, 22), 0u);
  // Second: deflated, CRC 0, size 0, data a complete empty Deflate stream.
  const std::size_t second = 30 + 12;
  // The second header starts at 42: 30 fixed bytes, the 12 of "empty-stored" and no data.
  EXPECT_EQ(u16(bytes, second + 8), 8u);
  EXPECT_EQ(u32(bytes, second + 14), 0u);
  EXPECT_EQ(u32(bytes, second + 22), 0u);
  const std::size_t packed = u32(bytes, second + 18);
  // Even empty input packs to some bytes, as a Deflate stream needs a final block.
  EXPECT_GT(packed, 0u);
  EXPECT_EQ(inflate_raw(bytes.data() + second + 30 + 14, packed, 0), "");
  // Third: the data inflates back; its CRC is zlib's.
  const std::size_t third = second + 30 + 14 + packed;
  const std::string text = "hello hello hello hello";
  EXPECT_EQ(u32(bytes, third + 14), crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
  EXPECT_EQ(inflate_raw(bytes.data() + third + 30 + 17, u32(bytes, third + 18), text.size()), text);

  // The end record: the local parts end where the directory starts; the
  // directory is 46 bytes an entry plus the names.
  const std::size_t end = bytes.size() - 22;
  EXPECT_EQ(u32(bytes, end), 0x06054B50u);
  // Entries on this disk at 8 and in total at 10; the directory's size follows at 12 and its start
  // at 16.
  EXPECT_EQ(u16(bytes, end + 8), 3u);
  EXPECT_EQ(u16(bytes, end + 10), 3u);
  const std::size_t directory = u32(bytes, end + 16);
  EXPECT_EQ(directory, third + 30 + 17 + u32(bytes, third + 18));
  // 138 bytes of fixed parts plus 43 of names, 181 together.
  EXPECT_EQ(u32(bytes, end + 12), 3 * 46u + 12 + 14 + 17);
  EXPECT_EQ(u32(bytes, directory), 0x02014B50u);
  EXPECT_EQ(u16(bytes, directory + 14), 0x0021u);
  // Position 42 in a directory entry holds the offset of its local header, 0 for the first one.
  EXPECT_EQ(u32(bytes, directory + 42), 0u);
}

TEST(ZipWriter, NameLengthLimit) {
  ZipWriter writer;
  EXPECT_TRUE(writer.add(std::string(65535, 'a'), "x", Method::Store));
  // One byte over the 16-bit length field. The name is refused before anything is appended, so the
  // writer can still be finished.
  const auto refused = writer.add(std::string(65536, 'b'), "x", Method::Store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ZipError::name_too_long(65536));
  EXPECT_EQ(refused.error().message(), "ZIP entry name is too long (65536 bytes)");
  const auto bytes = finished(std::move(writer));
  EXPECT_EQ(u16(bytes, bytes.size() - 22 + 10), 1u);  // nothing of the refused name was kept
}

TEST(ZipWriter, DuplicateNamesAreRefusedWithCaseSignificant) {
  ZipWriter writer;
  ASSERT_TRUE(writer.add("word/document.xml", "a", Method::Deflate));
  // Different data makes no difference; the name alone decides.
  const auto again = writer.add("word/document.xml", "b", Method::Deflate);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "two files in one ZIP archive would both be named word/document.xml");
  // Also shows that a refused duplicate leaves the writer usable.
  EXPECT_TRUE(writer.add("Word/Document.xml", "c", Method::Deflate));
}

TEST(ZipWriter, EntryCountLimitIsCheckedAtFinish) {
  ZipWriter full;
  for (int i = 0; i < 65535; ++i) ASSERT_TRUE(full.add(std::to_string(i), std::string_view{}, Method::Store));
  // Finishes a copy, because full is still needed for one more entry.
  EXPECT_TRUE(ZipWriter(full).finish());
  // add() does not count entries, so the 65536th is accepted and the refusal comes from finish().
  ASSERT_TRUE(full.add("one more", std::string_view{}, Method::Store));
  const auto refused = std::move(full).finish();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "ZIP archive is too large without ZIP64");
}

TEST(ZipWriter, ArchiveAtTheSizeLimitIsRefused) {
  ZipWriter writer;
  writer.set_limit_for_testing(100);
  // Takes 30 + 1 + 40 = 71 bytes, below the limit of 100. The second entry would bring the buffer
  // to 142.
  ASSERT_TRUE(writer.add("a", std::string(40, 'x'), Method::Store));
  EXPECT_EQ(writer.add("b", std::string(40, 'x'), Method::Store).error(), ZipError::too_large());
  auto bytes = std::move(writer).finish();
  EXPECT_FALSE(bytes);  // the refused entry's bytes stay in the buffer
}

TEST(ZipWriter, IncompressibleDataIsStillDeflatedAndArchivesAreRepeatable) {
  std::string noise(4096, '\0');
  // A fixed seed gives the same noise on each run, and random bytes leave Deflate nothing to
  // shorten.
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  auto build = [&] {
    ZipWriter writer;
    EXPECT_TRUE(writer.add("noise.bin", noise, Method::Deflate));
    EXPECT_TRUE(writer.add("media/image1.png", noise, Method::Store));
    return finished(std::move(writer));
  };
  const auto bytes = build();
  EXPECT_EQ(u16(bytes, 8), 8u);
  // The writer keeps the requested method even when the packed form is larger than the 4096 bytes
  // given; it does not switch to Store.
  EXPECT_GT(u32(bytes, 18), noise.size());
  // A second build from the same entries has to match byte for byte, which the fixed date makes
  // possible.
  EXPECT_EQ(bytes, build());

  velmora_testing::TempDir dir;
  const auto path = dir / "noise.zip";
  velmora_testing::write_file(path, std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(velmora_testing::installed({"python3"}));
  // An independent reader walks the archive and checks each entry's CRC; exit code 0 means that it
  // accepted the file.
  const auto check = velmora_testing::run_program({"python3", "-m", "zipfile", "-t", path.string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

}  // namespace
