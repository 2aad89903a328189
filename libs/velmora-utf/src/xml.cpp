/*
 * Escapes UTF-8 text for XML, one decoded character at a time, appending to a string the caller
 * owns. The unfit argument decides what happens to characters XML cannot carry.
 */
#include <velmora_utf/utf.hpp>
#include <velmora_utf/xml.hpp>

namespace velmora_utf {

void append_xml_escaped(std::string& out, std::string_view text, UnfitCharacter unfit) {
  out.reserve(out.size() + text.size());
  while (!text.empty()) {
    const Decoded next = decode_next(text);
    text.remove_prefix(next.length);
    switch (next.code) {
      case U'&':
        out += "&amp;";
        continue;
      case U'<':
        out += "&lt;";
        continue;
      case U'>':
        out += "&gt;";
        continue;
      case U'\'':
        out += "&apos;";
        continue;
      case U'"':
        out += "&quot;";
        continue;
      default:
        break;
    }
    // Outside Keep, ill-formed bytes go on as U+FFFD, which counts as fit, so even Drop writes the
    // replacement.
    if (!next.well_formed && unfit == UnfitCharacter::Keep) {
      // The text has already moved past these bytes, so they lie just before its start.
      out.append(text.data() - next.length, next.length);
      continue;
    }
    const char32_t ch = next.code;
    const bool fit =
        !((ch < 0x20 && ch != U'\t' && ch != U'\n' && ch != U'\r') || ch == 0xFFFE || ch == 0xFFFF);
    if (fit || unfit == UnfitCharacter::Keep) {
      append_utf8(out, ch);
    } else if (unfit == UnfitCharacter::Replace) {
      append_utf8(out, kReplacement);
    }
  }
}

std::string xml_escape(std::string_view text, UnfitCharacter unfit) {
  std::string out;
  append_xml_escaped(out, text, unfit);
  return out;
}

}  // namespace velmora_utf
