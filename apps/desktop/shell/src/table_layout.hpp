#pragma once
// Byte layout of the embedded file table, shared by its writer and reader.
//
//   "VLMFILES" | u32 count | u32 zero | count entries | keys | compressed data
//   entry: u64 key offset, u32 key length, u32 zero, u64 data offset,
//          u64 data length, u64 size after decompression
// Little-endian; offsets from the start of the table; keys strictly ascending.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velmora_shell::layout {

inline constexpr std::array<std::uint8_t, 8> kMagic{'V', 'L', 'M', 'F', 'I', 'L', 'E', 'S'};
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kEntrySize = 40;

struct Entry {
  std::uint64_t key_offset = 0;
  std::uint32_t key_length = 0;
  std::uint64_t data_offset = 0;
  std::uint64_t data_length = 0;
  std::uint64_t raw_length = 0;
};

inline std::uint64_t read_le(const std::uint8_t* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}
inline std::uint32_t read_u32(const std::uint8_t* p) { return static_cast<std::uint32_t>(read_le(p, 4)); }

inline void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline Entry read_entry(const std::uint8_t* p) {
  return Entry{read_le(p, 8), read_u32(p + 8), read_le(p + 16, 8), read_le(p + 24, 8), read_le(p + 32, 8)};
}

inline void append_entry(std::vector<std::uint8_t>& out, const Entry& e) {
  append_le(out, e.key_offset, 8);
  append_le(out, e.key_length, 4);
  append_le(out, 0, 4);
  append_le(out, e.data_offset, 8);
  append_le(out, e.data_length, 8);
  append_le(out, e.raw_length, 8);
}

}  // namespace velmora_shell::layout
