#pragma once
// Minisign signatures: the public-key and signature files as the minisign tool
// writes them, and their check with Ed25519 (BLAKE2b-512 first for pre-hashed
// signatures). Nothing signed is trusted before verify_minisign succeeds.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace velmora_shell {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  /// "ED": the signature covers the BLAKE2b-512 digest of the data; "Ed": the data itself.
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  /// The text after "trusted comment: ", covered by `global_signature`.
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

/// Reads a public-key file (an "untrusted comment:" line, then the key line) or
/// the key line alone.
std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view text);

/// Reads a signature file: the untrusted comment, the signature line, the
/// trusted comment and the global signature line.
std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view text);

/// Checks that `signature` was made by `key` over `data`: the key ids match,
/// the signature verifies, and so does the global signature over the
/// signature and its trusted comment.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data);

/// A key id as minisign prints it: sixteen upper-case hex digits, last byte first.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace velmora_shell
