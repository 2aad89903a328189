#pragma once
// Text to WinAnsiEncoding bytes and back. WinAnsiEncoding is Windows-1252
// without its control characters: U+0020..U+007E, U+00A0..U+00FF and the 27
// characters that code page places at 0x80..0x9F.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_metrics {

// One byte per character of the UTF-8 `text`, or every character without a
// code, in text order with repeats (invalid UTF-8 counts as U+FFFD).
std::expected<std::string, std::vector<char32_t>> winansi_encode(std::string_view text);

// The UTF-8 text of WinAnsiEncoding bytes; the five bytes Windows-1252 leaves
// unassigned give U+FFFD, control bytes their control characters.
std::string winansi_decode(std::string_view bytes);

// The character of one byte, as winansi_decode gives it.
char32_t winansi_char(unsigned char byte);

}  // namespace velmora_metrics
