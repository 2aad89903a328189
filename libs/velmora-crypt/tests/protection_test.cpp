// Opening protected files with a password and keeping their protection on save.
#include <gtest/gtest.h>

#include <velmora_crypt/protection.hpp>

#include "crypt_support.hpp"
#include "pdfium_reader.hpp"

#include <pdfobj/writer.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace crypt_test;
using velmora_crypt::CryptError;
using velmora_crypt::Protection;
using velmora_testing::TempDir;

const std::string kUser = "reader pass";
const std::string kOwner = "owner pass";

// The edit a session would commit: one object (the page tree root) changed,
// written as an incremental update on the unencrypted working copy.
Bytes drop_last_page(const Bytes& plain) {
  // Default load options are enough here because the working copy is already decrypted.
  auto saved = pdfobj::load(std::span<const std::uint8_t>(plain));
  EXPECT_TRUE(saved.has_value());
  if (!saved) return {};
  // Edits a copy, since save_incremental needs the untouched graph beside the changed one to find
  // out what to append.
  pdfobj::Graph edited = *saved;
  const pdfobj::Dictionary& catalog = edited.resolve(*edited.trailer().get("Root")).as_dict();
  const pdfobj::ObjectId pages_id = *catalog.get_ref("Pages");
  pdfobj::Dictionary& pages = edited.find_mut(pages_id)->as_dict();
  // Kids and Count must change together, or readers would disagree on the number of pages.
  // Dropping one entry and subtracting one is right only for a flat tree whose last kid is a page:
  // three pages become two.
  pages.get("Kids")->as_array().pop_back();
  pages.set("Count", pdfobj::Object(*pages.get_int("Count") - 1));
  // The result still begins with all of the old bytes, including the dropped page, so saving it
  // with protection means encrypting it as a whole.
  auto out = pdfobj::save_incremental(plain, *saved, edited);
  EXPECT_TRUE(out.has_value());
  return out ? std::move(*out) : Bytes();
}

// A count of -1 stands for a file that reader didn't open, which keeps a refusal apart from a
// document with zero pages.
struct Opened {
  int pdfium_pages = -1;
  int qpdf_pages = -1;
};

// Asks both readers for the page count with one password. The file is written to a fixed name, so
// each call replaces the one before.
Opened open_with(const TempDir& dir, const Bytes& file, const std::string& password) {
  Opened o;
  if (const auto* pdfium = Pdfium::get()) o.pdfium_pages = pdfium->open(text_of(file), password).page_count;
  const auto path = put(dir, "check.pdf", text_of(file));
  const auto r = qpdf({"--password=" + password, "--show-npages", path.string()});
  // Only a clean exit counts. A run that ends with warnings leaves -1, so a damaged file doesn't
  // pass as opened.
  if (r.exit_code == 0) o.qpdf_pages = std::stoi(r.out);
  return o;
}

// Narrowing to 32 bits makes both ways of writing the word equal: 4294967292 and -4 both become
// -4.
std::int32_t p_of(const pdfobj::Dictionary& encrypt) {
  return static_cast<std::int32_t>(*encrypt.get_int("P"));
}

