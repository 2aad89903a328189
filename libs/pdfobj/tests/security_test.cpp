// The standard security handler against files that qpdf encrypted.
#include <gtest/gtest.h>

#include <pdfobj/filters.hpp>
#include <pdfobj/reader.hpp>
#include <pdfobj/security.hpp>
#include <velmora_testing/pdfium_reader.hpp>
#include <velmora_testing/testing.hpp>

#include <string>
#include <vector>

namespace {

using pdfobj::Dictionary;
using pdfobj::ErrorKind;
using pdfobj::Graph;
using pdfobj::Object;
using pdfobj::ObjectId;
using pdfobj::PasswordMatch;
using pdfobj::SecurityHandler;
namespace vt = velmora_testing;

constexpr std::string_view kPageOne = "BT /F1 24 Tf 72 700 Td (Secret page one) Tj ET";
constexpr std::string_view kPageTwo = "BT /F1 12 Tf 72 600 Td <5365636f6e64> Tj ET 0 0 1 rg 10 10 50 50 re f";
constexpr std::string_view kXmp =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
// This is the title as a reader should return it. plain_pdf() writes the parentheses with
// backslashes, so a comparison with this value checks that the escapes were resolved as well as
// the decryption.
constexpr std::string_view kTitle = "Quarterly (draft) report";

// A small document with two pages, a title string and an XMP stream.
std::string plain_pdf() {
  vt::PdfBuilder b;
  // Both numbers are reserved before the objects have a body because the references form a loop:
  // each page names its parent, while the page tree needs the page numbers and the catalog needs
  // the XMP stream's number. The set() calls below fill them in.
  const int catalog = b.reserve();
  const int pages = b.reserve();
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int c1 = b.add_stream("", kPageOne, true);
  const int c2 = b.add_stream("", kPageTwo);
  auto page = [&](int contents) {
    return b.add("<< /Type /Page /Parent " + std::to_string(pages) +
                 " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) +
                 " 0 R >> >> /Contents " + std::to_string(contents) + " 0 R >>");
  };
  const int p1 = page(c1);
  const int p2 = page(c2);
  b.set(pages,
        "<< /Type /Pages /Kids [" + std::to_string(p1) + " 0 R " + std::to_string(p2) + " 0 R] /Count 2 >>");
  const int xmp = b.add_stream("/Type /Metadata /Subtype /XML", kXmp);
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /Metadata " +
                     std::to_string(xmp) + " 0 R >>");
  // The Keywords array puts strings one level deeper than Title, so a test can tell whether
  // decryption descends into nested arrays.
  const int info =
      b.add("<< /Title (" + std::string("Quarterly \\(draft\\) report") + ") /Keywords [(a) (b)] >>");
  b.set_root(catalog);
  b.set_info(info);
  return b.build();
}

// What encrypt_with_qpdf() hands to the tests. If the file can't be loaded or has no Encrypt
// reference, the helper returns early and encrypt stays empty, so a caller can check that before
// going on.
struct Encrypted {
  Graph graph;  // as stored: still encrypted
  Dictionary encrypt;
  ObjectId encrypt_ref;
  // Stays empty when the output of qpdf has no key line, which makes the comparison with the
  // handler's key fail.
  std::string qpdf_key;  // the file key as qpdf reports it, in hex
};

