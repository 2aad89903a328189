#pragma once
// Password encryption of whole PDF files: the standard security handler,
// revision 6, AES-256.

#include <velmora_crypt/error.hpp>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velmora_crypt {

using Bytes = std::vector<std::uint8_t>;

/// What a user who opens the file with the user password may do.
struct PermissionFlags {
  bool print = false;
  bool modify = false;
  bool copy = false;
  bool annotate = false;  // add or modify annotations, fill form fields
  bool fill_forms = false;
  bool accessibility = false;
  bool assemble = false;  // insert, rotate, delete pages
  bool print_full_quality = false;

  static PermissionFlags all() { return {true, true, true, true, true, true, true, true}; }
};

/// The P word for `flags`: the reserved bits set as the handler requires.
std::uint32_t permission_word(const PermissionFlags& flags);

/// True when the file's trailer names an Encrypt dictionary (the file is
/// parsed without decrypting it; a mere mention of the name elsewhere does not count).
bool is_encrypted(std::span<const std::uint8_t> bytes);

/// Encrypts an unprotected PDF. An empty owner password means the user
/// password; an empty user password is refused.
Result<Bytes> encrypt_document(std::span<const std::uint8_t> pdf, std::string_view user_password,
                               std::string_view owner_password, const PermissionFlags& flags);

/// The same with the P word given directly; accepts an empty user password.
Result<Bytes> encrypt_with_flags(std::span<const std::uint8_t> pdf, std::string_view user_password,
                                 std::string_view owner_password, std::uint32_t permissions);

}  // namespace velmora_crypt
