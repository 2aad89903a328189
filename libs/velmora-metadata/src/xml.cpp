/*
 * Escapes text for XML in a single pass, so an ampersand it writes is not escaped again.
 */
#include <velmora_metadata/xml.hpp>

namespace velmora_metadata::xml {

void append_escaped(std::string& out, std::string_view text) {
  // A lower bound only, since each replacement is longer than the character it stands for.
  out.reserve(out.size() + text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

std::string escape(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

}  // namespace velmora_metadata::xml
