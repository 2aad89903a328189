/*
 * Converts between Unicode text and Windows-1252 bytes. Outside 0x80..0x9F a byte and its
 * character have the same number; inside it both directions go through kHighControls. Encoding is
 * all or nothing and returns either the bytes or the characters that have none, while decoding
 * puts a replacement character where the code page assigns nothing.
 */
#include <velmora_metrics/winansi.hpp>

#include <array>

#include <velmora_utf/utf.hpp>

namespace velmora_metrics {
namespace {

// Windows-1252 at 0x80..0x9F; 0 where the code page assigns nothing.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       //
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

int encode_char(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  // Stopping here also keeps U+0000 from matching the unassigned slots, which hold 0. U+20AC goes
  // on to the search and, found at index 0, gives 0x80.
  if (c <= 0xFF) return -1;  // control characters, U+007F and the C1 range
  for (std::size_t i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] == c) return static_cast<int>(0x80 + i);
  return -1;
}

}  // namespace

char32_t winansi_char(unsigned char byte) {
  // Control bytes and 0x7F decode to themselves, although encode_char refuses them.
  if (byte < 0x80 || byte >= 0xA0) return byte;
  const char32_t c = kHighControls[byte - 0x80];
  return c != 0 ? c : velmora_utf::kReplacement;
}

std::expected<std::string, std::vector<char32_t>> winansi_encode(std::string_view text) {
  std::string bytes;
  std::vector<char32_t> missing;
  for (char32_t c : velmora_utf::decode_utf8(text)) {
    const int code = encode_char(c);
    if (code < 0) {
      // Missing characters are listed in text order, repeats included. After the first one no more
      // bytes are kept, since they would not be returned.
      missing.push_back(c);
    } else if (missing.empty()) {
      bytes.push_back(static_cast<char>(code));
    }
  }
  if (!missing.empty()) return std::unexpected(std::move(missing));
  return bytes;
}

std::string winansi_decode(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char b : bytes) velmora_utf::append_utf8(text, winansi_char(static_cast<unsigned char>(b)));
  return text;
}

}  // namespace velmora_metrics
