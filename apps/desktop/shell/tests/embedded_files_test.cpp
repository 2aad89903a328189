/*
 * Checks the embedded file table from writing to serving. The helpers compress short contents,
 * write_table joins them into one byte block, and EmbeddedFiles opens that block for lookups by
 * key. On top of this, resolve_asset turns a request path into an entry and serve_asset turns the
 * entry into a response with a status, a content type and the decompressed body. Separate tests
 * cover percent-decoding, content types, duplicate keys and tables with single bytes changed.
 */
#include <gtest/gtest.h>
#include <velmora_shell/embedded_files.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "../src/table_layout.hpp"

namespace {

using velmora_shell::EmbeddedFiles;
using velmora_shell::PackedFile;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// Records the uncompressed length next to the compressed bytes. Decompression is checked against
// that length, so the two have to come from the same content.
PackedFile pack(std::string key, std::string_view content) {
  auto compressed = velmora_shell::brotli_compress(bytes(content), 5);
  // An empty result throws: the test fails instead of the program crashing.
  if (!compressed) throw std::runtime_error("brotli failed");
  return PackedFile{std::move(key), std::move(*compressed), content.size()};
}

// A front end in miniature: the start page, pages the router names, nested
// index pages, binary files and names that need percent-encoding.
std::vector<std::uint8_t> site_table() {
  // The length of 8 is given because the text starts with a zero byte; without it the string would
  // end before its first character.
  std::string wasm("\0asm\x01\0\0\0", 8);
  std::string traineddata;
  // The low byte runs through 0x00, 0xEF, 0xDE and so on, and covers all 256 values before it
  // repeats. ServesFilesWithTheirContentType computes the same formula to compare the body, so
  // both places must change together.
  for (int i = 0; i < 5000; ++i) traineddata += static_cast<char>((i * 7919) & 0xFF);
  auto table = velmora_shell::write_table({
      pack("/index.html", "<!doctype html><title>Velmora</title>"),
      pack("/about.html", "about"),
      pack("/docs/index.html", "docs"),
      pack("/icons/plus.svg", "<svg/>"),
      pack("/ocr/tesseract-core.wasm", wasm),
      pack("/ocr/eng.traineddata", traineddata),
      pack("/a b.txt", "spaced"),
      pack("/\xC3\xA9t\xC3\xA9.txt", "summer"),
      pack("/app/version.json", R"({"version":"1.0.2"})"),
  });
  if (!table) throw std::runtime_error("the table was not built");
  return std::move(*table);
}

class SiteTest : public testing::Test {
 protected:
  // Declared before `files_`, whose initializer reads it; members are initialized in the order of
  // their declaration.
  std::vector<std::uint8_t> blob_ = site_table();
  EmbeddedFiles files_ = *EmbeddedFiles::open(blob_);
};

TEST_F(SiteTest, FindsEveryKeyExactlyAndNothingElse) {
  ASSERT_EQ(files_.size(), 9u);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const auto key = files_.at(i).key;
    auto found = files_.find(key);
    ASSERT_TRUE(found) << key;
    EXPECT_EQ(found->key, key);
  }
  // Near misses: a prefix of a key, a key without its leading slash, a key with one slash too
  // many, the empty key and one that sorts after all others. Lookup is exact, and the fallbacks
  // belong to resolve_asset.
  EXPECT_FALSE(files_.find("/index"));
  EXPECT_FALSE(files_.find("index.html"));
  EXPECT_FALSE(files_.find("/index.html/"));
  EXPECT_FALSE(files_.find(""));
  EXPECT_FALSE(files_.find("/zzz"));
}

TEST_F(SiteTest, DecompressesToTheOriginalBytes) {
  auto page = velmora_shell::decompress(*files_.find("/app/version.json"));
  ASSERT_TRUE(page);
  EXPECT_EQ(text(*page), R"({"version":"1.0.2"})");
  auto wasm = velmora_shell::decompress(*files_.find("/ocr/tesseract-core.wasm"));
  ASSERT_TRUE(wasm);
  EXPECT_EQ(text(*wasm), std::string("\0asm\x01\0\0\0", 8));
}

