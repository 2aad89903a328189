// ASCIIHexDecode.
#include <pdfobj/filters.hpp>

#include "filter_common.hpp"

namespace pdfobj {
namespace {

// Yields 0 to 15, or -1 for a byte that is no hex digit, so the caller tests the sign.
int hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::vector<std::uint8_t>> ascii_hex_decode(std::span<const std::uint8_t> data,
                                                   std::size_t max_output) {
  detail::LimitedOutput out(max_output);
  // Holds the first digit of a pair; -1 means none is waiting, since 0 is itself a digit.
  int high = -1;
  for (const std::uint8_t c : data) {
    if (c == '>') break;
    if (detail::is_white(c)) continue;
    const int v = hex_value(c);
    if (v < 0) return detail::filter_error(fmt::format("invalid character 0x{:02X} in ASCIIHex data", c));
    if (high < 0) {
      high = v;
      continue;
    }
    if (!out.push(static_cast<std::uint8_t>(high << 4 | v))) return detail::limit_error(max_output);
    high = -1;
  }
  // An odd last digit counts as if a 0 followed it: "41 5>" gives 0x41, then 0x50.
  if (high >= 0 && !out.push(static_cast<std::uint8_t>(high << 4))) return detail::limit_error(max_output);
  return out.take();
}

}  // namespace pdfobj
