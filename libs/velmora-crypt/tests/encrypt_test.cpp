// New encryption (revision 6, AES-256), checked by qpdf, PDFium and our reader.
#include <gtest/gtest.h>

#include <velmora_crypt/encrypt.hpp>

#include "crypt_support.hpp"
#include "pdfium_reader.hpp"

#include <pdfobj/filters.hpp>
#include <pdfobj/writer.hpp>

#include <cstdint>
#include <string>

namespace {

using namespace crypt_test;
using velmora_crypt::CryptError;
using velmora_crypt::PermissionFlags;
using velmora_testing::PageSpec;
using velmora_testing::TempDir;

const std::string kUser = "open sesame";
const std::string kOwner = "master key";

// The phrase in the content stream is the marker the tests look for: it must be gone from the
// encrypted bytes and come back in the text extracted after decryption.
std::string secret_pdf() {
  return velmora_testing::make_simple_pdf(
      {PageSpec{.content = "BT /F1 24 Tf 72 700 Td (Quarterly secret) Tj ET"}});
}

TEST(PermissionWord, SetsReservedBitsAndEachFlag) {
  struct Case {
    PermissionFlags flags;
    std::int32_t p;
  };
  // The expected words are a fixed base of 0xFFFFF0C0 (-3904) with the bits of the chosen flags
  // added. Print (0x4) with full quality (0x800) gives 0xFFFFF8C4, copy (0x10) gives 0xFFFFF0D0,
  // and all flags together add 0xF3C, giving 0xFFFFFFFC, which is -4.
  const Case cases[] = {
      {{}, -3904},
      {PermissionFlags::all(), -4},
      {{.accessibility = true}, -3392},  // the encrypted copy with every choice off
      {{.print = true, .print_full_quality = true}, static_cast<std::int32_t>(0xFFFFF8C4u)},
      {{.modify = true, .assemble = true}, static_cast<std::int32_t>(0xFFFFF4C8u)},
      {{.copy = true}, static_cast<std::int32_t>(0xFFFFF0D0u)},
      {{.annotate = true, .fill_forms = true}, static_cast<std::int32_t>(0xFFFFF1E0u)},
  };
  // Compared as signed numbers because P is written to the file as a signed 32-bit integer.
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<std::int32_t>(velmora_crypt::permission_word(c.flags)), c.p);
}

