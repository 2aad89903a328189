// Standard security handler: reading the Encrypt dictionary, checking the
// password and deriving the file key.
#include <pdfobj/security.hpp>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "security_crypto.hpp"

namespace pdfobj {
namespace {

using detail::ByteSpan;
using Bytes = std::vector<std::uint8_t>;

// Reads the Encrypt dictionary, tests a password against it and yields a SecurityHandler holding
// the file key and the methods for strings and streams. SecurityHandler::open gathers the entries
// into Params, then passes them to authenticate_r2_4 or authenticate_r5_6 by revision. The older
// path derives a key with MD5 and RC4 and checks that it reproduces U; the newer one compares
// salted hashes and then decrypts a stored file key. The helpers slice O, U, OE and UE without
// checking lengths, so open must check these before calling them.
constexpr std::uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                       0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                       0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

ByteSpan span_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// What the key computations read from the Encrypt dictionary and trailer.
struct Params {
  int revision = 0;
  // Stays within 5 to 16, so it never exceeds an MD5 digest. Only revisions 2 to 4 use it.
  std::size_t key_bytes = 5;
  std::string o, u, oe, ue;
  std::int32_t p = 0;
  bool encrypt_metadata = true;
  // Stays empty when the trailer has no ID array or its first element is not a string; the hashes
  // then simply take no bytes for it.
  std::string first_id;
};

// Shifting fixes the order as low byte first on any host: -4 becomes FC FF FF FF.
std::array<std::uint8_t, 4> le32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
          static_cast<std::uint8_t>(u >> 24)};
}

