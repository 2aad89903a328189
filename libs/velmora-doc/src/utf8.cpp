/*
 * Converts between UTF-8 bytes and code points, putting U+FFFD where the input is not valid UTF-8
 * instead of failing. Decoding checks the lead byte, the continuation bytes and the resulting
 * value; encoding picks the length from the value alone. Chaining the two, as utf8_lossy does,
 * leaves valid text unchanged.
 */
#include "utf8.hpp"

namespace velmora_doc::detail {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::u32string utf8_to_code_points(std::string_view s) {
  // Smallest value allowed per count of continuation bytes: C0 80 decodes to 0, below 0x80, and is
  // rejected as overlong.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < s.size();
    char32_t c = 0;
    if (ok) {
      c = extra == 0 ? b : (b & (0x3F >> extra));
      for (int k = 1; ok && k <= extra; ++k) {
        auto cont = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        ok = (cont & 0xC0) == 0x80;
        c = (c << 6) | (cont & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are not characters.
      if (ok && (c < kMin[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) ok = false;
    }
    if (!ok) {
      out.push_back(kReplacement);
      // Skips one byte, not the whole failed sequence, so following text survives: E2 82 41 gives
      // two replacements and then A.
      ++i;
      continue;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char32_t c : utf8_to_code_points(bytes)) append_utf8(out, c);
  return out;
}

}  // namespace velmora_doc::detail