// Follows the whole path of a protected file: open with a password, edit the plain copy, protect
// it again. Each kind of encryption is opened once as user and once as owner, because what can be
// kept depends on both.
TEST(KeptProtection, FilesMadeByQpdfKeepTheirProtectionThroughAnEdit) {
  ASSERT_NE(Pdfium::get(), nullptr);
  struct Case {
    const char* name;
    std::vector<std::string> how;  // qpdf's encryption arguments
    bool same_key;
  };
  // Only AES-256 can reuse its key, since sealing takes a 32-byte file key and the other two have
  // 128-bit keys. The permission options differ so that a lost or mixed-up word shows.
  const Case cases[] = {
      {"RC4-128", {"128", "--use-aes=n", "--print=none"}, false},
      {"AES-128", {"128", "--use-aes=y", "--modify=none", "--extract=n"}, false},
      {"AES-256", {"256", "--print=low", "--assemble=n"}, true},
  };
  const std::string plain_source = velmora_testing::make_numbered_pdf(3);

  for (const Case& c : cases) {
    for (const std::string& typed : {kUser, kOwner}) {
      SCOPED_TRACE(std::string(c.name) + (typed == kUser ? " opened as user" : " opened as owner"));
      TempDir dir;
      const Bytes original = qpdf_encrypt(dir, plain_source, kUser, kOwner, c.how);
      // Taken before anything is opened, as the reference for the permission word and for the
      // dictionary of the saved file.
      const pdfobj::Dictionary original_encrypt = stored_encrypt_dict(original);

      auto opened = velmora_crypt::decrypt_document_keeping_protection(original, typed);
      ASSERT_TRUE(opened.has_value()) << opened.error().message();
      ASSERT_TRUE(opened->protection.has_value());
      const Protection& protection = *opened->protection;
      // The protection must remember the typed password and the role it gave, because saving again
      // depends on both.
      EXPECT_EQ(protection.password, typed);
      EXPECT_EQ(protection.opened_as_owner, typed == kOwner);
      EXPECT_EQ(static_cast<std::int32_t>(protection.permissions), p_of(original_encrypt));
      EXPECT_EQ(protection.same_key.has_value(), c.same_key);

      // The working copy is a plain file nothing of the old encryption remains in.
      EXPECT_FALSE(velmora_crypt::is_encrypted(opened->bytes));
      EXPECT_EQ(velmora_testing::qpdf_check(put(dir, "plain.pdf", text_of(opened->bytes))), "");

      // The edited copy is plain, so all of the encryption in the result comes from the protection
      // object.
      auto saved = velmora_crypt::reprotect_document(drop_last_page(opened->bytes), protection);
      ASSERT_TRUE(saved.has_value()) << saved.error().message();
      const auto checked =
          qpdf({"--password=" + typed, "--check", put(dir, "saved.pdf", text_of(*saved)).string()});
      EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
      // The first page survives the edit, so its label is missing from the bytes only because the
      // content is encrypted.
      EXPECT_FALSE(contains(text_of(*saved), "Page 1"));

      // Whoever typed the password opens the saved file and sees the edit.
      const Opened again = open_with(dir, *saved, typed);
      // Three pages less the dropped one. Two pages in both readers show that the edit was saved
      // and that the password still works.
      EXPECT_EQ(again.pdfium_pages, 2);
      EXPECT_EQ(again.qpdf_pages, 2);
      const std::string report = show_encryption(put(dir, "saved.pdf", text_of(*saved)), typed);
      EXPECT_TRUE(contains(report, "R = 6\n")) << report;
      EXPECT_TRUE(contains(report, "file encryption method: AESv3")) << report;

      const pdfobj::Dictionary saved_encrypt = stored_encrypt_dict(*saved);
      const std::string& other = typed == kUser ? kOwner : kUser;
      if (c.same_key) {
        // The very same encryption: same dictionary, same ID, every password still works.
        EXPECT_EQ(saved_encrypt, original_encrypt);
        // Each graph is a temporary that lives to the end of the statement, so the pointers from
        // get are valid for this comparison and no longer.
        EXPECT_EQ(*load_as_stored(*saved).trailer().get("ID"), *load_as_stored(original).trailer().get("ID"));
        // The password nobody typed works too, although it was never known here, because the old
        // password entries were copied unchanged.
        EXPECT_EQ(open_with(dir, *saved, other).pdfium_pages, 2);
      } else {
        // A new revision-6 encryption with the permission bits carried over.
        EXPECT_EQ(*saved_encrypt.get_int("R"), 6);
        // Only the permission bits in 0xF3C are taken over, and the rest come from the fixed base.
        // For example, 0xFFFFF7F8 gives 0x738 after the mask and 0xFFFFF7F8 again once the base is
        // added.
        EXPECT_EQ(static_cast<std::uint32_t>(p_of(saved_encrypt)),
                  0xFFFFF0C0u | (static_cast<std::uint32_t>(p_of(original_encrypt)) & 0xF3Cu));
        if (typed == kUser) {
          // The old owner password is gone; a random unknown one replaced it.
          EXPECT_EQ(open_with(dir, *saved, kOwner).pdfium_pages, -1);
          // The user password must open the file as user only; otherwise a reader without owner
          // rights would have gained them by saving.
          EXPECT_FALSE(contains(show_encryption(put(dir, "saved.pdf", text_of(*saved)), kUser),
                                "Supplied password is owner password"));
        } else {
          // The owner password is now user and owner password at once.
          EXPECT_EQ(open_with(dir, *saved, kUser).pdfium_pages, -1);
          EXPECT_TRUE(contains(report, "Supplied password is owner password")) << report;
        }
      }
    }
  }
}

