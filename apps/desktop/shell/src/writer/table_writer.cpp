// Building the embedded file table; linked only into the host tool and the
// tests, so the program carries no compressor.
#include "../table_layout.hpp"
#include "velmora_shell/embedded_files.hpp"

#include <brotli/encode.h>

#include <algorithm>

namespace velmora_shell {

std::expected<std::vector<std::uint8_t>, EmbedError> brotli_compress(std::span<const std::uint8_t> data,
                                                                     int quality) {
  // An upper bound for the output, or 0 if the input is too large for that bound to be
  // represented.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) return std::unexpected(EmbedError{EmbedError::Kind::Compress, "input too large"});
  std::vector<std::uint8_t> out(size);
  // A 16 MiB window lets the large OCR data files find their repeats.
  const int window = BROTLI_MAX_WINDOW_BITS;
  // size goes in as the room in out and comes back as the bytes written, so the buffer is trimmed
  // to it afterwards. A quality outside brotli's range is moved to the nearest end instead of
  // failing.
  if (!BrotliEncoderCompress(std::clamp(quality, BROTLI_MIN_QUALITY, BROTLI_MAX_QUALITY), window,
                             BROTLI_MODE_GENERIC, data.size(), data.data(), &size, out.data())) {
    return std::unexpected(EmbedError{EmbedError::Kind::Compress, "brotli failed"});
  }
  out.resize(size);
  return out;
}

std::expected<std::vector<std::uint8_t>, EmbedError> write_table(std::vector<PackedFile> files) {
  // Gives the ascending key order the layout demands and puts equal keys side by side, so
  // comparing neighbours finds every duplicate.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (files[i].key == files[i - 1].key)
      return std::unexpected(EmbedError{EmbedError::Kind::DuplicateKey, files[i].key});
  }

  using namespace layout;
  std::uint64_t keys_size = 0;
  for (const auto& file : files) keys_size += file.key.size();
  // For the keys "a" and "bc" the keys start at 16 + 2 * 40 = 96 and the data at 96 + 3 = 99; the
  // key offsets are 96 and 97.
  const std::uint64_t keys_start = kHeaderSize + files.size() * kEntrySize;
  std::uint64_t data_offset = keys_start + keys_size;
  std::uint64_t key_offset = keys_start;

  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  append_le(out, files.size(), 4);
  append_le(out, 0, 4);
  // Offsets are worked out before any key or data is written, so all three loops must walk files
  // in the same order.
  for (const auto& file : files) {
    append_entry(out, Entry{key_offset, static_cast<std::uint32_t>(file.key.size()), data_offset,
                            file.compressed.size(), file.size});
    key_offset += file.key.size();
    data_offset += file.compressed.size();
  }
  for (const auto& file : files) out.insert(out.end(), file.key.begin(), file.key.end());
  for (const auto& file : files) out.insert(out.end(), file.compressed.begin(), file.compressed.end());
  return out;
}

}  // namespace velmora_shell