// Pairs files that are encrypted with files that merely contain the letters, so a plain text
// search for the key would fail in both directions.
TEST(IsEncrypted, AnswersFromTheParsedTrailer) {
  auto encrypted =
      velmora_crypt::encrypt_document(bytes_of(secret_pdf()), kUser, kOwner, PermissionFlags::all());
  ASSERT_TRUE(encrypted.has_value()) << encrypted.error().message();
  // The trailer's key with a name escape means the same key.
  std::string escaped = text_of(*encrypted);
  // The last match is the trailer's key, and the trailing space keeps /EncryptMetadata from
  // matching. The replacement is two bytes longer, but it lies behind the objects and the
  // cross-reference table, so the stored offsets still hold.
  const std::size_t key = escaped.rfind("/Encrypt ");
  ASSERT_NE(key, std::string::npos);
  // In a PDF name #79 is the hex escape for the letter y, so a parser reads the same key where a
  // byte search finds nothing.
  escaped.replace(key, 8, "/Encr#79pt");

  // Puts the word in two harmless places, as the start of a longer catalog key and inside a
  // string. The pages node is reserved first because the page names its parent as 1 0 R.
  velmora_testing::PdfBuilder mention;
  const int pages = mention.reserve();
  const int page = mention.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 100 100] >>");
  mention.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  mention.set_root(mention.add("<< /Type /Catalog /Pages 1 0 R /EncryptMetadata true >>"));
  mention.set_info(mention.add("<< /Subject (how /Encrypt works) >>"));

  struct Case {
    const char* what;
    std::string bytes;
    bool encrypted;
  } cases[] = {
      {"encrypted", text_of(*encrypted), true},
      {"key written with an escape", escaped, true},
      {"names only mentioned", mention.build(), false},
      {"plain", secret_pdf(), false},
      {"not a PDF", "/Encrypt", false},
      {"empty", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(velmora_crypt::is_encrypted(bytes_of(c.bytes)), c.encrypted) << c.what;
}

// Runs one encrypted file through qpdf, pdftotext and PDFium, so an error shared by our writer and
// our own reader can't hide.
TEST(EncryptDocument, IndependentReadersOpenItWithEitherPasswordOnly) {
  TempDir dir;
  const Bytes plain = bytes_of(secret_pdf());
  // These flags add 0x4, 0x10 and 0x200 to the base 0xFFFFF0C0. The sum 0xFFFFF2D4 is -3372, the P
  // value expected in qpdf's report below.
  const PermissionFlags flags{.print = true, .copy = true, .accessibility = true};
  auto encrypted = velmora_crypt::encrypt_document(plain, kUser, kOwner, flags);
  ASSERT_TRUE(encrypted.has_value()) << encrypted.error().message();
  const std::string file = text_of(*encrypted);
  EXPECT_FALSE(contains(file, "Quarterly secret"));
  const auto path = put(dir, "encrypted.pdf", file);

  // qpdf: revision 6, AES-256 everywhere, our permission word, both passwords known.
  for (const std::string& password : {kUser, kOwner}) {
    const std::string report = show_encryption(path, password);
    EXPECT_TRUE(contains(report, "R = 6\n")) << report;
    EXPECT_TRUE(contains(report, "P = -3372\n")) << report;
    EXPECT_TRUE(contains(report, "stream encryption method: AESv3")) << report;
    EXPECT_TRUE(contains(report, "string encryption method: AESv3")) << report;
    EXPECT_TRUE(contains(report, "file encryption method: AESv3")) << report;
    // qpdf says which of the two passwords it matched, which shows that the user and owner entries
    // weren't swapped.
    EXPECT_TRUE(contains(report, password == kUser ? "Supplied password is user password"
                                                   : "Supplied password is owner password"))
        << report;
    // Decrypting is a stronger test than the report: the content must decrypt to a well-formed
    // file whose text can be extracted.
    const std::string decrypted = qpdf_decrypt(dir, path, password);
    ASSERT_FALSE(decrypted.empty());
    const auto plain_path = put(dir, "decrypted.pdf", decrypted);
    EXPECT_EQ(velmora_testing::qpdf_check(plain_path), "");
    EXPECT_TRUE(contains(velmora_testing::pdftotext(plain_path), "Quarterly secret"));
  }
  // Exit code 2 is qpdf's code for an error. The message is checked as well, so a file that fails
  // for some other reason doesn't count as a refused password.
  const auto refused = qpdf({"--password=not it", "--decrypt", path.string(), (dir / "x.pdf").string()});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(contains(refused.err, "invalid password")) << refused.err;

  const auto* pdfium = Pdfium::get();
  ASSERT_NE(pdfium, nullptr);
  EXPECT_EQ(pdfium->open(file, kUser).page_count, 1);
  EXPECT_EQ(pdfium->open(file, kOwner).page_count, 1);
  // The empty password is among the wrong ones because readers commonly try it before asking; a
  // file that opened with it would ask nobody. A page count of -1 means it wasn't opened.
  for (const std::string& wrong : {std::string(), std::string("not it")}) {
    const auto opened = pdfium->open(file, wrong);
    EXPECT_EQ(opened.page_count, -1);
    EXPECT_EQ(opened.error, Pdfium::kErrorPassword);
  }
}

// Compares the graph before and after encryption, both loaded as stored, so the values seen are
// the ones in the file and not decrypted ones.
TEST(EncryptDocument, WritesTheEncryptDictionaryAndIdentifier) {
  // With and without a trailer ID in the input.
  velmora_testing::PdfBuilder with_id;
  // The two reservations come first so that the catalog is object 1 and the page tree object 2, as
  // the literal references below expect.
  const int catalog = with_id.reserve();
  const int pages = with_id.reserve();
  const int page = with_id.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  with_id.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  with_id.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  with_id.set_root(catalog);
  // The two halves differ on purpose: a new identifier has equal halves, so a kept one can't be
  // mistaken for it.
  with_id.set_trailer_extra("/ID [<00112233445566778899AABBCCDDEEFF> <FFEEDDCCBBAA99887766554433221100>]");

  for (const std::string& input : {secret_pdf(), with_id.build()}) {
    const Bytes plain = bytes_of(input);
    const pdfobj::Graph before = load_as_stored(plain);
    auto encrypted = velmora_crypt::encrypt_document(plain, kUser, "", PermissionFlags::all());
    ASSERT_TRUE(encrypted.has_value()) << encrypted.error().message();
    const pdfobj::Graph after = load_as_stored(*encrypted);

    const auto encrypt_ref = after.trailer().get_ref("Encrypt");
    ASSERT_TRUE(encrypt_ref.has_value());
    // The dictionary must take the first number after the input's highest. The second input has
    // objects 1 to 3, so its Encrypt is 4 0.
    EXPECT_EQ(*encrypt_ref, (pdfobj::ObjectId{before.highest_number() + 1, 0}));
    const pdfobj::Dictionary& e = after.find(*encrypt_ref)->as_dict();
    std::vector<std::string> keys;
    for (const auto& [key, value] : e) keys.push_back(key);
    // Comparing vectors checks the order of the keys too, so moving or adding an entry in the
    // dictionary needs a change here.
    EXPECT_EQ(keys, (std::vector<std::string>{"Filter", "V", "R", "Length", "CF", "StmF", "StrF", "U", "UE",
                                              "O", "OE", "P", "Perms", "EncryptMetadata"}));
    const pdfobj::Dictionary& cf = *e.get_dict("CF");
    ASSERT_EQ(cf.size(), 1u);
    EXPECT_EQ(pdfobj::to_pdf_text(*cf.get("StdCF")).value_or(""),
              "<</CFM /AESV3/AuthEvent /DocOpen/Length 32>>");
    EXPECT_EQ(*e.get_int("P"), -4);
    EXPECT_TRUE(e.get("EncryptMetadata")->as_bool());
    // In revision 6, U and O hold a 32-byte hash and two 8-byte salts, UE and OE the wrapped
    // 32-byte file key, and Perms one AES block. The sizes also show that these strings weren't
    // encrypted themselves: an initialization vector and padding would turn the 48 bytes of U into
    // 80.
    for (const auto& [key, size] :
         {std::pair{"U", 48u}, {"O", 48u}, {"UE", 32u}, {"OE", 32u}, {"Perms", 16u}}) {
      const pdfobj::String& s = e.get(key)->as_string();
      EXPECT_EQ(s.bytes.size(), size) << key;
      EXPECT_EQ(s.form, pdfobj::StringForm::Hex) << key;
    }

    const pdfobj::Array& id = *after.trailer().get_array("ID");
    ASSERT_EQ(id.size(), 2u);
    // An identifier in the input must survive unchanged. Without one, 16 random bytes are used for
    // both halves, as is usual for a file's first version.
    if (const pdfobj::Object* old_id = before.trailer().get("ID")) {
      EXPECT_EQ(*after.trailer().get("ID"), *old_id);
    } else {
      EXPECT_EQ(id[0].as_string().bytes.size(), 16u);
      EXPECT_EQ(id[0], id[1]);
      EXPECT_EQ(id[0].as_string().form, pdfobj::StringForm::Hex);
    }
  }
}

// Checks that the output layout doesn't depend on the input's: objects packed in streams come out
// as plain numbered objects, while the content stream keeps its compression.
TEST(EncryptDocument, EncryptsStoredStreamBytesAndWritesAClassicTable) {
  // A Flate-compressed content stream in a file with a cross-reference stream
  // and object streams (made by qpdf).
  TempDir dir;
  velmora_testing::PdfBuilder b;
  const int catalog = b.reserve();
  const int pages = b.reserve();
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int content = b.add_stream("", "BT /F1 18 Tf 40 40 Td (Compressed words) Tj ET", true);
  const int page =
      b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Resources << /Font << /F1 " +
            std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
  b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.set_root(catalog);
  b.set_info(b.add("<< /Title (Hidden title) >>"));
  const auto source = put(dir, "source.pdf", b.build(velmora_testing::PdfBuilder::Xref::Stream));
  const auto packed = dir / "packed.pdf";
  ASSERT_EQ(
      qpdf({"--object-streams=generate", "--compress-streams=n", source.string(), packed.string()}).exit_code,
      0);
  const std::string packed_bytes = velmora_testing::read_file(packed);
  // Confirms that the fixture really has object streams; without this the absence checks on the
  // output would prove nothing.
  ASSERT_TRUE(contains(packed_bytes, "/ObjStm"));

  auto encrypted =
      velmora_crypt::encrypt_document(bytes_of(packed_bytes), kUser, kOwner, PermissionFlags::all());
  ASSERT_TRUE(encrypted.has_value()) << encrypted.error().message();
  const std::string file = text_of(*encrypted);
  // The line break in front matters, since startxref also ends in xref and would match without it.
  EXPECT_TRUE(contains(file, "\nxref\n"));
  EXPECT_FALSE(contains(file, "/ObjStm"));
  EXPECT_FALSE(contains(file, "/XRef"));
  EXPECT_FALSE(contains(file, "Hidden title"));

  // Our reader decrypts it: the stream kept its filter and still inflates.
  pdfobj::LoadOptions options;
  // With a password set and decryption left on, load returns plain strings and streams, so what
  // follows tests the round trip.
  options.password = kUser;
  auto graph = pdfobj::load(std::span<const std::uint8_t>(*encrypted), options);
  ASSERT_TRUE(graph.has_value()) << graph.error().message();
  // Points into the graph loaded above, so it is usable only while that graph lives. The file has
  // one page, so the loop can't pick the wrong one.
  const pdfobj::Object* page_obj = nullptr;
  for (auto [id, object] : *graph)
    if (const auto* d = object.if_dict(); d && d->get_name("Type") && *d->get_name("Type") == "Page")
      page_obj = &object;
  ASSERT_NE(page_obj, nullptr);
  const pdfobj::Object& stream = graph->resolve(*page_obj->as_dict().get("Contents"));
  ASSERT_TRUE(stream.is_stream());
  // The filter name must still be there because the compressed bytes were encrypted as they stood:
  // a reader first decrypts and then inflates.
  EXPECT_TRUE(stream.as_stream().dict.get("Filter")->is_name("FlateDecode"));
  auto decoded = pdfobj::decode_stream(stream.as_stream().dict, stream.as_stream().data.span());
  ASSERT_TRUE(decoded.has_value());
  // An exact match also shows that no padding or initialization vector was left in the data.
  EXPECT_EQ(text_of(*decoded), "BT /F1 18 Tf 40 40 Td (Compressed words) Tj ET");

  const auto path = put(dir, "encrypted.pdf", file);
  // The same file goes through qpdf with the owner password, so both passwords and two decryption
  // routines are covered.
  EXPECT_TRUE(contains(velmora_testing::pdftotext(put(dir, "d.pdf", qpdf_decrypt(dir, path, kOwner))),
                       "Compressed words"));
}

// Shows that the limit counts bytes and not characters, and that passwords outside ASCII work in
// other readers too.
TEST(EncryptDocument, PasswordsAreUtf8CutTo127Bytes) {
  TempDir dir;
  // The 126 letters are followed by a two-byte character, so byte 127 is 0xC3 and its second byte
  // 0xA9 falls away along with the tail.
  const std::string long_password = std::string(126, 'k') + "\xC3\xA9" + "tail";  // the cut splits the é
  const std::string same_prefix = std::string(126, 'k') + "\xC3\xA9" + "other";
  const std::string unicode = "p\xC3\xA4sswort \xE2\x9C\x93";
  const Bytes plain = bytes_of(secret_pdf());

  auto cut = velmora_crypt::encrypt_document(plain, long_password, "", PermissionFlags::all());
  ASSERT_TRUE(cut.has_value());
  const auto cut_path = put(dir, "cut.pdf", text_of(*cut));
  // Differs only after byte 127, so it has to open the file. The 126 letters alone must not, which
  // proves that the cut keeps the half character instead of stepping back to a whole one.
  EXPECT_FALSE(qpdf_decrypt(dir, cut_path, same_prefix).empty());
  EXPECT_TRUE(qpdf_decrypt(dir, cut_path, std::string(126, 'k')).empty());

  auto utf8 = velmora_crypt::encrypt_document(plain, unicode, "", PermissionFlags::all());
  ASSERT_TRUE(utf8.has_value());
  EXPECT_FALSE(qpdf_decrypt(dir, put(dir, "utf8.pdf", text_of(*utf8)), unicode).empty());
  ASSERT_NE(Pdfium::get(), nullptr);
  EXPECT_EQ(Pdfium::get()->open(text_of(*utf8), unicode).page_count, 1);
}

// Equal input and passwords must still give different files, because keys and salts are drawn at
// random each time.
TEST(EncryptDocument, EveryEncryptionIsFresh) {
  const Bytes plain = bytes_of(secret_pdf());
  auto first = velmora_crypt::encrypt_document(plain, kUser, kOwner, PermissionFlags::all());
  auto second = velmora_crypt::encrypt_document(plain, kUser, kOwner, PermissionFlags::all());
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NE(*first, *second);
  // UE holds the file key wrapped under a key made from the password and a salt. Comparing it
  // alone rules out files that differ just in their identifier.
  EXPECT_NE(stored_encrypt_dict(*first).get("UE")->as_string(),
            stored_encrypt_dict(*second).get("UE")->as_string());
  ASSERT_NE(Pdfium::get(), nullptr);
  for (const Bytes* file : {&*first, &*second})
    EXPECT_EQ(Pdfium::get()->open(text_of(*file), kUser).page_count, 1);
}

TEST(EncryptDocument, RefusesWhatItCannotEncryptSafely) {
  TempDir dir;
  const Bytes plain = bytes_of(secret_pdf());
  auto protected_copy = velmora_crypt::encrypt_document(plain, kUser, kOwner, PermissionFlags::all());
  ASSERT_TRUE(protected_copy.has_value());
  // Protected with the empty user password: still refused, not silently opened.
  auto open_protection = velmora_crypt::encrypt_with_flags(plain, "", kOwner, 0xFFFFFFFC);
  // Without this check a failed setup would be dereferenced in the table below.
  ASSERT_TRUE(open_protection.has_value());

  // A valid catalog and page tree with an empty Kids array: it parses, but the search for a page
  // finds none.
  velmora_testing::PdfBuilder no_pages;
  const int catalog = no_pages.reserve();
  const int pages = no_pages.add("<< /Type /Pages /Kids [] /Count 0 >>");
  no_pages.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  no_pages.set_root(catalog);

  struct Case {
    Bytes input;
    std::string user;
    CryptError::Kind kind;
    std::string message_start;
  };
  const Case cases[] = {
      {plain, "", CryptError::EmptyPassword, "a password is required"},
      {*protected_copy, kUser, CryptError::AlreadyProtected, "this document is already password-protected"},
      {*open_protection, kUser, CryptError::AlreadyProtected, "this document is already password-protected"},
      {bytes_of(no_pages.build()), kUser, CryptError::NoPages,
       "this document couldn't be read well enough to encrypt it safely \u2014 it parsed to a document with "
       "no "
       "pages, so encrypting it would produce a file nothing can open"},
      {bytes_of("this is no PDF at all"), kUser, CryptError::Read, "couldn't read the document: "},
  };
  for (const Case& c : cases) {
    auto r = velmora_crypt::encrypt_document(c.input, c.user, kOwner, PermissionFlags::all());
    ASSERT_FALSE(r.has_value()) << c.message_start;
    EXPECT_EQ(r.error().kind, c.kind) << c.message_start;
    // Only the start is compared, because a read error goes on with the parser's own message.
    EXPECT_TRUE(r.error().message().starts_with(c.message_start)) << r.error().message();
  }
}

// encrypt_document refuses an empty user password, while this lower entry point accepts one, which
// gives a file that opens without asking but still carries permissions. With no flags set the word
// is the bare base, -3904.
TEST(EncryptWithFlags, AcceptsAnEmptyUserPassword) {
  const Bytes plain = bytes_of(secret_pdf());
  auto r = velmora_crypt::encrypt_with_flags(plain, "", kOwner, velmora_crypt::permission_word({}));
  ASSERT_TRUE(r.has_value());
  ASSERT_NE(Pdfium::get(), nullptr);
  EXPECT_EQ(Pdfium::get()->open(text_of(*r), "").page_count, 1);
  EXPECT_EQ(*stored_encrypt_dict(*r).get_int("P"), -3904);
}

}  // namespace
