/*
 * Builds two text checks on velmora_utf's trimming and decoding.
 */
#include <velmora_metadata/text.hpp>

#include <velmora_utf/utf.hpp>

namespace velmora_metadata::text {

bool is_blank(std::string_view text) { return velmora_utf::trim(text).empty(); }

bool is_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const velmora_utf::Decoded d = velmora_utf::decode_next(bytes.substr(at));
    // The first malformed sequence decides the answer; empty input passes.
    if (!d.well_formed) return false;
    at += d.length;
  }
  return true;
}

}  // namespace velmora_metadata::text
