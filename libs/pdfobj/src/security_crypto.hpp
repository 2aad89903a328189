// The primitives under the standard security handler: our RC4 and thin
// wrappers over OpenSSL's digests and AES.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include <pdfobj/error.hpp>

namespace pdfobj::detail {

using ByteSpan = std::span<const std::uint8_t>;

// RC4 is not in OpenSSL 3's default provider; PDF still needs it to read old
// files, so it lives here.
std::vector<std::uint8_t> rc4(ByteSpan key, ByteSpan data);

// Digests of the concatenated parts.
Result<std::array<std::uint8_t, 16>> md5(std::initializer_list<ByteSpan> parts);
Result<std::vector<std::uint8_t>> sha2(int bits, std::initializer_list<ByteSpan> parts);

// AES-CBC with a 16- or 32-byte key. Decryption with `pkcs7` removes the
// padding (tolerating bad padding by keeping the bytes as decrypted).
Result<std::vector<std::uint8_t>> aes_cbc_decrypt(ByteSpan key, ByteSpan iv, ByteSpan data, bool pkcs7);
Result<std::vector<std::uint8_t>> aes_cbc_encrypt_no_padding(ByteSpan key, ByteSpan iv, ByteSpan data);

}  // namespace pdfobj::detail
