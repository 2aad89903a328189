// PDF text strings, field keys and the widget test.

#include <cstdint>
#include <string>

#include "utf8.hpp"
#include "velmora_doc/page_tree.hpp"

namespace velmora_doc::page_tree {

// ASCII text stays a readable literal, which needs no marker. Other text becomes UTF-16BE after
// the byte order mark FE FF, so one character outside ASCII switches the whole string.
pdfobj::Object encode_text_string(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return pdfobj::literal(text);
  std::string bytes = "\xFE\xFF";
  auto put = [&bytes](char16_t u) {
    bytes.push_back(static_cast<char>(u >> 8));
    bytes.push_back(static_cast<char>(u & 0xFF));
  };
  for (char32_t c : detail::utf8_to_code_points(text)) {
    // Values above U+FFFF take two units: U+1F600 less 0x10000 is 0xF600, whose upper ten bits
    // give D83D and lower ten bits DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (c >> 10)));
      put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return pdfobj::hex_string(bytes);
}

bool is_field_key(std::string_view key) {
  // Parent and Kids are not in the table, so the links of the field tree do not count as field
  // keys.
  static constexpr std::string_view kFieldKeys[] = {"T",  "V",  "Q",  "FT", "Ff", "DV",  "DA",   "DS",
                                                    "AA", "RV", "SV", "TM", "TU", "Opt", "Lock", "MaxLen"};
  for (std::string_view k : kFieldKeys)
    if (k == key) return true;
  return false;
}

bool is_widget(const pdfobj::Dictionary& annotation) {
  const std::string* subtype = annotation.get_name("Subtype");
  return subtype && *subtype == "Widget";
}

}  // namespace velmora_doc::page_tree
