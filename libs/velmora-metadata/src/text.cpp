#include <velmora_metadata/text.hpp>

#include <cstdint>
#include <optional>

#include <velmora_utf/utf.hpp>

namespace velmora_metadata::text {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The well-formed character at `at` and its length; none when ill-formed.
std::optional<velmora_utf::Decoded> decode_at(std::string_view s, std::size_t at) {
  const velmora_utf::Decoded d = velmora_utf::decode_next(s.substr(at));
  if (!d.well_formed) return std::nullopt;
  return d;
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
