// RunLengthDecode.
#include <pdfobj/filters.hpp>

#include <algorithm>

#include "filter_common.hpp"

namespace pdfobj {

Result<std::vector<std::uint8_t>> run_length_decode(std::span<const std::uint8_t> data,
                                                    std::size_t max_output) {
  detail::LimitedOutput out(max_output);
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::uint8_t length = data[pos++];
    if (length == 128) break;
    if (length < 128) {
      // A literal run cut short by the end of the data keeps what is there.
      const std::size_t count = std::min<std::size_t>(std::size_t{length} + 1, data.size() - pos);
      if (!out.append(data.data() + pos, count)) return detail::limit_error(max_output);
      pos += count;
    } else {
      if (pos >= data.size()) break;
      if (!out.repeat(data[pos++], 257u - length)) return detail::limit_error(max_output);
    }
  }
  return out.take();
}

}  // namespace pdfobj