// The result is always 32 bytes: "abc" is followed by the first 29 bytes of kPadding, an empty
// password gives kPadding whole, and bytes past the 32nd are ignored.
std::array<std::uint8_t, 32> pad_password(ByteSpan password) {
  std::array<std::uint8_t, 32> out{};
  const std::size_t n = std::min<std::size_t>(password.size(), 32);
  std::copy_n(password.begin(), n, out.begin());
  std::copy_n(kPadding, 32 - n, out.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

// Algorithm 2: the file key from a (padded) user password.
Result<Bytes> file_key_r2_4(ByteSpan padded, const Params& p) {
  const auto p_bytes = le32(p.p);
  static constexpr std::uint8_t kNoMetadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // The four extra bytes enter the hash only when metadata is left unencrypted in revision 4.
  // Getting this condition wrong changes the key, and a correct password would then be refused.
  const bool skip_metadata = p.revision >= 4 && !p.encrypt_metadata;
  auto hash = detail::md5({padded, span_of(p.o).first(32), p_bytes, span_of(p.first_id),
                           skip_metadata ? ByteSpan(kNoMetadata) : ByteSpan()});
  if (!hash) return std::unexpected(hash.error());
  if (p.revision >= 3) {
    for (int i = 0; i < 50; ++i) {
      // Each round hashes only the part of the digest that will serve as key, so a 5-byte key
      // feeds 5 bytes. The view into the old digest is read before the assignment replaces it.
      hash = detail::md5({ByteSpan(*hash).first(p.key_bytes)});
      if (!hash) return std::unexpected(hash.error());
    }
  }
  return Bytes(hash->begin(), hash->begin() + static_cast<std::ptrdiff_t>(p.key_bytes));
}

// Works on a copy because every RC4 pass derives its key from the same unchanged base key.
std::vector<std::uint8_t> xor_key(ByteSpan key, std::uint8_t x) {
  std::vector<std::uint8_t> k(key.begin(), key.end());
  for (auto& b : k) b ^= x;
  return k;
}

// Algorithms 4 and 5: whether `key` reproduces U.
Result<bool> user_key_matches(ByteSpan key, const Params& p) {
  if (p.revision == 2) {
    // In revision 2, U is kPadding encrypted with the file key, so all 32 bytes can be compared.
    const auto u = detail::rc4(key, kPadding);
    return std::equal(u.begin(), u.end(), p.u.begin(), p.u.begin() + 32,
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  }
  auto hash = detail::md5({kPadding, span_of(p.first_id)});
  if (!hash) return std::unexpected(hash.error());
  auto x = detail::rc4(key, *hash);
  // From revision 3 on, the digest is encrypted with the key itself and then 19 more times with
  // the key XORed by 1 to 19.
  for (std::uint8_t i = 1; i <= 19; ++i) x = detail::rc4(xor_key(key, i), x);
  // Only the first 16 bytes of U carry the computed value; the rest is ignored.
  return std::memcmp(x.data(), p.u.data(), 16) == 0;
}

// Algorithm 7: the padded user password that the owner password unlocks.
// ISO 32000 feeds the whole digest to each of the 50 rounds; some writers
// feed only the key's length. Both are tried for keys shorter than 16 bytes.
Result<std::vector<Bytes>> user_passwords_from_owner(ByteSpan owner_password, const Params& p) {
  std::vector<Bytes> candidates;
  for (const bool truncate : {false, true}) {
    // The second variant is skipped where it would repeat the first: revision 2 has no rounds, and
    // a 16-byte key already takes the whole digest. The caller therefore gets one candidate or
    // two.
    if (truncate && (p.revision < 3 || p.key_bytes >= 16)) break;
    auto hash = detail::md5({pad_password(owner_password)});
    if (!hash) return std::unexpected(hash.error());
    if (p.revision >= 3) {
      for (int i = 0; i < 50; ++i) {
        hash = detail::md5({truncate ? ByteSpan(*hash).first(p.key_bytes) : ByteSpan(*hash)});
        if (!hash) return std::unexpected(hash.error());
      }
    }
    const ByteSpan key = ByteSpan(*hash).first(p.key_bytes);
    Bytes x(p.o.begin(), p.o.begin() + 32);
    if (p.revision == 2) {
      x = detail::rc4(key, x);
    } else {
      // Undoes the 20 encryption passes in reverse; the last one, with i at 0, uses the key
      // unchanged.
      for (int i = 19; i >= 0; --i) x = detail::rc4(xor_key(key, static_cast<std::uint8_t>(i)), x);
    }
    // Nothing here tells whether the password was right: a wrong one also yields 32 bytes, and
    // only the comparison with U in authenticate_r2_4 rejects them.
    candidates.push_back(std::move(x));
  }
  return candidates;
}

// Tries one password's bytes for revisions 2 to 4; the file key when it fits.
Result<std::optional<std::pair<Bytes, PasswordMatch>>> authenticate_r2_4(ByteSpan password, const Params& p) {
  // The owner reading comes first, so a password that fits both ways is reported as Owner. Its
  // candidates are already padded to 32 bytes and go straight into the key derivation, unlike the
  // user password below.
  auto owner = user_passwords_from_owner(password, p);
  if (!owner) return std::unexpected(owner.error());
  for (const Bytes& padded : *owner) {
    auto key = file_key_r2_4(padded, p);
    if (!key) return std::unexpected(key.error());
    auto ok = user_key_matches(*key, p);
    if (!ok) return std::unexpected(ok.error());
    if (*ok) return std::make_pair(std::move(*key), PasswordMatch::Owner);
  }
  auto key = file_key_r2_4(pad_password(password), p);
  if (!key) return std::unexpected(key.error());
  auto ok = user_key_matches(*key, p);
  if (!ok) return std::unexpected(ok.error());
  if (*ok) return std::make_pair(std::move(*key), PasswordMatch::User);
  // An empty optional means the password does not fit; an error means a digest failed. Callers
  // must keep the two apart, since only the first justifies trying another form of the password.
  return std::nullopt;
}

// Revision 5 used a single SHA-256 where revision 6 uses algorithm 2.B.
Result<std::array<std::uint8_t, 32>> hash_r5_r6(int revision, ByteSpan password, ByteSpan salt,
                                                ByteSpan extra) {
  if (revision == 6) return hash_r6(password, salt, extra);
  auto h = detail::sha2(256, {password.first(std::min<std::size_t>(password.size(), 127)), salt, extra});
  if (!h) return std::unexpected(h.error());
  std::array<std::uint8_t, 32> out{};
  std::copy_n(h->begin(), 32, out.begin());
  return out;
}

Result<std::optional<std::pair<Bytes, PasswordMatch>>> authenticate_r5_6(ByteSpan password, const Params& p) {
  password = password.first(std::min<std::size_t>(password.size(), 127));
  // Both strings hold a 32-byte hash, then 8 bytes of salt for checking the password at offset 32
  // and 8 bytes of salt for unwrapping the key at offset 40, 48 bytes in all.
  const ByteSpan o = span_of(p.o), u = span_of(p.u);
  static constexpr std::uint8_t kZeroIv[16] = {};
  auto unwrap = [&](ByteSpan wrapped, ByteSpan key_salt, ByteSpan extra) -> Result<Bytes> {
    auto intermediate = hash_r5_r6(p.revision, password, key_salt, extra);
    if (!intermediate) return std::unexpected(intermediate.error());
    // The 32-byte hash acts as an AES-256 key for the stored file key. Padding removal must stay
    // off because the plaintext is raw key material: a key that happens to end in 1 would lose a
    // byte.
    return detail::aes_cbc_decrypt(*intermediate, kZeroIv, wrapped.first(32), false);
  };

  // The owner hashes also cover the first 48 bytes of U, both when checking and when unwrapping,
  // while the user hashes take no extra bytes. Mixing these up makes the comparison fail or yields
  // a wrong key.
  auto owner_hash = hash_r5_r6(p.revision, password, o.subspan(32, 8), u.first(48));
  if (!owner_hash) return std::unexpected(owner_hash.error());
  if (std::equal(owner_hash->begin(), owner_hash->end(), o.begin())) {
    auto key = unwrap(span_of(p.oe), o.subspan(40, 8), u.first(48));
    if (!key) return std::unexpected(key.error());
    return std::make_pair(std::move(*key), PasswordMatch::Owner);
  }
  auto user_hash = hash_r5_r6(p.revision, password, u.subspan(32, 8), {});
  if (!user_hash) return std::unexpected(user_hash.error());
  if (std::equal(user_hash->begin(), user_hash->end(), u.begin())) {
    auto key = unwrap(span_of(p.ue), u.subspan(40, 8), {});
    if (!key) return std::unexpected(key.error());
    return std::make_pair(std::move(*key), PasswordMatch::User);
  }
  return std::nullopt;
}

// Revisions 2 to 4 take the password in PDFDocEncoding. A UTF-8 password
// whose characters all fit in one byte is also tried in that form (the
// Latin-1 range agrees with PDFDocEncoding for letters people type).
std::optional<std::string> latin1_of(std::string_view utf8) {
  std::string out;
  bool changed = false;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<std::uint8_t>(utf8[i + 1]) & 0xC0) == 0x80) {
      // The low two bits of the lead byte become the top two bits of the result: C3 A9 gives 0xC0
      // | 0x29 = 0xE9.
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<std::uint8_t>(utf8[i + 1]) & 0x3F)));
      ++i;
      changed = true;
    } else {
      // One character above U+00FF, or one malformed sequence, gives up the whole conversion,
      // since a partly converted password could not match.
      return std::nullopt;
    }
  }
  // Pure ASCII reads the same in both encodings, so it yields nothing and spares a second,
  // identical attempt.
  return changed ? std::optional<std::string>(out) : std::nullopt;
}