// Two lower-case digits per byte, high half first, to match the text qpdf prints: the byte 0xA5
// gives "a5".
std::string hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Encrypts the plain document with qpdf and loads the result as stored.
Encrypted encrypt_with_qpdf(const std::vector<std::string>& options, const std::string& user,
                            const std::string& owner, const std::string& bits) {
  vt::TempDir dir;
  vt::write_file(dir / "in.pdf", plain_pdf());
  // Weak crypto must be allowed for the RC4 cases. Object streams are turned off so that each
  // object stands on its own in the file: the graph is loaded without decryption, and objects
  // packed inside an encrypted stream could not be read that way.
  std::vector<std::string> argv = {
      "qpdf", "--allow-weak-crypto", "--object-streams=disable", "--encrypt", user, owner, bits};
  // The order matters: the two passwords and the key length are positional after --encrypt, the
  // options belong to the same group, and the "--" closes it before the file names.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"--", (dir / "in.pdf").string(), (dir / "out.pdf").string()});
  const auto made = vt::run_program(argv);
  // qpdf exits with 3 when it wrote the file but had warnings, so that counts as success too.
  EXPECT_TRUE(made.exit_code == 0 || made.exit_code == 3) << made.err;
  const auto shown = vt::run_program({"qpdf", "--show-encryption", "--show-encryption-key",
                                      "--password=" + owner, (dir / "out.pdf").string()});
  Encrypted e;
  const auto at = shown.out.find("Encryption key = ");
  // The marker is 17 characters long, and the key runs from there to the end of the line. With the
  // marker at 100 and the newline at 149, the count is 149 - 100 - 17 = 32 digits, a 16-byte key.
  if (at != std::string::npos) e.qpdf_key = shown.out.substr(at + 17, shown.out.find('\n', at) - at - 17);

  pdfobj::LoadOptions load;
  // Keeps strings and streams as stored, so that the tests run the handler themselves instead of
  // getting a graph the reader has already decrypted.
  load.decrypt = false;
  auto graph = pdfobj::load(vt::read_file(dir / "out.pdf"), load);
  EXPECT_TRUE(graph.has_value()) << (graph ? "" : graph.error().message());
  // The fatal ASSERT macros need a function that returns void, so this helper records the failure
  // with EXPECT and then leaves by hand.
  if (!graph) return e;
  e.graph = std::move(*graph);
  const auto ref = e.graph.trailer().get_ref("Encrypt");
  EXPECT_TRUE(ref.has_value());
  if (!ref) return e;
  e.encrypt_ref = *ref;
  e.encrypt = e.graph.find(*ref)->as_dict();
  return e;
}

// Opens the handler on the stored dictionary and the trailer's ID. The result may hold an error,
// so callers test it before they use the handler.
pdfobj::Result<SecurityHandler> open(const Encrypted& e, std::string_view password) {
  return SecurityHandler::open(e.encrypt, e.graph.trailer().get("ID"), password, e.encrypt_ref, &e.graph);
}

// Every object decrypted, in a copy of the graph.
Graph decrypt_all(const Encrypted& e, const SecurityHandler& h) {
  // The loop walks the stored graph and writes to a copy, so inserting does not disturb the
  // iteration and each object is decrypted once from its stored form. The id goes along because up
  // to revision 4 the key of a string or stream depends on its object and generation number.
  Graph out = e.graph;
  for (auto [id, object] : e.graph) {
    Object copy = object;
    auto ok = h.decrypt_object(id, copy);
    EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error().message());
    out.insert(id, std::move(copy));
  }
  return out;
}

// Takes a zero-based index into Kids. This fits the test documents, where the page tree is one
// flat list and Contents is a single stream.
std::string page_content(const Graph& g, int page) {
  const Object& root = g.resolve(*g.trailer().get("Root"));
  const Object& pages = g.resolve(*root.as_dict().get("Pages"));
  const Object& p = g.resolve(pages.as_dict().get_array("Kids")->at(static_cast<std::size_t>(page)));
  const Object& contents = g.resolve(*p.as_dict().get("Contents"));
  auto bytes = pdfobj::decode_stream(contents.as_stream().dict, contents.as_stream().data.span());
  // A decoding error comes back as text in angle brackets, so the comparison in the test fails and
  // prints the reason.
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<" + bytes.error().message() + ">";
}

// The result is a reference obtained through the graph, so callers keep the graph in a named
// variable while they read from it.
const Object& info(const Graph& g) { return g.resolve(*g.trailer().get("Info")); }

// The XMP stream's bytes through its filters (qpdf compresses it).
std::string metadata(const Graph& g) {
  const Object& root = g.resolve(*g.trailer().get("Root"));
  const pdfobj::Stream& s = g.resolve(*root.as_dict().get("Metadata")).as_stream();
  auto bytes = pdfobj::decode_stream(s.dict, s.data.span());
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<" + bytes.error().message() + ">";
}

