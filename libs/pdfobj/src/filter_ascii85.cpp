// ASCII85Decode.
#include <pdfobj/filters.hpp>

#include "filter_common.hpp"

namespace pdfobj {

Result<std::vector<std::uint8_t>> ascii85_decode(std::span<const std::uint8_t> data, std::size_t max_output) {
  detail::LimitedOutput out(max_output);
  std::uint64_t group = 0;
  int count = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint8_t c = data[i];
    if (c == '~') break;  // "~>" ends the data; a lone '~' is taken as the end too
    if (detail::is_white(c)) continue;
    if (c == 'z' && count == 0) {
      if (!out.repeat(0, 4)) return detail::limit_error(max_output);
      continue;
    }
    if (c < '!' || c > 'u') {
      return detail::filter_error(fmt::format("invalid character 0x{:02X} in ASCII85 data", c));
    }
    group = group * 85 + static_cast<std::uint64_t>(c - '!');
    if (++count < 5) continue;
    if (group > 0xFFFFFFFFu) return detail::filter_error("ASCII85 group out of range");
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(group >> 24),
                                   static_cast<std::uint8_t>(group >> 16),
                                   static_cast<std::uint8_t>(group >> 8), static_cast<std::uint8_t>(group)};
    if (!out.append(bytes, 4)) return detail::limit_error(max_output);
    group = 0;
    count = 0;
  }
  // A final group of n characters stands for n-1 bytes: pad with 'u' and
  // keep the leading bytes. A single leftover character carries no byte.
  if (count >= 2) {
    for (int k = count; k < 5; ++k) group = group * 85 + 84;
    if (group > 0xFFFFFFFFu) return detail::filter_error("ASCII85 group out of range");
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(group >> 24),
                                   static_cast<std::uint8_t>(group >> 16),
                                   static_cast<std::uint8_t>(group >> 8), static_cast<std::uint8_t>(group)};
    if (!out.append(bytes, static_cast<std::size_t>(count - 1))) return detail::limit_error(max_output);
  }
  return out.take();
}

}  // namespace pdfobj
