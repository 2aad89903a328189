// RC4, for reading files encrypted with revisions 2 to 4.
#include <array>
#include <utility>

#include "security_crypto.hpp"

namespace pdfobj::detail {

// The same call encrypts and decrypts, since the keystream is XORed in.
std::vector<std::uint8_t> rc4(ByteSpan key, ByteSpan data) {
  std::vector<std::uint8_t> out(data.begin(), data.end());
  // An empty key returns the data unchanged; the modulo below would otherwise divide by zero.
  if (key.empty()) return out;
  std::array<std::uint8_t, 256> s;
  for (unsigned i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  unsigned j = 0;
  for (unsigned i = 0; i < 256; ++i) {
    // The key repeats: with 5 bytes, i = 7 uses key[2].
    j = (j + s[i] + key[i % key.size()]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  unsigned i = 0;
  j = 0;
  for (auto& byte : out) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    byte ^= s[(s[i] + s[j]) & 0xFF];
  }
  return out;
}

}  // namespace pdfobj::detail