// Without a graph the object is used as it stands, so an indirect reference then counts as an
// entry of the wrong kind.
const Object& follow(const Object& o, const Graph* graph) { return graph ? graph->resolve(o) : o; }

const Object* entry(const Dictionary& d, std::string_view key, const Graph* graph) {
  const Object* o = d.get(key);
  return o ? &follow(*o, graph) : nullptr;
}

std::optional<std::int64_t> int_entry(const Dictionary& d, std::string_view key, const Graph* graph) {
  const Object* o = entry(d, key, graph);
  if (o && o->is_int()) return o->as_int();
  return std::nullopt;
}

// Absent and wrongly typed entries both come back empty, which the length checks in open reject
// for O, U, OE and UE.
std::string string_entry(const Dictionary& d, std::string_view key, const Graph* graph) {
  const Object* o = entry(d, key, graph);
  return o && o->is_string() ? o->as_string().bytes : std::string();
}

std::unexpected<Error> unsupported(std::string text) { return fail(ErrorKind::Unsupported, std::move(text)); }

}  // namespace

// Starts from a SHA-256 digest and strengthens it in rounds: repeat the inputs 64 times, encrypt
// them with AES-128, and hash the result with a SHA-2 variant picked by the ciphertext. The
// password is cut to 127 bytes; extra is the start of U for owner hashes and empty for user
// hashes.
Result<std::array<std::uint8_t, 32>> hash_r6(std::span<const std::uint8_t> password,
                                             std::span<const std::uint8_t> salt,
                                             std::span<const std::uint8_t> extra) {
  password = password.first(std::min<std::size_t>(password.size(), 127));
  auto k = detail::sha2(256, {password, salt, extra});
  if (!k) return std::unexpected(k.error());
  Bytes k1;
  for (int round = 0;; ++round) {
    k1.clear();
    for (int rep = 0; rep < 64; ++rep) {
      k1.insert(k1.end(), password.begin(), password.end());
      k1.insert(k1.end(), k->begin(), k->end());
      k1.insert(k1.end(), extra.begin(), extra.end());
    }
    // The 64 repetitions make the length a multiple of 16 whatever the inputs, so no padding is
    // needed: 8 password bytes, a 32-byte digest and 48 extra bytes give 5632 bytes, or 352
    // blocks. The digest has at least 32 bytes in every round, enough for both key and IV.
    auto e = detail::aes_cbc_encrypt_no_padding(ByteSpan(*k).first(16), ByteSpan(*k).subspan(16, 16), k1);
    if (!e) return std::unexpected(e.error());
    unsigned sum = 0;
    // The rule asks for the first 16 bytes as a big-endian number modulo 3. Since 256 leaves
    // remainder 1, the plain byte sum has the same remainder: a sum of 100 gives 1 and selects
    // SHA-384.
    for (int i = 0; i < 16; ++i) sum += (*e)[static_cast<std::size_t>(i)];
    k = detail::sha2(sum % 3 == 0 ? 256 : sum % 3 == 1 ? 384 : 512, {*e});
    if (!k) return std::unexpected(k.error());
    // At least 64 rounds run. Round 63 stops if the last ciphertext byte is at most 32, and the
    // limit then rises by one per round, so the loop ends by round 286 at the latest, when even
    // 255 passes.
    if (round >= 63 && static_cast<int>(e->back()) <= round - 31) break;
  }
  std::array<std::uint8_t, 32> out{};
  // The last digest may have 48 or 64 bytes; only its first 32 count.
  std::copy_n(k->begin(), 32, out.begin());
  return out;
}

