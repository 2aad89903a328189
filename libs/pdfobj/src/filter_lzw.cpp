// LZWDecode: variable-width codes of 9 to 12 bits, most significant bit
// first, with the clear (256) and end (257) codes.
#include <pdfobj/filters.hpp>

#include <array>

#include "filter_common.hpp"

namespace pdfobj {
namespace {

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;
constexpr unsigned kTableSize = 4096;

// The table stores each entry as (prefix code, last byte); strings are
// rebuilt backwards, so no entry owns a copy of its string.
struct Entry {
  std::uint16_t prefix;
  std::uint8_t last;
};

}  // namespace

Result<std::vector<std::uint8_t>> lzw_decode(std::span<const std::uint8_t> data, bool early_change,
                                             std::size_t max_output) {
  detail::LimitedOutput out(max_output);
  std::array<Entry, kTableSize> table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = Entry{0, static_cast<std::uint8_t>(i)};
  unsigned next = 258;
  unsigned width = 9;
  int previous = -1;
  std::uint32_t buffer = 0;
  unsigned buffered = 0;
  std::size_t pos = 0;
  std::vector<std::uint8_t> scratch;
  scratch.reserve(kTableSize);

  auto emit = [&](unsigned code) -> bool {
    scratch.clear();
    for (unsigned c = code;; c = table[c].prefix) {
      scratch.push_back(table[c].last);
      if (c < 256) break;
    }
    for (auto it = scratch.rbegin(); it != scratch.rend(); ++it) {
      if (!out.push(*it)) return false;
    }
    return true;
  };

  for (;;) {
    while (buffered < width && pos < data.size()) {
      buffer = (buffer << 8) | data[pos++];
      buffered += 8;
    }
    if (buffered < width) break;  // out of data without an end code: keep what we have
    const unsigned code = (buffer >> (buffered - width)) & ((1u << width) - 1u);
    buffered -= width;
    if (code == kEnd) break;
    if (code == kClear) {
      next = 258;
      width = 9;
      previous = -1;
      continue;
    }
    if (previous < 0) {
      if (code > 255) break;  // a stream must restart from a literal
      if (!out.push(static_cast<std::uint8_t>(code))) return detail::limit_error(max_output);
      previous = static_cast<int>(code);
      continue;
    }
    std::uint8_t first;
    if (code < next) {
      unsigned c = code;
      while (c >= 256) c = table[c].prefix;
      first = table[c].last;
      if (!emit(code)) return detail::limit_error(max_output);
    } else if (code == next) {
      // The code being defined right now: previous string plus its own first byte.
      unsigned c = static_cast<unsigned>(previous);
      while (c >= 256) c = table[c].prefix;
      first = table[c].last;
      if (!emit(static_cast<unsigned>(previous)) || !out.push(first)) return detail::limit_error(max_output);
    } else {
      break;  // a code that was never defined: the rest is damage
    }
    if (next < kTableSize) {
      table[next] = Entry{static_cast<std::uint16_t>(previous), first};
      ++next;
    }
    const unsigned switch_at = next + (early_change ? 1u : 0u);
    if (switch_at >= 512 && width == 9) width = 10;
    if (switch_at >= 1024 && width == 10) width = 11;
    if (switch_at >= 2048 && width == 11) width = 12;
    previous = static_cast<int>(code);
  }
  return out.take();
}

}  // namespace pdfobj