// One encryption setup with the values expected from it. The label becomes part of the test name,
// so it may hold only letters, digits and underscores; bits is passed to qpdf as the key length.
struct Config {
  const char* label;
  std::vector<std::string> options;
  std::string bits;
  int revision;
  std::size_t key_bytes;
};

class SecurityRevisions : public ::testing::TestWithParam<Config> {};

TEST_P(SecurityRevisions, UserAndOwnerPasswordsDecryptTheDocument) {
  ASSERT_TRUE(vt::installed({"qpdf"}));
  const Config& c = GetParam();
  const Encrypted e = encrypt_with_qpdf(c.options, "user pw", "owner pw", c.bits);
  ASSERT_FALSE(e.encrypt.empty());

  // The first pair fixes the element type, which lets the second be written in plain braces. Both
  // passwords must lead to the same file key, the one qpdf reported, and differ only in which
  // match is reported.
  for (const auto& [password, match] :
       {std::pair{"user pw", PasswordMatch::User}, {"owner pw", PasswordMatch::Owner}}) {
    auto h = open(e, password);
    ASSERT_TRUE(h.has_value()) << password << ": " << h.error().message();
    EXPECT_EQ(h->matched(), match) << password;
    EXPECT_EQ(h->revision(), c.revision);
    EXPECT_EQ(h->file_key().size(), c.key_bytes);
    EXPECT_EQ(hex(h->file_key()), e.qpdf_key);
    // As a 32-bit value -4 is 0xFFFFFFFC: every bit but the lowest two is set, since no option
    // here restricts a permission.
    EXPECT_EQ(h->permissions(), -4);
    EXPECT_TRUE(h->trailer_id().has_value());

    const Graph plain = decrypt_all(e, *h);
    EXPECT_EQ(page_content(plain, 0), kPageOne);
    EXPECT_EQ(page_content(plain, 1), kPageTwo);
    EXPECT_EQ(info(plain).as_dict().get("Title")->as_string().bytes, kTitle);
    // The second keyword sits inside an array, so this fails if only strings directly in a
    // dictionary are decrypted.
    EXPECT_EQ(info(plain).as_dict().get_array("Keywords")->at(1).as_string().bytes, "b");
    EXPECT_EQ(metadata(plain), kXmp);
    // The Encrypt dictionary itself stays as stored.
    EXPECT_EQ(*plain.find(e.encrypt_ref), *e.graph.find(e.encrypt_ref));
  }

  // Near misses: no password although one is set, a different case, and a trailing space that must
  // not be trimmed away.
  for (const char* wrong : {"", "User pw", "owner pw "}) {
    auto h = open(e, wrong);
    ASSERT_FALSE(h.has_value()) << wrong;
    EXPECT_EQ(h.error().kind, ErrorKind::Password);
    EXPECT_NE(h.error().message().find("password"), std::string::npos);
  }
}

