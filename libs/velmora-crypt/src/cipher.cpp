/*
 * Wraps libcrypto for random bytes, the wrapped file key, the Perms block and the encryption of
 * document data. The key wrap and the Perms block go through aes256_raw, which adds no padding,
 * while DataEncryptor pads its input and puts a fresh IV in front. random_bytes supplies both the
 * Perms filler and those IVs, so its Randomness error can come out of either path; cipher failures
 * are reported as EncryptionFailed. Failure paths empty libcrypto's error queue, so a stale entry
 * can't turn up in a later message.
 */
#include "cipher.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <limits>
#include <string>

namespace velmora_crypt::detail {
namespace {

// Reports the oldest queued error and drops the rest. A zero code means the queue was empty, hence
// the fixed text.
std::string openssl_error_text() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "the random source gave no bytes";
  std::array<char, 256> buf{};
  ERR_error_string_n(code, buf.data(), buf.size());
  return buf.data();
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// One-shot AES-256 encryption without padding: CBC with `iv`, or ECB for the single Perms block.
bool aes256_raw(const EVP_CIPHER* cipher, std::span<const std::uint8_t> key, const std::uint8_t* iv,
                std::span<const std::uint8_t> in, Bytes& out) {
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  // Without padding the input must fill whole blocks: 32 bytes pass, 20 are refused. The key
  // length isn't checked here, so callers must do it first, as EVP reads 32 bytes from the pointer
  // regardless.
  if (!ctx || in.size() % 16 != 0 || in.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return false;
  out.assign(in.size(), 0);
  int len = 0;
  int tail = 0;
  const bool ok =
      EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &tail) == 1 &&
      static_cast<std::size_t>(len + tail) == in.size();
  ERR_clear_error();
  return ok;
}

}  // namespace

Result<Bytes> random_bytes(std::size_t n) {
  Bytes out(n);
  // The source is asked in small requests, as a system generator prefers.
  constexpr std::size_t kMaxRequest = 256;
  // For n = 600 the requests are 256, 256 and 88 bytes; n = 0 makes no request and returns an
  // empty vector.
  for (std::size_t at = 0; at < n; at += kMaxRequest) {
    const std::size_t chunk = std::min(kMaxRequest, n - at);
    if (RAND_bytes(out.data() + at, static_cast<int>(chunk)) != 1)
      return std::unexpected(CryptError(CryptError::Randomness, openssl_error_text()));
  }
  return out;
}

Result<Bytes> wrap_key(std::span<const std::uint8_t> intermediate_key,
                       std::span<const std::uint8_t> file_key) {
  if (intermediate_key.size() != 32)
    return std::unexpected(CryptError(CryptError::EncryptionFailed, "intermediate key must be 32 bytes"));
  // The IV isn't stored with UE or OE, so it has to be a fixed one. A 32-byte file key gives
  // exactly 32 bytes of output.
  const std::array<std::uint8_t, 16> zero_iv{};
  Bytes out;
  if (!aes256_raw(EVP_aes_256_cbc(), intermediate_key, zero_iv.data(), file_key, out))
    return std::unexpected(CryptError(CryptError::EncryptionFailed, "key wrapping failed"));
  return out;
}

Result<Bytes> build_perms(std::span<const std::uint8_t> file_key, std::uint32_t p) {
  auto filler = random_bytes(4);
  if (!filler) return std::unexpected(filler.error());
  // P goes in low byte first, so 0xFFFFF0C4 starts the block as C4 F0 FF FF.
  Bytes block = {
      static_cast<std::uint8_t>(p),
      static_cast<std::uint8_t>(p >> 8),
      static_cast<std::uint8_t>(p >> 16),
      static_cast<std::uint8_t>(p >> 24),
      0xFF,
      0xFF,
      0xFF,
      0xFF,
      'T',  // metadata is always encrypted
      'a',
      'd',
      'b',
      (*filler)[0],
      (*filler)[1],
      (*filler)[2],
      (*filler)[3],
  };
  Bytes out;
  const bool ok =
      file_key.size() == kFileKeySize && aes256_raw(EVP_aes_256_ecb(), file_key, nullptr, block, out);
  OPENSSL_cleanse(block.data(), block.size());
  if (!ok)
    return std::unexpected(CryptError(CryptError::EncryptionFailed, "permissions block encryption failed"));
  return out;
}

// Takes its own copy of the key. A wrong key size or a failed context allocation shows up only
// when encrypt is called.
DataEncryptor::DataEncryptor(std::span<const std::uint8_t> file_key)
    : key_(file_key.begin(), file_key.end()), ctx_(EVP_CIPHER_CTX_new()) {}

DataEncryptor::~DataEncryptor() {
  EVP_CIPHER_CTX_free(ctx_);
  OPENSSL_cleanse(key_.data(), key_.size());
}

Result<Bytes> DataEncryptor::encrypt(std::span<const std::uint8_t> data) {
  const auto failed = [] {
    ERR_clear_error();
    return std::unexpected(CryptError(CryptError::EncryptionFailed, "data encryption failed"));
  };
  // IV + data + 1..16 padding bytes must fit the cipher's int lengths.
  if (!ctx_ || key_.size() != kFileKeySize ||
      data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) - 32)
    return failed();
  auto iv = random_bytes(16);
  if (!iv) return std::unexpected(iv.error());

  // Padding always adds at least one byte, so whole blocks grow too: 0 bytes give 32 in all, 15
  // give 32, and 16 give 48, IV included.
  Bytes out(16 + 16 * (data.size() / 16 + 1));
  std::copy(iv->begin(), iv->end(), out.begin());
  int len = 0;
  int tail = 0;
  // Initialising again on each call restarts the shared context with the new IV, so nothing
  // carries over from the previous string or stream.
  if (EVP_EncryptInit_ex(ctx_, EVP_aes_256_cbc(), nullptr, key_.data(), iv->data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx_, 1) != 1 ||
      EVP_EncryptUpdate(ctx_, out.data() + 16, &len, data.data(), static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx_, out.data() + 16 + len, &tail) != 1 ||
      static_cast<std::size_t>(16 + len + tail) != out.size())
    return failed();
  return out;
}

}  // namespace velmora_crypt::detail
