#pragma once
// Reading the bfchar and bfrange sections of a ToUnicode CMap.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_textedit::font::detail {

// One token of a CMap section: a hexadecimal string, or the hexadecimal
// strings of one array. Everything else in a section is skipped.
struct Token {
  enum class Kind { Hex, Array };
  Kind kind = Kind::Hex;
  std::string_view hex;                 // Hex: the digits, trimmed
  std::vector<std::string_view> items;  // Array: the digits of each string, trimmed
};

// The bodies between each `begin` and the next `end` after it.
std::vector<std::string_view> split_sections(std::string_view text, std::string_view begin,
                                             std::string_view end);
std::vector<Token> tokenize(std::string_view body);
// Two digits give one unit; a multiple of four digits one unit per four.
std::optional<std::vector<std::uint16_t>> utf16be_hex_to_units(std::string_view hex);

}  // namespace velmora_textedit::font::detail
