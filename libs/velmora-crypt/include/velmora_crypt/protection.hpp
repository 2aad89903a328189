#pragma once
// Opening a protected PDF with its password, and protecting every later save
// of it the way it was protected.

#include <velmora_crypt/encrypt.hpp>
#include <velmora_crypt/error.hpp>

#include <pdfobj/object.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora_crypt {

/// The opened file's own AES-256 encryption, reused unchanged on save.
struct SameKey {
  std::optional<pdfobj::Object> id;  // the trailer's ID, when it had one
  pdfobj::Dictionary encrypt;        // the Encrypt dictionary as stored
  std::array<std::uint8_t, 32> file_key{};
};

/// How an opened document was protected; kept with the open document.
/// Holds the typed password: keep it in memory only, never log or show it.
struct Protection {
  std::optional<SameKey> same_key;
  std::string password;
  std::uint32_t permissions = 0;  // the opened file's P, low 32 bits
  bool opened_as_owner = false;
};

struct Decrypted {
  Bytes bytes;                           // the whole document, unencrypted
  std::optional<Protection> protection;  // none when the file was not in fact encrypted
};

/// Opens `pdf` with `password` (user or owner) and writes it whole without
/// encryption; the Protection records how to encrypt it again.
Result<Decrypted> decrypt_document_keeping_protection(std::span<const std::uint8_t> pdf,
                                                      std::string_view password);

/// Encrypts saved, unencrypted bytes again: with the very same key when the
/// opened file's encryption can be reused, otherwise anew (revision 6, AES-256).
Result<Bytes> reprotect_document(std::span<const std::uint8_t> pdf, const Protection& protection);

}  // namespace velmora_crypt