TEST(KeptProtection, Aes256ThatCannotBeResealedIsEncryptedAnew) {
  // Clear-text metadata (EncryptMetadata false) is not a form we seal again.
  ASSERT_NE(Pdfium::get(), nullptr);
  TempDir dir;
  const Bytes original = qpdf_encrypt(dir, velmora_testing::make_numbered_pdf(2), kUser, kOwner,
                                      {"256", "--cleartext-metadata"});
  auto opened = velmora_crypt::decrypt_document_keeping_protection(original, kUser);
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(opened->protection.has_value());
  // No kept key means that saving has to take the path of a new encryption, although the file key
  // has the right length.
  EXPECT_FALSE(opened->protection->same_key.has_value());

  // The same input and protection are used twice, so a difference between the results comes from
  // new random values.
  auto first = velmora_crypt::reprotect_document(opened->bytes, *opened->protection);
  auto second = velmora_crypt::reprotect_document(opened->bytes, *opened->protection);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NE(*first, *second);  // fresh key, salts and owner password each time
  for (const Bytes* saved : {&*first, &*second}) {
    const pdfobj::Dictionary e = stored_encrypt_dict(*saved);
    // The new encryption covers the metadata too, unlike the original. A changed U shows that the
    // old password entry wasn't copied.
    EXPECT_TRUE(e.get("EncryptMetadata")->as_bool());
    EXPECT_NE(e.get("U")->as_string().bytes, stored_encrypt_dict(original).get("U")->as_string().bytes);
    EXPECT_EQ(open_with(dir, *saved, kUser).pdfium_pages, 2);
  }
}

// Separates a wrong password from an unreadable file, and makes sure that neither message contains
// what was typed.
TEST(KeptProtection, WrongPasswordIsRefusedWithoutEchoingIt) {
  TempDir dir;
  const Bytes original = qpdf_encrypt(dir, velmora_testing::make_numbered_pdf(1), kUser, kOwner, {"256"});
  const std::string wrong = "hunter2-wrong";
  auto r = velmora_crypt::decrypt_document_keeping_protection(original, wrong);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, CryptError::WrongPassword);
  // Compares the whole message, which leaves no room for the password in it.
  EXPECT_EQ(r.error().message(), "that password didn't open the document");

  // The bytes contain the key name but aren't a PDF, so the failure has to be a read error and not
  // a wrong password.
  auto unreadable =
      velmora_crypt::decrypt_document_keeping_protection(bytes_of("/Encrypt but no PDF"), wrong);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind, CryptError::Read);
  EXPECT_TRUE(unreadable.error().message().starts_with("couldn't read the document: "));
  EXPECT_FALSE(contains(unreadable.error().message(), wrong));
}

TEST(KeptProtection, AFileThatOnlyMentionsEncryptOpensWithoutProtection) {
  velmora_testing::PdfBuilder b;
  const int catalog = b.reserve();
  const int pages = b.reserve();
  const int page = b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.set_root(catalog);
  b.set_info(b.add("<< /Subject (how /Encrypt works) >>"));
  // Written with a cross-reference stream, so here the trailer entries sit in a stream dictionary
  // and not behind a trailer keyword.
  const Bytes source = bytes_of(b.build(velmora_testing::PdfBuilder::Xref::Stream));
  EXPECT_FALSE(velmora_crypt::is_encrypted(source));

  auto opened = velmora_crypt::decrypt_document_keeping_protection(source, "anything");
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  // An empty protection tells the caller to save in the clear, and the password given for a plain
  // file is ignored.
  EXPECT_FALSE(opened->protection.has_value());
  // Kept byte for byte, not written anew.
  EXPECT_EQ(opened->bytes, source);
}

