/*
 * Decodes in one pass, collecting six bits per symbol and giving out a byte whenever eight are
 * held. Length is checked first, then each symbol, then the leftover bits, and the first fault
 * ends the call with a message.
 */
#include "velmora_utf/base64.hpp"

#include <array>

namespace velmora_utf {
namespace {

constexpr std::array<std::int8_t, 256> decoding_table() {
  std::array<std::int8_t, 256> table{};
  // The padding sign keeps -1 too, so one before the final padding is refused as an invalid
  // symbol.
  table.fill(-1);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto kTable = decoding_table();

// Visible ASCII is quoted; anything else, such as a line feed, reads as byte 0x0a.
std::string byte_text(unsigned char c) {
  if (c >= 0x21 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  constexpr char hex[] = "0123456789abcdef";
  return std::string("byte 0x") + hex[c >> 4] + hex[c & 15];
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::unexpected("length " + std::to_string(text.size()) + " is not a multiple of 4");
  }
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_end = text.size() - padding;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < data_end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::int8_t value = kTable[c];
    if (value < 0) return std::unexpected("invalid " + byte_text(c) + " at offset " + std::to_string(i));
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> held));
      // Keeps only the bits not yet given out. TQ== holds 19 and 16, giving byte 77 and leaving 0;
      // TR== leaves 1 and is refused below.
      bits &= (1u << held) - 1;
    }
  }
  // What the padding stands for must be zero bits.
  if (bits != 0) return std::unexpected("the last symbol has bits set beyond the data");
  return out;
}

}  // namespace velmora_utf