Result<SecurityHandler> SecurityHandler::open(const Dictionary& encrypt, const Object* trailer_id,
                                              std::string_view password, std::optional<ObjectId> encrypt_ref,
                                              const Graph* graph) {
  const Object* filter = entry(encrypt, "Filter", graph);
  if (!filter || !filter->is_name("Standard")) {
    return unsupported(fmt::format("unsupported security handler {}",
                                   filter && filter->is_name() ? "/" + filter->as_name() : "(none)"));
  }
  SecurityHandler h;
  h.encrypt_ = encrypt;
  h.encrypt_ref_ = encrypt_ref;
  if (trailer_id) h.trailer_id_ = *trailer_id;
  // Clamping before the narrowing cast keeps huge values from wrapping into supported ones:
  // 4294967297 would become 1, but is held at 99 and refused below.
  h.version_ = static_cast<int>(std::clamp<std::int64_t>(int_entry(encrypt, "V", graph).value_or(0), -1, 99));
  h.revision_ =
      static_cast<int>(std::clamp<std::int64_t>(int_entry(encrypt, "R", graph).value_or(0), -1, 99));
  if (h.version_ != 1 && h.version_ != 2 && h.version_ != 4 && h.version_ != 5) {
    return unsupported(fmt::format("unsupported encryption version {}", h.version_));
  }
  if (h.revision_ < 2 || h.revision_ > 6)
    return unsupported(fmt::format("unsupported encryption revision {}", h.revision_));

  Params p;
  p.revision = h.revision_;
  p.o = string_entry(encrypt, "O", graph);
  p.u = string_entry(encrypt, "U", graph);
  const auto permissions = int_entry(encrypt, "P", graph);
  if (!permissions) return fail(ErrorKind::Parse, "the Encrypt dictionary has no permissions (P)");
  // P is a 32-bit field; writers store it signed or unsigned.
  p.p = static_cast<std::int32_t>(static_cast<std::uint32_t>(*permissions & 0xFFFFFFFF));
  h.permissions_ = p.p;
  if (const Object* em = entry(encrypt, "EncryptMetadata", graph); em && em->is_bool()) {
    h.encrypt_metadata_ = em->as_bool();
  }
  p.encrypt_metadata = h.encrypt_metadata_;
  if (trailer_id) {
    const Object& ids = follow(*trailer_id, graph);
    if (const Array* a = ids.if_array(); a && !a->empty()) {
      const Object& first = follow((*a)[0], graph);
      if (first.is_string()) p.first_id = first.as_string().bytes;
    }
  }

  // Which method protects strings and streams.
  bool uses_aes128 = false;
  if (h.version_ <= 2) {
    // These versions have no crypt filters, so CF, StmF and StrF are not consulted.
    h.string_method_ = h.stream_method_ = Method::Rc4;
  } else {
    if (const Object* cf = entry(encrypt, "CF", graph); cf && cf->is_dict()) {
      for (const auto& [name, value] : cf->as_dict()) {
        const Object& filter_dict = follow(value, graph);
        const Object* cfm = filter_dict.is_dict() ? entry(filter_dict.as_dict(), "CFM", graph) : nullptr;
        Method m = Method::None;
        if (!cfm || cfm->is_name("None")) {
          m = Method::None;
        } else if (cfm->is_name("V2")) {
          m = Method::Rc4;
        } else if (cfm->is_name("AESV2")) {
          m = Method::Aes128;
          // Set by any AESV2 filter in CF, even one that neither StmF nor StrF names, and fixes
          // the key length at 128 bits below.
          uses_aes128 = true;
        } else if (cfm->is_name("AESV3")) {
          m = Method::Aes256;
        } else {
          return unsupported(fmt::format("unsupported crypt filter method {}",
                                         cfm->is_name() ? "/" + cfm->as_name() : "(not a name)"));
        }
        // The list must be filled before pick runs, because method_for looks names up in it.
        h.crypt_filters_.emplace_back(name, m);
      }
    }
    auto pick = [&](std::string_view key) -> Result<Method> {
      const Object* n = entry(encrypt, key, graph);
      // A missing StrF or StmF counts as Identity, leaving that kind of data unencrypted.
      if (!n || n->is_name("Identity")) return Method::None;
      if (!n->is_name()) return unsupported(fmt::format("the Encrypt dictionary's {} is not a name", key));
      auto m = h.method_for(n->as_name());
      if (!m) return unsupported(fmt::format("unknown crypt filter /{}", n->as_name()));
      return *m;
    };
    auto s = pick("StrF");
    if (!s) return std::unexpected(s.error());
    auto t = pick("StmF");
    if (!t) return std::unexpected(t.error());
    h.string_method_ = *s;
    h.stream_method_ = *t;
  }

  std::optional<std::pair<Bytes, PasswordMatch>> opened;
  if (h.revision_ <= 4) {
    if (p.o.size() < 32 || p.u.size() < 32)
      return fail(ErrorKind::Parse, "the Encrypt dictionary's O or U is too short");
    std::int64_t bits = int_entry(encrypt, "Length", graph).value_or(40);
    if (h.version_ == 1) bits = 40;
    // AESV2 needs a 16-byte key, so this overrides whatever Length says, including its default of
    // 40.
    if (uses_aes128) bits = 128;
    // A few writers give the length in bytes.
    if (bits >= 5 && bits <= 16) bits *= 8;
    if (bits < 40 || bits > 128 || bits % 8 != 0)
      return unsupported(fmt::format("unsupported key length {}", bits));
    // Revision 2 uses a 5-byte key whatever Length says, though an unsupported Length has already
    // been refused above.
    p.key_bytes = h.revision_ == 2 ? 5 : static_cast<std::size_t>(bits / 8);
    auto tried = authenticate_r2_4(span_of(password), p);
    if (!tried) return std::unexpected(tried.error());
    opened = std::move(*tried);
    if (!opened) {
      // The password is tried as given first; the single-byte form follows only if that failed and
      // the conversion changed something.
      if (auto latin1 = latin1_of(password)) {
        tried = authenticate_r2_4(span_of(*latin1), p);
        if (!tried) return std::unexpected(tried.error());
        opened = std::move(*tried);
      }
    }
  } else {
    p.oe = string_entry(encrypt, "OE", graph);
    p.ue = string_entry(encrypt, "UE", graph);
    // These minimums match the slices authenticate_r5_6 takes: 48 bytes of O and U, 32 of OE and
    // UE. Longer strings are accepted and their tails ignored.
    if (p.o.size() < 48 || p.u.size() < 48 || p.oe.size() < 32 || p.ue.size() < 32) {
      return fail(ErrorKind::Parse, "the Encrypt dictionary's O, U, OE or UE is too short");
    }
    auto tried = authenticate_r5_6(span_of(password), p);
    if (!tried) return std::unexpected(tried.error());
    opened = std::move(*tried);
  }
  if (!opened) {
    // Strings and streams that the crypt filters named leave unencrypted
    // (Identity, or a filter whose method is None) need no password to be
    // read, as in other readers; only streams naming their own crypt filter,
    // such as embedded files, stay as stored.
    const bool named =
        entry(encrypt, "CF", graph) && entry(encrypt, "StmF", graph) && entry(encrypt, "StrF", graph);
    // All three entries must be present, because absent ones also leave both methods at None. The
    // handler is returned with an empty file key, which decrypt_bytes takes as a sign to leave
    // data as stored.
    if (named && h.string_method_ == Method::None && h.stream_method_ == Method::None) return h;
    return fail(ErrorKind::Password, password.empty() ? "a password is required to open this document"
                                                      : "the password is incorrect");
  }
  // Set only after a password has matched, so a non-empty key means the document was unlocked.
  h.file_key_ = std::move(opened->first);
  h.matched_ = opened->second;
  return h;
}

}  // namespace pdfobj