// The key length and options select the revision: 128 bits give 3 with RC4 and 4 with AES, and 256
// bits give 6 unless revision 5 is forced. The last number is the key length in bytes, so 40 bits
// are 5 and 256 bits are 32.
INSTANTIATE_TEST_SUITE_P(Qpdf, SecurityRevisions,
                         ::testing::Values(Config{"rc4_40", {}, "40", 2, 5},
                                           Config{"rc4_128", {"--use-aes=n"}, "128", 3, 16},
                                           Config{"aes_128", {"--use-aes=y"}, "128", 4, 16},
                                           Config{"aes_256_r5", {"--force-R5"}, "256", 5, 32},
                                           Config{"aes_256", {}, "256", 6, 32}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Security, EmptyUserPasswordAndLatin1Passwords) {
  ASSERT_TRUE(vt::installed({"qpdf"}));
  const Encrypted open_file = encrypt_with_qpdf({}, "", "boss", "256");
  auto h = open(open_file, "");
  ASSERT_TRUE(h.has_value()) << h.error().message();
  // The empty password must count as the user's, not as the owner's, whose password is "boss".
  EXPECT_EQ(h->matched(), PasswordMatch::User);
  EXPECT_EQ(page_content(decrypt_all(open_file, *h), 0), kPageOne);

  // qpdf stores a non-ASCII password of revisions 2 to 4 in PDFDocEncoding;
  // the user types it as UTF-8.
  const Encrypted latin = encrypt_with_qpdf({"--use-aes=y"}, "p\xC3\xA4sswort", "x", "128");
  // The typed bytes C3 A4 are one character, U+00E4, which PDFDocEncoding stores as the single
  // byte E4. The file opens only if the handler tries that one-byte form.
  auto l = open(latin, "p\xC3\xA4sswort");
  ASSERT_TRUE(l.has_value()) << l.error().message();
  EXPECT_EQ(page_content(decrypt_all(latin, *l), 1), kPageTwo);

  // Revision 6 takes the UTF-8 bytes themselves.
  const Encrypted utf8 = encrypt_with_qpdf({}, "\xE5\xAF\x86\xE7\xA0\x81", "x", "256");
  // Two characters of three bytes each. PDFDocEncoding has neither, so converting this password as
  // for the older revisions could not work.
  EXPECT_TRUE(open(utf8, "\xE5\xAF\x86\xE7\xA0\x81").has_value());
}

// The revision 6 hash reproduces the validation hashes that qpdf stored.
TEST(Security, HashR6MatchesTheStoredValidationHashes) {
  ASSERT_TRUE(vt::installed({"qpdf"}));
  const Encrypted e = encrypt_with_qpdf({}, "user pw", "owner pw", "256");
  const std::string u = e.encrypt.get("U")->as_string().bytes;
  const std::string o = e.encrypt.get("O")->as_string().bytes;
  // Guards the slices below. The 48 bytes are a 32-byte hash, an 8-byte validation salt at offset
  // 32 and an 8-byte key salt at offset 40, which this test does not use.
  ASSERT_EQ(u.size(), 48u);
  // The span points into the string it is given and copies nothing, so u and o must outlive its
  // use.
  auto bytes = [](std::string_view s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  const auto user = pdfobj::hash_r6(bytes("user pw"), bytes(u).subspan(32, 8), {});
  EXPECT_EQ(hex(*user), hex(bytes(u).first(32)));
  // The owner hash also takes all 48 bytes of U as input, while the user hash above gets an empty
  // span in that place.
  const auto owner = pdfobj::hash_r6(bytes("owner pw"), bytes(o).subspan(32, 8), bytes(u));
  EXPECT_EQ(hex(*owner), hex(bytes(o).first(32)));
}

TEST(Security, CleartextMetadataStaysAsStored) {
  ASSERT_TRUE(vt::installed({"qpdf"}));
  // Both AES key lengths are covered; leaving metadata in the clear needs at least revision 4, so
  // there is no RC4 case.
  for (const auto& [options, bits] :
       {std::pair{std::vector<std::string>{"--use-aes=y", "--cleartext-metadata"}, "128"},
        {{"--cleartext-metadata"}, "256"}}) {
    const Encrypted e = encrypt_with_qpdf(options, "u", "o", bits);
    auto h = open(e, "u");
    ASSERT_TRUE(h.has_value()) << h.error().message();
    EXPECT_FALSE(h->encrypt_metadata());
    EXPECT_EQ(metadata(e.graph), kXmp);  // stored in the clear
    const Graph plain = decrypt_all(e, *h);
    // The metadata was readable before decryption, so it must come through unchanged: running the
    // cipher over clear bytes would garble it. The page check after it shows that the other
    // streams are still decrypted.
    EXPECT_EQ(metadata(plain), kXmp);
    EXPECT_EQ(page_content(plain, 0), kPageOne);
  }
}

TEST(Security, IdentityCryptFiltersAndUnencryptedStreams) {
  ASSERT_TRUE(vt::installed({"qpdf"}));
  const Encrypted e = encrypt_with_qpdf({"--use-aes=y"}, "u", "o", "128");
  auto h = open(e, "u");
  ASSERT_TRUE(h.has_value());
  const ObjectId id{7, 0};
  // Nine bytes are too short for AES data, which starts with a 16-byte initialization vector, so
  // getting them back unchanged shows that no cipher was applied.
  const std::vector<std::uint8_t> data{'r', 'a', 'w', ' ', 'b', 'y', 't', 'e', 's'};

  // A stream that names the Identity crypt filter, and a cross-reference stream.
  Dictionary own;
  // Filter and DecodeParms are parallel arrays here: the first parameter dictionary belongs to the
  // first filter.
  own.set("Filter", Object(pdfobj::Array{pdfobj::name("Crypt")}));
  Dictionary parms;
  parms.set("Name", pdfobj::name("Identity"));
  own.set("DecodeParms", Object(pdfobj::Array{Object(parms)}));
  EXPECT_EQ(*h->decrypt_stream(id, own, data), data);
  // A cross-reference stream has to be readable before there is a key, so both its data and the
  // strings in its dictionary must be left alone.
  Dictionary xref;
  xref.set("Type", pdfobj::name("XRef"));
  xref.set("ID", pdfobj::literal("plain"));
  Object xref_stream(pdfobj::Stream{xref, pdfobj::SharedBytes(std::span<const std::uint8_t>(data))});
  ASSERT_TRUE(h->decrypt_object(id, xref_stream).has_value());
  EXPECT_EQ(xref_stream.as_stream().dict.get("ID")->as_string().bytes, "plain");
  EXPECT_EQ(xref_stream.as_stream().data.view(), "raw bytes");

  // StmF and StrF set to Identity leave everything as stored.
  Dictionary identity = e.encrypt;
  // O, U and the other entries are kept, so the password "u" still fits and only the default
  // filters change.
  identity.set("StmF", pdfobj::name("Identity"));
  identity.set("StrF", pdfobj::name("Identity"));
  auto hi = SecurityHandler::open(identity, e.graph.trailer().get("ID"), "u");
  ASSERT_TRUE(hi.has_value());
  // The empty dictionary names no filter of its own, so StmF decides.
  EXPECT_EQ(*hi->decrypt_stream(id, Dictionary{}, data), data);
  EXPECT_EQ(*hi->decrypt_string(id, "abc"), "abc");

  // A stream naming a crypt filter the dictionary lacks is refused.
  parms.set("Name", pdfobj::name("Missing"));
  // DecodeParms is a lone dictionary this time instead of an array, so the expected error also
  // shows that the name is found in that form.
  own.set("DecodeParms", Object(parms));
  EXPECT_EQ(h->decrypt_stream(id, own, data).error().kind, ErrorKind::Unsupported);
}

// Through the reader: object streams are decrypted as streams and the
// objects inside them are not decrypted again.
TEST(Security, ReaderDecryptsWithTheHandler) {
  ASSERT_TRUE(vt::installed({"qpdf"}));
  for (const std::string bits : {"128", "256"}) {
    vt::TempDir dir;
    vt::write_file(dir / "in.pdf", plain_pdf());
    std::vector<std::string> argv = {"qpdf", "--object-streams=generate", "--encrypt", "u", "o", bits};
    // Without this option 128 bits would mean RC4; 256-bit encryption uses AES by itself.
    if (bits == "128") argv.push_back("--use-aes=y");
    argv.insert(argv.end(), {"--", (dir / "in.pdf").string(), (dir / "out.pdf").string()});
    ASSERT_EQ(vt::run_program(argv).exit_code, 0);
    const std::string file = vt::read_file(dir / "out.pdf");

    pdfobj::LoadOptions options;
    options.password = "o";
    auto graph = pdfobj::load(file, options);
    ASSERT_TRUE(graph.has_value()) << graph.error().message();
    EXPECT_EQ(page_content(*graph, 1), kPageTwo);
    // A string inside an object stream becomes clear when the stream is decrypted. Decrypting it a
    // second time would garble the title.
    EXPECT_EQ(info(*graph).as_dict().get("Title")->as_string().bytes, kTitle);

    // The same bytes with a wrong password must make the whole load fail, not yield a graph with
    // unreadable content.
    options.password = "nope";
    auto refused = pdfobj::load(file, options);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message().find("password"), std::string::npos);
  }
}

TEST(Security, RefusesHandlersItDoesNotRead) {
  // Builds a dictionary with each entry the handler needs, at sizes that suit revision 6. Each
  // case below then departs from it in one respect, so the error kind can be tied to that.
  auto dict = [](std::string_view filter, int v, int r) {
    Dictionary d;
    d.set("Filter", pdfobj::name(filter));
    d.set("V", Object(v));
    d.set("R", Object(r));
    d.set("O", pdfobj::literal(std::string(48, 'o')));
    d.set("U", pdfobj::literal(std::string(48, 'u')));
    d.set("OE", pdfobj::literal(std::string(32, 'e')));
    d.set("UE", pdfobj::literal(std::string(32, 'e')));
    d.set("P", Object(-4));
    return d;
  };
  EXPECT_EQ(SecurityHandler::open(dict("Adobe.PubSec", 4, 4), nullptr, "").error().kind,
            ErrorKind::Unsupported);
  EXPECT_EQ(SecurityHandler::open(dict("Standard", 3, 3), nullptr, "").error().kind, ErrorKind::Unsupported);
  EXPECT_EQ(SecurityHandler::open(dict("Standard", 2, 7), nullptr, "").error().kind, ErrorKind::Unsupported);
  // A missing required entry is malformed input, so the kind is Parse and not Unsupported.
  Dictionary no_p = dict("Standard", 2, 3);
  no_p.remove("P");
  EXPECT_EQ(SecurityHandler::open(no_p, nullptr, "").error().kind, ErrorKind::Parse);
  Dictionary short_u = dict("Standard", 5, 6);
  // Five bytes can't hold the hash and salts that revision 6 expects in U.
  short_u.set("U", pdfobj::literal("short"));
  EXPECT_EQ(SecurityHandler::open(short_u, nullptr, "").error().kind, ErrorKind::Parse);
  // Well-formed but matching no password.
  auto wrong = SecurityHandler::open(dict("Standard", 5, 6), nullptr, "secret");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().kind, ErrorKind::Password);
}

}  // namespace