TEST_F(SiteTest, RequestPathsResolveWithTheFallbacks) {
  struct Case {
    std::string_view path;
    std::string_view key;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},  // path + ".html"
      {"/about.html", "/about.html"},
      {"/docs", "/docs/index.html"},   // path + "/index.html"
      {"/docs/", "/docs/index.html"},  // one trailing "/" dropped
      {"/icons/plus.svg/", "/icons/plus.svg"},
      {"/a%20b.txt", "/a b.txt"},  // percent-decoded before lookup
      {"/%C3%A9t%C3%A9.txt", "/\xC3\xA9t\xC3\xA9.txt"},
      {"/editor/tab/3", "/index.html"},     // a router path: the start page
      {"/icons//plus.svg", "/index.html"},  // not the same key
      {"//", "/index.html"},
      {"/%zz", "/index.html"},
  };
  for (const auto& c : cases) {
    // Every path here finds an entry because the table has a start page to fall back on. With
    // "/docs", for example, neither "/docs" nor "/docs.html" is a key, so "/docs/index.html" is
    // taken.
    auto file = velmora_shell::resolve_asset(files_, c.path);
    ASSERT_TRUE(file) << c.path;
    EXPECT_EQ(file->key, c.key) << c.path;
  }
}

TEST_F(SiteTest, ServesFilesWithTheirContentType) {
  auto page = velmora_shell::serve_asset(files_, "/");
  EXPECT_EQ(page.status, 200u);
  // The lower-case name shows that headers are looked up without regard to case.
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(text(page.body), "<!doctype html><title>Velmora</title>");
  EXPECT_FALSE(page.header("Content-Security-Policy"));

  // A route known only to the page's router gets the start page with status 200, not 404, so that
  // reloading such an address still opens the app.
  auto unknown = velmora_shell::serve_asset(files_, "/no/such/route");
  EXPECT_EQ(unknown.status, 200u);
  EXPECT_EQ(unknown.header("Content-Type"), "text/html; charset=utf-8");

  auto wasm = velmora_shell::serve_asset(files_, "/ocr/tesseract-core.wasm");
  EXPECT_EQ(wasm.header("Content-Type"), "application/wasm");
  EXPECT_EQ(wasm.body.size(), 8u);

  auto data = velmora_shell::serve_asset(files_, "/ocr/eng.traineddata");
  EXPECT_EQ(data.header("Content-Type"), "application/octet-stream");
  ASSERT_EQ(data.body.size(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(data.body[i], (i * 7919) & 0xFF);
}

// The 404 appears only when the start page itself is absent. Files that do exist are still served,
// and a default-made EmbeddedFiles acts as an empty table.
TEST(ServeAsset, WithoutAStartPageAnswersNotFound) {
  auto blob = velmora_shell::write_table({pack("/app.js", "1")});
  auto files = *EmbeddedFiles::open(*blob);
  EXPECT_EQ(velmora_shell::serve_asset(files, "/nothing").status, 404u);
  EXPECT_EQ(velmora_shell::serve_asset(files, "/app.js").status, 200u);
  EXPECT_EQ(velmora_shell::serve_asset(EmbeddedFiles(), "/").status, 404u);
}

TEST(ServeAsset, AFileThatDoesNotDecompressFailsTheRequest) {
  PackedFile broken = pack("/index.html", "hello, world");
  // Changes four bits of one byte in the middle of the compressed data. The table still opens,
  // because opening doesn't decompress its files.
  broken.compressed[broken.compressed.size() / 2] ^= 0x55;
  PackedFile wrong_size = pack("/app.js", "console.log(1)");
  // The content has 14 bytes but the entry now claims 15. The data itself decodes, so the 500
  // below comes from the length comparison.
  wrong_size.size += 1;
  auto blob = velmora_shell::write_table({broken, wrong_size});
  auto files = *EmbeddedFiles::open(*blob);
  EXPECT_EQ(velmora_shell::serve_asset(files, "/app.js").status, 500u);
  auto decoded = velmora_shell::decompress(*files.find("/index.html"));
  if (decoded) {
    // A flipped bit may still decode; it must never decode to the original.
    EXPECT_NE(text(*decoded), "hello, world");
  }
}

TEST(ContentType, FollowsTheFileKind) {
  struct Case {
    std::string_view key;
    std::string_view type;
  };
  // Only the last extension counts, so "simd.wasm.js" is a script. A dot in a folder name is no
  // extension, letter case is ignored, and an unknown or absent extension gives the general binary
  // type.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/app/immutable/entry/start.DejyGRg4.js", "text/javascript; charset=utf-8"},
      {"/app/immutable/assets/0.Diwx0dtk.css", "text/css; charset=utf-8"},
      {"/app/version.json", "application/json"},
      {"/icons/plus.svg", "image/svg+xml"},
      {"/favicon.png", "image/png"},
      {"/ocr/tesseract-core-simd.wasm", "application/wasm"},
      {"/ocr/tesseract-core-simd.wasm.js", "text/javascript; charset=utf-8"},
      {"/fonts/Geist-Regular.woff2", "font/woff2"},
      {"/fonts/signature/Caveat-Regular.ttf", "font/ttf"},
      {"/fonts/signature/Caveat-OFL.txt", "text/plain; charset=utf-8"},
      {"/ocr/eng.traineddata", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
      {"/dir.d/LICENSE", "application/octet-stream"},
      {"/SHOUT.PNG", "image/png"},
  };
  for (const auto& c : cases) EXPECT_EQ(velmora_shell::content_type_for(c.key), c.type) << c.key;
}

TEST(PercentDecode, DecodesValidEscapesAndReplacesBrokenText) {
  EXPECT_EQ(velmora_shell::percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(velmora_shell::percent_decode("%2Fx%2f"), "/x/");
  // A percent sign without two hex digits after it stays as it is.
  EXPECT_EQ(velmora_shell::percent_decode("100%"), "100%");
  EXPECT_EQ(velmora_shell::percent_decode("%4"), "%4");
  EXPECT_EQ(velmora_shell::percent_decode("%zz%4g"), "%zz%4g");
  EXPECT_EQ(velmora_shell::percent_decode("%C3%A9"), "\xC3\xA9");
  // Decoded bytes that aren't valid UTF-8 become U+FFFD, written EF BF BD. A cut-off sequence such
  // as C3 at the end gives one replacement, and the three bytes of an encoded surrogate give
  // three.
  EXPECT_EQ(velmora_shell::percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(velmora_shell::percent_decode("a%C3"), "a\xEF\xBF\xBD");
  EXPECT_EQ(velmora_shell::percent_decode("%ED%A0%80"),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(velmora_shell::percent_decode("%F0%9F%98%80"), "\xF0\x9F\x98\x80");
}

TEST(WriteTable, RefusesTwoFilesWithOneKey) {
  // The equal keys are first and last in the list, so comparing only neighbours in the given order
  // would miss them.
  auto table = velmora_shell::write_table({pack("/a.js", "1"), pack("/b.js", "2"), pack("/a.js", "3")});
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().message(), "two embedded files have the key /a.js");
}

TEST(OpenTable, RefusesDamagedTables) {
  const auto good = *velmora_shell::write_table({pack("/a.js", "1"), pack("/b.js", "22")});
  ASSERT_TRUE(EmbeddedFiles::open(good));
  // A table with no entries is valid, not damaged.
  EXPECT_TRUE(EmbeddedFiles::open(*velmora_shell::write_table({})));

  using velmora_shell::layout::kEntrySize;
  using velmora_shell::layout::kHeaderSize;
  // Applies one change to a fresh copy of the good table, so each check below sees a single kind
  // of damage.
  auto damaged = [&](auto change) {
    auto copy = good;
    change(copy);
    return EmbeddedFiles::open(copy);
  };
  EXPECT_FALSE(damaged([](auto& b) { b[0] = 'X'; }));
  EXPECT_FALSE(damaged([](auto& b) { b.resize(10); }));
  EXPECT_FALSE(damaged([](auto& b) { b[8] = 200; }));                      // more entries than fit
  EXPECT_FALSE(damaged([](auto& b) { b.resize(b.size() - 1); }));          // data cut short
  EXPECT_FALSE(damaged([](auto& b) { b[kHeaderSize + 7] = 0x80; }));       // key offset far away
  EXPECT_FALSE(damaged([](auto& b) { b[kHeaderSize + 16 + 6] = 0x01; }));  // data offset far away
  EXPECT_FALSE(damaged([](auto& b) { b[kHeaderSize + 24 + 7] = 0xFF; }));  // data length overflows
  EXPECT_FALSE(damaged([](auto& b) {                                       // keys out of order
    // The key texts follow the header and the two entries as "/a.js/b.js". Positions 1 and 6 are
    // the letters `a` and `b`, so the swap gives "/b.js" before "/a.js" with every offset still
    // valid.
    const std::size_t keys = kHeaderSize + 2 * kEntrySize;
    std::swap(b[keys + 1], b[keys + 6]);
  }));
  EXPECT_EQ(damaged([](auto& b) { b[0] = 'X'; }).error().message(),
            "the embedded file table is damaged: no table header");
}

}  // namespace
