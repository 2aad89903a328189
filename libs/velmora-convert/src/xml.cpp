/*
 * Escapes text one code point at a time for XML content and double-quoted attributes, leaving out
 * characters that XML 1.0 forbids.
 */
#include <velmora_convert/xml.hpp>

#include <velmora_utf/utf.hpp>

namespace velmora_convert::xml {

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto next = velmora_utf::decode_next(text);
    const char32_t ch = next.code;
    switch (ch) {
      case U'&':
        out += "&amp;";
        break;
      case U'<':
        out += "&lt;";
        break;
      case U'>':
        out += "&gt;";
        break;
      case U'"':
        out += "&quot;";
        break;
      default:
        // This break leaves only the switch, so a forbidden character adds nothing to the output
        // but is still stepped over below.
        if ((ch < 0x20 && ch != U'\t' && ch != U'\n' && ch != U'\r') || ch == 0xFFFE || ch == 0xFFFF) break;
        velmora_utf::append_utf8(out, ch);
    }
    text.remove_prefix(next.length);
  }
  return out;
}

}  // namespace velmora_convert::xml
