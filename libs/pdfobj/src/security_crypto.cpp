// OpenSSL digests and AES behind small value-returning functions.
#include <algorithm>
#include <cstdint>
#include <memory>

#include <openssl/evp.h>

#include "security_crypto.hpp"

namespace pdfobj::detail {
namespace {

// Runs message digests and AES-CBC through OpenSSL's EVP interface and hands back plain values,
// with every OpenSSL failure turned into an Unsupported error. md5 and sha2 only choose an
// algorithm and share digest; both AES entry points share the three-span aes_cbc and differ in its
// direction flag. Each call creates its own context, owned by a unique_ptr with one of these
// deleters, so early error returns free it and no state passes between calls.
struct DigestCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::unexpected<Error> crypto_error(const char* what) {
  return fail(ErrorKind::Unsupported, std::string("cryptographic operation failed: ") + what);
}

// Feeding the parts one after another gives the hash of their concatenation, so callers need no
// joined buffer. A null md, which sha2 passes for a bit count it does not know, ends as the
// "digest init" error.
Result<std::vector<std::uint8_t>> digest(const EVP_MD* md, std::initializer_list<ByteSpan> parts) {
  std::unique_ptr<EVP_MD_CTX, DigestCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || !md || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return crypto_error("digest init");
  for (const ByteSpan part : parts) {
    if (!part.empty() && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) {
      return crypto_error("digest update");
    }
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &size) != 1) return crypto_error("digest final");
  out.resize(size);
  return out;
}

// Any other key size, 24 bytes included, gives null, which the overload below reports as bad
// parameters.
const EVP_CIPHER* aes_cbc(std::size_t key_size) {
  if (key_size == 16) return EVP_aes_128_cbc();
  if (key_size == 32) return EVP_aes_256_cbc();
  return nullptr;
}

Result<std::vector<std::uint8_t>> aes_cbc(bool encrypt, ByteSpan key, ByteSpan iv, ByteSpan data) {
  const EVP_CIPHER* cipher = aes_cbc(key.size());
  if (!cipher || iv.size() != 16 || data.size() % 16 != 0) return crypto_error("bad AES parameters");
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
    return crypto_error("AES init");
  }
  // With padding off, output is as long as input and input must be whole blocks, hence the check
  // above. It also leaves padding bytes in decrypted data for aes_cbc_decrypt to judge, where
  // OpenSSL would fail on malformed ones.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // OpenSSL takes int lengths; PDF strings and streams far above 2 GiB are not
  // something we decrypt in one piece.
  if (data.size() > static_cast<std::size_t>(INT32_MAX - 32)) return crypto_error("data too large");
  std::vector<std::uint8_t> out(data.size() + 16);
  int written = 0;
  int final_written = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + written, &final_written) != 1) {
    return crypto_error("AES");
  }
  out.resize(static_cast<std::size_t>(written + final_written));
  return out;
}

}  // namespace

Result<std::array<std::uint8_t, 16>> md5(std::initializer_list<ByteSpan> parts) {
  auto d = digest(EVP_md5(), parts);
  if (!d) return std::unexpected(d.error());
  std::array<std::uint8_t, 16> out{};
  std::copy_n(d->begin(), 16, out.begin());
  return out;
}

Result<std::vector<std::uint8_t>> sha2(int bits, std::initializer_list<ByteSpan> parts) {
  const EVP_MD* md = bits == 256   ? EVP_sha256()
                     : bits == 384 ? EVP_sha384()
                     : bits == 512 ? EVP_sha512()
                                   : nullptr;
  return digest(md, parts);
}

Result<std::vector<std::uint8_t>> aes_cbc_decrypt(ByteSpan key, ByteSpan iv, ByteSpan data, bool pkcs7) {
  auto out = aes_cbc(false, key, iv, data);
  if (!out || !pkcs7 || out->empty()) return out;
  // The last byte gives the padding length and all bytes it covers must repeat it: a final 4 needs
  // the last four bytes to be 4, and 32 bytes become 28. A final 0 or 17 is not padding, so
  // nothing is cut.
  const std::uint8_t pad = out->back();
  bool valid = pad >= 1 && pad <= 16 && pad <= out->size();
  for (std::size_t k = 0; valid && k < pad; ++k) valid = (*out)[out->size() - 1 - k] == pad;
  if (valid) out->resize(out->size() - pad);
  return out;
}

Result<std::vector<std::uint8_t>> aes_cbc_encrypt_no_padding(ByteSpan key, ByteSpan iv, ByteSpan data) {
  return aes_cbc(true, key, iv, data);
}

}  // namespace pdfobj::detail
