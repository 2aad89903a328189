/*
 * Turns a plain PDF and two passwords into an encrypted one. encrypt_with_flags loads the object
 * graph, has derive make a random file key and the Encrypt dictionary, then hands all of it to
 * seal. The file key doesn't depend on the passwords: each password only yields an intermediate
 * key that wraps it, so either one can recover the same key. Every step returns a Result, and the
 * first error ends the run. encrypt_document is the stricter entry point, which builds the P word
 * from flags.
 */
#include <velmora_crypt/encrypt.hpp>

#include "cipher.hpp"
#include "seal.hpp"

#include <pdfobj/reader.hpp>
#include <pdfobj/security.hpp>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace velmora_crypt {
namespace {

using detail::Bytes;
using pdfobj::Dictionary;
using pdfobj::Object;

// Passwords enter the key computations as their UTF-8 bytes, cut to 127 (the
// cut may split a character; both sides of the check cut the same way).
std::span<const std::uint8_t> password_bytes(std::string_view password) {
  // The span points into the caller's password, which must outlive it. A 200-byte password is used
  // as its first 127 bytes, so passwords that differ only after that are equivalent.
  return {reinterpret_cast<const std::uint8_t*>(password.data()),
          std::min<std::size_t>(password.size(), 127)};
}

// `extra` is empty for the user password and the 48-byte U entry for the owner password.
Result<std::array<std::uint8_t, 32>> hash(std::string_view password, std::span<const std::uint8_t> salt,
                                          std::span<const std::uint8_t> extra) {
  auto h = pdfobj::hash_r6(password_bytes(password), salt, extra);
  if (!h) return std::unexpected(CryptError(CryptError::EncryptionFailed, h.error().message()));
  return *h;
}

Object hex_of(const Bytes& bytes) { return pdfobj::hex_string(std::string(bytes.begin(), bytes.end())); }

Bytes joined(std::span<const std::uint8_t> a, const Bytes& b, const Bytes& c) {
  Bytes out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  out.insert(out.end(), c.begin(), c.end());
  return out;
}

// The key material of one new encryption; the file key is wiped when done.
struct NewKeys {
  // derive fills this struct by reference rather than returning it: with the destructor declared
  // there is no implicit move, and a copy would put the key in a second buffer.
  Bytes file_key;
  Dictionary encrypt;

