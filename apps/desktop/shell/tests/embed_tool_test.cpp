/*
 * Runs the real embed tool as a child process and reads back the table it writes, then checks the
 * table linked into this test program. The first test packs a small folder, opens the result with
 * EmbeddedFiles and packs it again through the cache. The others cover the tool's exit codes and
 * the built front end.
 */
#include <gtest/gtest.h>
#include <velmora_front_end_files.hpp>
#include <velmora_shell/embedded_files.hpp>
#include <velmora_testing/testing.hpp>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using velmora_shell::EmbeddedFiles;

// A failed decompression is recorded as a test failure and gives an empty string, so the caller's
// comparison fails too instead of reading a missing value.
std::string file_text(const velmora_shell::EmbeddedFile& file) {
  auto bytes = velmora_shell::decompress(file);
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(EmbedTool, PacksAFolderIntoATable) {
  velmora_testing::TempDir dir;
  const fs::path site = dir / "site";
  fs::create_directories(site / "app" / "immutable");
  // A folder without files adds no entry, so the table below holds three files.
  fs::create_directories(site / "empty");
  velmora_testing::write_file(site / "index.html", "<title>Velmora</title>");
  velmora_testing::write_file(site / "app" / "immutable" / "start.js", "export const x = 1;");
  std::string big;
  // Since 31 steps modulo 26 visit every letter, the text repeats every 26 characters. It
  // therefore shrinks far below the tenth of its size allowed further down.
  for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + (i * 31) % 26);
  velmora_testing::write_file(site / "ocr.traineddata", big);

  const fs::path table_path = dir / "table.bin";
  const fs::path cache = dir / "cache";
  const std::vector<std::string> argv = {VELMORA_EMBED_TOOL, "--quality",         "5",          "--cache",
                                         cache.string(),     table_path.string(), site.string()};
  auto run = velmora_testing::run_program(argv);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  const std::string blob = velmora_testing::read_file(table_path);
  auto files = EmbeddedFiles::open({reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 3u);
  // Entries are sorted by key, and "/app" comes before "/index" and "/ocr".
  EXPECT_EQ(files->at(0).key, "/app/immutable/start.js");
  EXPECT_EQ(file_text(*files->find("/index.html")), "<title>Velmora</title>");
  EXPECT_EQ(file_text(*files->find("/ocr.traineddata")), big);
  EXPECT_LT(files->find("/ocr.traineddata")->compressed.size(), big.size() / 10);

  // A second run takes every file from the cache and writes the same table.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 3);
  ASSERT_EQ(velmora_testing::run_program(argv).exit_code, 0);
  EXPECT_EQ(velmora_testing::read_file(table_path), blob);
}

TEST(EmbedTool, RefusesWhatItCannotPack) {
  velmora_testing::TempDir dir;
  auto missing =
      velmora_testing::run_program({VELMORA_EMBED_TOOL, (dir / "t.bin").string(), (dir / "nope").string()});
  // A folder that can't be read ends with 1 and leaves no table behind, while a wrong command line
  // ends with 2. Brotli's quality stops at 11, so 12 counts as a wrong command line.
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_FALSE(fs::exists(dir / "t.bin"));
  EXPECT_EQ(velmora_testing::run_program({VELMORA_EMBED_TOOL, "--quality", "12", "a", "b"}).exit_code, 2);
  EXPECT_EQ(velmora_testing::run_program({VELMORA_EMBED_TOOL, "only-one"}).exit_code, 2);
}

TEST(LinkedFrontEnd, HoldsTheFolderItWasBuiltFrom) {
  auto files = EmbeddedFiles::open(velmora_front_end_files());
  ASSERT_TRUE(files) << files.error().message();
  auto page = velmora_shell::serve_asset(*files, "/");
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(std::string(page.body.begin(), page.body.end()).find("<title>Velmora</title>"),
            std::string::npos);
  // Decompresses every linked entry, so a single damaged file fails with its key in the message.
  for (std::size_t i = 0; i < files->size(); ++i) {
    EXPECT_TRUE(velmora_shell::decompress(files->at(i))) << files->at(i).key;
  }
}

}  // namespace