namespace {

// Files whose crypt filters leave strings and streams unencrypted need no
// password, whatever O and U hold, as in PDFium; only streams naming a crypt
// filter of their own (embedded files) would stay as stored.
TEST(Security, UnencryptedStringsAndStreamsNeedNoPassword) {
  // 64 hex digits make 32 bytes, the right length for O and U in revision 4, so the entries are
  // well formed although no password is meant to match them.
  const std::string junk = "<" + std::string(64, 'a') + ">";
  // In the first case only EFF names the AES filter, and no stream in the file is an embedded
  // file. In the second the file defines its own filter called Identity; that name is reserved, so
  // the definition must be ignored.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"embedded files only",
       "/CF << /StdCF << /CFM /AESV2 /AuthEvent /EFOpen /Length 16 >> >> "
       "/StmF /Identity /StrF /Identity /EFF /StdCF"},
      {"an AES filter defined under the name Identity",
       "/CF << /Identity << /CFM /AESV2 /Length 16 >> >> /StmF /Identity /StrF /Identity"},
  };
  for (const auto& [name, filters] : cases) {
    // The object texts refer to 2 0 R, 3 0 R and 4 0 R by fixed number, which relies on the
    // builder numbering from 1 in the order of the calls. Adding an object earlier would break
    // these references and the lookups below.
    vt::PdfBuilder b;
    const int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Note (plain text) >>");
    b.add_stream("", kPageOne);
    const int encrypt = b.add("<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4 /O " + junk + " /U " + junk +
                              " " + filters + " >>");
    b.set_root(catalog);
    b.set_trailer_extra("/Encrypt " + std::to_string(encrypt) + " 0 R /ID [<0102> <0102>]");
    const std::string file = b.build();

    // No options and so no password are given; the load must still succeed.
    auto g = pdfobj::load(file);
    ASSERT_TRUE(g) << name << ": " << g.error().message();
    EXPECT_EQ(g->find({3, 0})->as_dict().get("Note")->as_string().bytes, "plain text") << name;
    EXPECT_EQ(g->find({4, 0})->as_stream().data.view(), kPageOne) << name;
    const auto& pdfium = vt::PdfiumReader::get();
    // Checks against PDFium that the file opens there too, but only where the library is
    // available; otherwise the comparison is skipped.
    if (pdfium.ok()) EXPECT_EQ(pdfium.open(file).page_count, 1) << name;
  }
}

}  // namespace