  ~NewKeys() { OPENSSL_cleanse(file_key.data(), file_key.size()); }
};

// One password's pair of entries: the 48-byte validation entry (hash,
// validation salt, key salt) of U or O, and the file key wrapped for UE or OE.
struct PasswordEntries {
  Bytes validation;
  Bytes wrapped_key;
};

// Hashes the password twice with different salts. The first hash is stored and lets a reader check
// the password; the second is the intermediate key and is never stored. Sharing one salt would
// make both hashes equal and publish the wrapping key in the file.
Result<PasswordEntries> password_entries(std::string_view password, std::span<const std::uint8_t> extra,
                                         const Bytes& file_key) {
  auto validation_salt = detail::random_bytes(8);
  if (!validation_salt) return std::unexpected(validation_salt.error());
  auto key_salt = detail::random_bytes(8);
  if (!key_salt) return std::unexpected(key_salt.error());
  auto check = hash(password, *validation_salt, extra);
  if (!check) return std::unexpected(check.error());
  auto intermediate = hash(password, *key_salt, extra);
  if (!intermediate) return std::unexpected(intermediate.error());
  auto wrapped = detail::wrap_key(*intermediate, file_key);
  if (!wrapped) return std::unexpected(wrapped.error());
  OPENSSL_cleanse(intermediate->data(), intermediate->size());
  // 32 bytes of hash and two 8-byte salts make the 48 bytes; a reader finds each part by its
  // offset, so the order is fixed.
  return PasswordEntries{joined(*check, *validation_salt, *key_salt), std::move(*wrapped)};
}

// The order matters: the file key must exist before it can be wrapped, and U must be complete
// before the owner hashes take it as input. `encrypt` is filled only after all the key material
// has been made, so a failure leaves it empty.
Result<void> derive(NewKeys& keys, std::string_view user, std::string_view owner, std::uint32_t p) {
  auto file_key = detail::random_bytes(detail::kFileKeySize);
  if (!file_key) return std::unexpected(file_key.error());
  keys.file_key = std::move(*file_key);
  auto user_entries = password_entries(user, {}, keys.file_key);
  if (!user_entries) return std::unexpected(user_entries.error());
  // The owner entries are bound to the user entry U.
  auto owner_entries = password_entries(owner, user_entries->validation, keys.file_key);
  if (!owner_entries) return std::unexpected(owner_entries.error());
  auto perms = detail::build_perms(keys.file_key, p);
  if (!perms) return std::unexpected(perms.error());

  Dictionary std_cf;
  std_cf.append_new("CFM", pdfobj::name("AESV3"));
  std_cf.append_new("AuthEvent", pdfobj::name("DocOpen"));
  // This length counts bytes, while the one in the outer dictionary counts bits: 32 * 8 = 256.
  std_cf.append_new("Length", Object(32));
  Dictionary cf;
  cf.append_new("StdCF", Object(std::move(std_cf)));

  Dictionary& e = keys.encrypt;
  e.append_new("Filter", pdfobj::name("Standard"));
  e.append_new("V", Object(5));
  e.append_new("R", Object(6));
  e.append_new("Length", Object(256));
  e.append_new("CF", Object(std::move(cf)));
  e.append_new("StmF", pdfobj::name("StdCF"));
  e.append_new("StrF", pdfobj::name("StdCF"));
  e.append_new("U", hex_of(user_entries->validation));
  e.append_new("UE", hex_of(user_entries->wrapped_key));
  e.append_new("O", hex_of(owner_entries->validation));
  e.append_new("OE", hex_of(owner_entries->wrapped_key));
  // Written as a signed number: 0xFFFFF0C4 becomes -3900. It must be the same `p` that went into
  // Perms, since a reader can compare the two.
  e.append_new("P", Object(static_cast<std::int32_t>(p)));
  e.append_new("Perms", hex_of(*perms));
  e.append_new("EncryptMetadata", Object(true));
  return {};
}

}  // namespace

std::uint32_t permission_word(const PermissionFlags& flags) {
  // The base has bits 6, 7 and 12 to 31 set and all eight permissions off. Print and copy together
  // give 0xFFFFF0D4, all flags 0xFFFFFFFC. reprotect_document repeats this base with the mask
  // 0xF3C, so a change here must be made there too.
  std::uint32_t p = 0xFFFFF0C0u;
  if (flags.print) p |= 0x4;
  if (flags.modify) p |= 0x8;
  if (flags.copy) p |= 0x10;
  if (flags.annotate) p |= 0x20;
  if (flags.fill_forms) p |= 0x100;
  if (flags.accessibility) p |= 0x200;
  if (flags.assemble) p |= 0x400;
  if (flags.print_full_quality) p |= 0x800;
  return p;
}

bool is_encrypted(std::span<const std::uint8_t> bytes) { return pdfobj::is_encrypted(bytes); }

Result<Bytes> encrypt_document(std::span<const std::uint8_t> pdf, std::string_view user_password,
                               std::string_view owner_password, const PermissionFlags& flags) {
  // Only this entry point refuses an empty user password. reprotect_document calls
  // encrypt_with_flags directly, so a file that opened with an empty password can still be saved
  // protected.
  if (user_password.empty()) return std::unexpected(CryptError(CryptError::EmptyPassword));
  return encrypt_with_flags(pdf, user_password, owner_password, permission_word(flags));
}

Result<Bytes> encrypt_with_flags(std::span<const std::uint8_t> pdf, std::string_view user_password,
                                 std::string_view owner_password, std::uint32_t permissions) {
  auto graph = detail::load_plain(pdf);
  if (!graph) return std::unexpected(graph.error());
  NewKeys keys;
  // With the fallback, the same password matches both the user and the owner entries.
  const std::string_view owner = owner_password.empty() ? user_password : owner_password;
  if (auto r = derive(keys, user_password, owner, permissions); !r) return std::unexpected(r.error());
  // `keys` lives until seal has returned, and its destructor then wipes the file key. No stored ID
  // is passed here, unlike when reprotect_document reuses the old encryption.
  return detail::seal(std::move(*graph), keys.file_key, std::move(keys.encrypt), std::nullopt);
}

}  // namespace velmora_crypt