TEST(KeptProtection, ADecryptedFileKeepsProtectionEvenWhenItsPermissionsAreIndirect) {
  // P stored as a reference to an integer: readers follow it and open the
  // file, but the protection cannot be taken over as it stands. The document
  // was encrypted, so it must still not be saved in the clear.
  ASSERT_NE(Pdfium::get(), nullptr);
  TempDir dir;
  const Bytes qpdf_file = qpdf_encrypt(dir, velmora_testing::make_numbered_pdf(2), kUser, kOwner,
                                       {"128", "--use-aes=y", "--print=none"});
  // Nothing is decrypted here, so strings and streams pass through as ciphertext. With AES-128
  // each object's key depends on its number, so the numbers must also survive the rewrite.
  pdfobj::Graph stored = load_as_stored(qpdf_file);
  const pdfobj::ObjectId encrypt_id = *stored.trailer().get_ref("Encrypt");
  pdfobj::Dictionary& encrypt = stored.find_mut(encrypt_id)->as_dict();
  // Read first, because the next step replaces the integer with a reference to a new object that
  // holds it.
  const pdfobj::Integer p = *encrypt.get_int("P");
  encrypt.set("P", pdfobj::Object(stored.add(pdfobj::Object(p))));
  auto rewritten = pdfobj::save_full(stored);
  ASSERT_TRUE(rewritten.has_value());
  // Proves that the altered file still opens in another reader, so a failure further down isn't
  // due to a broken fixture.
  ASSERT_EQ(open_with(dir, *rewritten, kUser).pdfium_pages, 2);

  for (const std::string& typed : {kUser, kOwner}) {
    auto opened = velmora_crypt::decrypt_document_keeping_protection(*rewritten, typed);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    ASSERT_TRUE(opened->protection.has_value());
    // The dictionary can't be reused as it is, but the password, role and resolved permission word
    // must still be reported for a new encryption.
    EXPECT_FALSE(opened->protection->same_key.has_value());
    EXPECT_EQ(opened->protection->password, typed);
    EXPECT_EQ(opened->protection->opened_as_owner, typed == kOwner);
    EXPECT_EQ(opened->protection->permissions, static_cast<std::uint32_t>(p));

    auto saved = velmora_crypt::reprotect_document(opened->bytes, *opened->protection);
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    const pdfobj::Dictionary e = stored_encrypt_dict(*saved);
    EXPECT_EQ(*e.get_int("R"), 6);
    EXPECT_EQ(static_cast<std::uint32_t>(*e.get_int("P")),
              0xFFFFF0C0u | (static_cast<std::uint32_t>(p) & 0xF3Cu));
    EXPECT_EQ(open_with(dir, *saved, typed).pdfium_pages, 2);
    // Guards against output that needs no password: if the empty one opened it, the protection
    // would be lost in practice.
    EXPECT_EQ(open_with(dir, *saved, "").pdfium_pages, -1);
  }
}

TEST(KeptProtection, ReprotectRefusesBytesThatAreNotAPlainDocument) {
  TempDir dir;
  const Bytes original = qpdf_encrypt(dir, velmora_testing::make_numbered_pdf(1), kUser, kOwner, {"256"});
  auto opened = velmora_crypt::decrypt_document_keeping_protection(original, kUser);
  ASSERT_TRUE(opened.has_value() && opened->protection.has_value());
  // Dropping the key from a copy forces the path that encrypts anew, so both ways of protecting
  // again are tested with the same bad input.
  Protection without_key = *opened->protection;
  without_key.same_key.reset();
  for (const Protection* p : {&*opened->protection, &without_key}) {
    // The still encrypted original is passed in place of the plain copy; accepting it would
    // encrypt the content a second time.
    auto encrypted_input = velmora_crypt::reprotect_document(original, *p);
    ASSERT_FALSE(encrypted_input.has_value());
    EXPECT_EQ(encrypted_input.error().kind, CryptError::AlreadyProtected);
    auto garbage = velmora_crypt::reprotect_document(bytes_of("garbage"), *p);
    ASSERT_FALSE(garbage.has_value());
    EXPECT_EQ(garbage.error().kind, CryptError::Read);
  }
}

}  // namespace
