#include <velmora_crypt/protection.hpp>

#include "cipher.hpp"
#include "seal.hpp"

#include <pdfobj/reader.hpp>
#include <pdfobj/security.hpp>
#include <pdfobj/writer.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace velmora_crypt {
namespace {

using pdfobj::Dictionary;
using pdfobj::Object;

// The AES-256 forms we can seal again unchanged: V 5, R 5 or 6, metadata
// encrypted, one AESV3 crypt filter for strings, streams and attachments.
bool reusable_aes256(const Dictionary& encrypt) {
  if (encrypt.get_int("V") != 5) return false;
  const auto r = encrypt.get_int("R");
  if (r != 5 && r != 6) return false;
  if (const Object* meta = encrypt.get("EncryptMetadata"); meta && meta->is_bool() && !meta->as_bool())
    return false;
  const std::string* stm_f = encrypt.get_name("StmF");
  const std::string* str_f = encrypt.get_name("StrF");
  if (!stm_f || !str_f || *stm_f != *str_f) return false;
  if (const Object* eff = encrypt.get("EFF"); eff && !eff->is_name(*stm_f)) return false;
  const Dictionary* cf = encrypt.get_dict("CF");
  const Dictionary* filter = cf ? cf->get_dict(*stm_f) : nullptr;
  const std::string* method = filter ? filter->get_name("CFM") : nullptr;
  return method && *method == "AESV3";
}

// P as the low 32 bits of whatever number the file holds; a real is
// saturated first, a missing or non-numeric P grants nothing.
std::uint32_t permission_bits(const Object* p) {
  if (!p) return 0;
  if (p->is_int()) return static_cast<std::uint32_t>(p->as_int());
  if (!p->is_real() || std::isnan(p->as_real())) return 0;
  const double v = std::clamp(static_cast<double>(p->as_real()),
                              static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                              static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  return v < 0 ? static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) : static_cast<std::uint32_t>(v);
}

// How the file is protected, learnt from the load that kept the objects as
// stored. None when that protection cannot be read.
std::optional<Protection> read_protection(const pdfobj::Graph& stored, std::string_view password) {
  const Object* encrypt_entry = stored.trailer().get("Encrypt");
  if (!encrypt_entry) return std::nullopt;
  // The reader's copy has every indirect part of the dictionary made direct.
  const Dictionary* encrypt =
      stored.encryption() ? &*stored.encryption() : stored.resolve(*encrypt_entry).if_dict();
  if (!encrypt) return std::nullopt;
  const auto p = encrypt->get_int("P");
  if (!p) return std::nullopt;

  const Object* id = stored.trailer().get("ID");
  std::optional<pdfobj::ObjectId> encrypt_ref;
  if (encrypt_entry->is_ref()) encrypt_ref = encrypt_entry->as_ref();
  auto handler = pdfobj::SecurityHandler::open(*encrypt, id, password, encrypt_ref, &stored);

  Protection protection;
  protection.password = std::string(password);
  protection.permissions = static_cast<std::uint32_t>(*p);
  protection.opened_as_owner = handler && handler->matched() == pdfobj::PasswordMatch::Owner;
  if (handler && reusable_aes256(*encrypt) && handler->file_key().size() == 32) {
    SameKey same;
    if (id) same.id = *id;
    same.encrypt = *encrypt;
    std::copy_n(handler->file_key().begin(), 32, same.file_key.begin());
    protection.same_key = std::move(same);
  }
  return protection;
}

// A document that was in fact decrypted is never left unprotected: when its
// protection cannot be read in full, it keeps the typed password and what
// can be learnt of its permissions, and every save encrypts it anew.
// `graph` resolves references inside the Encrypt dictionary: the load as
// stored when there is one.
Protection fallback_protection(const pdfobj::Graph& decrypted, const pdfobj::Graph& graph,
                               std::string_view password) {
  const Dictionary& encrypt = *decrypted.encryption();
  Protection protection;
  protection.password = std::string(password);
  const Object* p = encrypt.get("P");
  protection.permissions = permission_bits(p ? &graph.resolve(*p) : nullptr);
  auto handler =
      pdfobj::SecurityHandler::open(encrypt, decrypted.trailer().get("ID"), password, std::nullopt, &graph);
  protection.opened_as_owner = handler && handler->matched() == pdfobj::PasswordMatch::Owner;
  return protection;
}

// 24 random bytes as 48 lower-case hex digits: an owner password nobody knows.
Result<std::string> random_owner_password() {
  auto bytes = detail::random_bytes(24);
  if (!bytes) return std::unexpected(bytes.error());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(48);
  for (std::uint8_t b : *bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

}  // namespace

Result<Decrypted> decrypt_document_keeping_protection(std::span<const std::uint8_t> pdf,
                                                      std::string_view password) {
  pdfobj::LoadOptions options;
  options.password = std::string(password);
  auto opened = pdfobj::load(pdf, options);
  if (!opened) {
    if (opened.error().kind == pdfobj::ErrorKind::Password)
      return std::unexpected(CryptError(CryptError::WrongPassword));
    return std::unexpected(CryptError(CryptError::Read, opened.error().message()));
  }
  pdfobj::Graph& graph = *opened;
  // A file that is not encrypted stays byte for byte as it is, earlier revisions included.
  if (!graph.encryption()) return Decrypted{Bytes(pdf.begin(), pdf.end()), std::nullopt};

  std::optional<Protection> protection;
  if (graph.encryption() && graph.decrypted()) {
    pdfobj::LoadOptions as_stored;
    as_stored.decrypt = false;
    auto stored = pdfobj::load(pdf, as_stored);
    if (stored) {
      protection = read_protection(*stored, password);
      // The working copy carries no trace of the old encryption: neither the
      // trailer entry nor the dictionary object holding the password checks.
      if (auto ref = stored->trailer().get_ref("Encrypt")) {
        const Object* old = graph.find(*ref);
        if (old && old->is_dict()) graph.remove(*ref);
      }
    }
    if (!protection) protection = fallback_protection(graph, stored ? *stored : graph, password);
  }

  graph.trailer().remove("Encrypt");
  graph.set_encryption(std::nullopt, false);
  auto written = pdfobj::save_full(graph);
  if (!written) return std::unexpected(CryptError(CryptError::Write, written.error().message()));
  return Decrypted{std::move(*written), std::move(protection)};
}

Result<Bytes> reprotect_document(std::span<const std::uint8_t> pdf, const Protection& protection) {
  if (const auto& same = protection.same_key) {
    auto graph = detail::load_plain(pdf);
    if (!graph) return std::unexpected(graph.error());
    return detail::seal(std::move(*graph), same->file_key, same->encrypt, same->id);
  }
  std::string owner;
  if (protection.opened_as_owner) {
    owner = protection.password;
  } else {
    auto fresh = random_owner_password();
    if (!fresh) return std::unexpected(fresh.error());
    owner = std::move(*fresh);
  }
  // Only the eight permission bits carry over; the reserved bits are set anew.
  const std::uint32_t p = 0xFFFFF0C0u | (protection.permissions & 0xF3Cu);
  return encrypt_with_flags(pdf, protection.password, owner, p);
}

}  // namespace velmora_crypt
