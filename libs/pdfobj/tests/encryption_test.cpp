// Loading encrypted files: with and without the password, and as stored.
#include <gtest/gtest.h>

#include <pdfobj/filters.hpp>
#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>

#include "pdfobj_fixtures.hpp"

namespace {

using namespace pdfobj;
using pdfobj_test::load_ok;

// Each test gets its own temporary directory holding a plain PDF with known content, which
// encrypt() turns into out.pdf.
class Encrypted : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing qpdf fails the test rather than skipping it, and a fatal failure in SetUp keeps
    // the test body from running.
    ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
    plain_ = velmora_testing::make_simple_pdf({{.content = "BT /F1 12 Tf 72 700 Td (secret text) Tj ET"}});
    velmora_testing::write_file(dir_ / "plain.pdf", plain_);
  }

  // qpdf --encrypt USER OWNER BITS [extra...] -- plain.pdf out.pdf
  std::string encrypt(const std::string& user, const std::vector<std::string>& options) {
    std::vector<std::string> argv{"qpdf", "--allow-weak-crypto"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--encrypt", user, "owner-pw"});
    // The options also choose the cipher: none gives 256 bits, while passing any gives 128 bits
    // with AES off, which is RC4 and the reason for --allow-weak-crypto.
    argv.push_back(options.empty() ? "256" : "128");
    if (!options.empty()) argv.push_back("--use-aes=n");
    argv.insert(argv.end(), {"--", (dir_ / "plain.pdf").string(), (dir_ / "out.pdf").string()});
    auto r = velmora_testing::run_program(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return velmora_testing::read_file(dir_ / "out.pdf");
  }

  std::string plain_;
  velmora_testing::TempDir dir_;
};

// The decoded data of the first stream that is not a font, image or metadata.
std::string first_content(const Graph& g) {
  // Page content normally has no Type entry, so the first stream without one is taken. Data that
  // can't be decoded gives a marker text instead of a failure, which lets a test compare content
  // that is still encrypted.
  for (auto [id, o] : g) {
    if (!o.is_stream() || o.as_stream().dict.contains("Type")) continue;
    auto data = decode_stream(o.as_stream().dict, o.as_stream().data.span());
    return data ? std::string(data->begin(), data->end()) : std::string("(undecodable)");
  }
  return {};
}

TEST_F(Encrypted, OpensWithTheUserPasswordAndRefusesOthers) {
  std::string file = encrypt("user-pw", {});
  LoadOptions with;
  with.password = "user-pw";
  Graph g = load_ok(file, with);
  EXPECT_TRUE(g.decrypted());
  // The graph remembers that its source was encrypted even though the trailer entry is gone.
  // save_incremental needs this to refuse an update.
  EXPECT_TRUE(g.encryption().has_value());
  EXPECT_FALSE(g.trailer().contains("Encrypt"));
  EXPECT_EQ(first_content(g), "BT /F1 12 Tf 72 700 Td (secret text) Tj ET");

  // Either password opens the file; the owner password is the fixed one set in encrypt().
  with.password = "owner-pw";
  EXPECT_TRUE(load(file, with));

  auto none = load(file);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::Password);
  EXPECT_NE(none.error().message().find("password"), std::string::npos);
  with.password = "wrong";
  auto wrong = load(file, with);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message().find("password"), std::string::npos);
}

TEST_F(Encrypted, AnEmptyUserPasswordNeedsNoPassword) {
  // Object streams add a case of their own: the container is encrypted as a whole, and the strings
  // inside it are not encrypted separately.
  Graph g = load_ok(encrypt("", {"--object-streams=generate"}));
  EXPECT_TRUE(g.decrypted());
  EXPECT_EQ(first_content(g), "BT /F1 12 Tf 72 700 Td (secret text) Tj ET");
}

TEST_F(Encrypted, LoadsAsStoredWithoutDecrypting) {
  std::string file = encrypt("user-pw", {});
  LoadOptions as_stored;
  as_stored.decrypt = false;
  Graph g = load_ok(file, as_stored);
  EXPECT_FALSE(g.decrypted());
  // The entry has to stay, because the untouched data can't be decrypted later without it.
  EXPECT_TRUE(g.trailer().contains("Encrypt"));
  EXPECT_NE(first_content(g), "BT /F1 12 Tf 72 700 Td (secret text) Tj ET");
  // This works on the raw bytes and needs no password.
  EXPECT_TRUE(is_encrypted(pdfobj_test::bytes(file)));
  EXPECT_FALSE(is_encrypted(pdfobj_test::bytes(plain_)));

  // Written whole it is the same encrypted document.
  auto whole = save_full(g);
  ASSERT_TRUE(whole);
  LoadOptions with;
  with.password = "user-pw";
  EXPECT_EQ(first_content(load_ok(pdfobj_test::text(*whole), with)),
            "BT /F1 12 Tf 72 700 Td (secret text) Tj ET");
}

TEST_F(Encrypted, AnUpdateCannotExtendAnEncryptedFileButAWholeSaveCan) {
  std::string file = encrypt("user-pw", {});
  LoadOptions with;
  with.password = "user-pw";
  Graph saved = load_ok(file, with);
  // The copy is left unedited, so the refusal below comes from the encryption and not from a
  // particular change.
  Graph edited = saved;
  auto update = save_incremental(std::vector<std::uint8_t>(file.begin(), file.end()), saved, edited);
  ASSERT_FALSE(update);
  // An update is appended to the original bytes, where the old encryption still applies, but the
  // objects in the graph are now plain.
  EXPECT_EQ(update.error().kind, ErrorKind::Encrypted);

  // Written whole the document is plain, and updates to it are fine.
  auto whole = save_full(edited);
  ASSERT_TRUE(whole);
  // save_full also changes the graph it is given: it clears the encryption record, so edited now
  // matches the bytes in whole and can be the base of the next update.
  EXPECT_FALSE(edited.encryption().has_value());
  Graph next = edited;
  next.add(literal("new"));
  EXPECT_TRUE(save_incremental(*whole, edited, next));
}

}  // namespace
