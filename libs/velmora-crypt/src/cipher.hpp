#pragma once
// The AES steps of the revision-6 security handler, on OpenSSL's libcrypto.

#include <velmora_crypt/error.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct evp_cipher_ctx_st;

namespace velmora_crypt::detail {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kFileKeySize = 32;

/// `n` bytes from the system's random source.
Result<Bytes> random_bytes(std::size_t n);

/// The file key encrypted under a 32-byte intermediate key (AES-256-CBC, zero IV, no padding): UE and OE.
Result<Bytes> wrap_key(std::span<const std::uint8_t> intermediate_key,
                       std::span<const std::uint8_t> file_key);

/// The 16-byte Perms entry for permission word `p` (EncryptMetadata true).
Result<Bytes> build_perms(std::span<const std::uint8_t> file_key, std::uint32_t p);

/// Encrypts strings and stream data under one file key: a fresh IV each time,
/// PKCS#7 padding, AES-256-CBC, the IV written before the cipher text. One
/// cipher context serves a whole document.
class DataEncryptor {
 public:
  explicit DataEncryptor(std::span<const std::uint8_t> file_key);
  ~DataEncryptor();
  DataEncryptor(const DataEncryptor&) = delete;
  DataEncryptor& operator=(const DataEncryptor&) = delete;

  Result<Bytes> encrypt(std::span<const std::uint8_t> data);

 private:
  Bytes key_;
  evp_cipher_ctx_st* ctx_ = nullptr;
};

}  // namespace velmora_crypt::detail
