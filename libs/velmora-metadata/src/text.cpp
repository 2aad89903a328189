#include <velmora_metadata/text.hpp>

#include <cstdint>
#include <optional>

namespace velmora_metadata::text {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point encoded by `s` (one whole sequence) and its length; none when malformed.
struct Decoded {
  char32_t code;
  std::size_t length;
};

std::optional<Decoded> decode_at(std::string_view s, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t min = 0;
  if (b0 < 0x80) return Decoded{b0, 1};
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[at + i]);
    if (!is_continuation(b)) return std::nullopt;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Decoded{code, length};
}

}  // namespace

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    auto d = decode_at(s, 0);
    if (!d || !is_white_space(d->code)) break;
    s.remove_prefix(d->length);
  }
  while (!s.empty()) {
    // The last sequence starts at most three continuation bytes back.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && is_continuation(static_cast<unsigned char>(s[start])))
      --start;
    auto d = decode_at(s, start);
    if (!d || start + d->length != s.size() || !is_white_space(d->code)) break;
    s.remove_suffix(d->length);
  }
  return s;
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

bool is_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    auto d = decode_at(bytes, at);
    if (!d) return false;
    at += d->length;
  }
  return true;
}

}  // namespace velmora_metadata::text
