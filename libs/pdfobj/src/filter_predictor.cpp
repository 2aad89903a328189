// PNG and TIFF predictors of FlateDecode and LZWDecode.
#include <pdfobj/filters.hpp>

#include <algorithm>
#include <cstdlib>

#include "filter_common.hpp"

namespace pdfobj {
namespace {

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = int{a} + int{b} - int{c};
  const int pa = std::abs(p - int{a});
  const int pb = std::abs(p - int{b});
  const int pc = std::abs(p - int{c});
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Every PNG row carries its own filter type; the predictor number in the
// dictionary only says that PNG filtering is used. A final short row is
// decoded as far as it goes.
Result<std::vector<std::uint8_t>> undo_png(std::span<const std::uint8_t> data, std::size_t row_bytes,
                                           std::size_t pixel_bytes, std::size_t max_output) {
  detail::LimitedOutput out(max_output);
  // A row can hold no more bytes than the data has, whatever Columns claims.
  row_bytes = std::min(row_bytes, data.size());
  std::vector<std::uint8_t> previous(row_bytes, 0);
  std::vector<std::uint8_t> row(row_bytes, 0);
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::uint8_t type = data[pos++];
    const std::size_t count = std::min(row_bytes, data.size() - pos);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t raw = data[pos + i];
      const std::uint8_t left = i >= pixel_bytes ? row[i - pixel_bytes] : 0;
      const std::uint8_t up = previous[i];
      const std::uint8_t up_left = i >= pixel_bytes ? previous[i - pixel_bytes] : 0;
      std::uint8_t value = raw;
      switch (type) {
        case 1:
          value = static_cast<std::uint8_t>(raw + left);
          break;
        case 2:
          value = static_cast<std::uint8_t>(raw + up);
          break;
        case 3:
          value = static_cast<std::uint8_t>(raw + ((int{left} + int{up}) >> 1));
          break;
        case 4:
          value = static_cast<std::uint8_t>(raw + paeth(left, up, up_left));
          break;
        default:
          break;  // 0, and unknown types read as unfiltered
      }
      row[i] = value;
    }
    pos += count;
    if (!out.append(row.data(), count)) return detail::limit_error(max_output);
    std::swap(previous, row);
  }
  return out.take();
}

// TIFF predictor 2: each component is the difference to the same component
// of the pixel on its left, in the sample's own bit width.
Result<std::vector<std::uint8_t>> undo_tiff(std::span<const std::uint8_t> data, const PredictorParams& p,
                                            std::size_t row_bytes, std::size_t max_output) {
  if (data.size() > max_output) return detail::limit_error(max_output);
  std::vector<std::uint8_t> out(data.begin(), data.end());
  const auto colors = static_cast<std::size_t>(p.colors);
  const auto columns = static_cast<std::size_t>(p.columns);
  const int bpc = p.bits_per_component;
  for (std::size_t start = 0; start < out.size(); start += row_bytes) {
    std::uint8_t* row = out.data() + start;
    const std::size_t len = std::min(row_bytes, out.size() - start);
    if (bpc == 8) {
      for (std::size_t i = colors; i < len; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - colors]);
    } else if (bpc == 16) {
      for (std::size_t i = 2 * colors; i + 1 < len; i += 2) {
        const unsigned left = (unsigned{row[i - 2 * colors]} << 8) | row[i - 2 * colors + 1];
        const unsigned here = (unsigned{row[i]} << 8) | row[i + 1];
        const unsigned sum = (left + here) & 0xFFFFu;
        row[i] = static_cast<std::uint8_t>(sum >> 8);
        row[i + 1] = static_cast<std::uint8_t>(sum & 0xFF);
      }
    } else {
      // 1, 2 or 4 bits: walk the samples bit by bit within the row.
      const unsigned mask = (1u << bpc) - 1u;
      const std::size_t samples = std::min(colors * columns, len * 8 / static_cast<std::size_t>(bpc));
      std::vector<unsigned> last(colors, 0);
      for (std::size_t s = 0; s < samples; ++s) {
        const std::size_t bit = s * static_cast<std::size_t>(bpc);
        const std::size_t byte = bit / 8;
        const unsigned shift = 8u - static_cast<unsigned>(bit % 8) - static_cast<unsigned>(bpc);
        const unsigned raw = (row[byte] >> shift) & mask;
        const unsigned value = (raw + last[s % colors]) & mask;
        last[s % colors] = value;
        row[byte] = static_cast<std::uint8_t>((row[byte] & ~(mask << shift)) | (value << shift));
      }
    }
  }
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> undo_predictor(std::span<const std::uint8_t> data, const PredictorParams& p,
                                                 std::size_t max_output) {
  if (p.predictor == 1) {
    if (data.size() > max_output) return detail::limit_error(max_output);
    return std::vector<std::uint8_t>(data.begin(), data.end());
  }
  if (p.predictor != 2 && (p.predictor < 10 || p.predictor > 15)) {
    return detail::filter_error(fmt::format("unsupported predictor {}", p.predictor));
  }
  const int bpc = p.bits_per_component;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
    return detail::filter_error(fmt::format("unsupported BitsPerComponent {} for a predictor", bpc));
  }
  // Colors is capped well beyond any real colour space so that the row
  // arithmetic below cannot overflow.
  if (p.colors < 1 || p.colors > 256) {
    return detail::filter_error(fmt::format("invalid Colors {} for a predictor", p.colors));
  }
  if (p.columns < 1)
    return detail::filter_error(fmt::format("invalid Columns {} for a predictor", p.columns));
  const std::size_t bits_per_pixel = static_cast<std::size_t>(p.colors) * static_cast<std::size_t>(bpc);
  const auto columns = static_cast<std::size_t>(p.columns);
  if (columns > (SIZE_MAX - 7) / bits_per_pixel) return detail::filter_error("predictor row size overflows");
  const std::size_t row_bytes = (columns * bits_per_pixel + 7) / 8;
  const std::size_t pixel_bytes = std::max<std::size_t>(1, (bits_per_pixel + 7) / 8);
  if (p.predictor == 2) return undo_tiff(data, p, row_bytes, max_output);
  return undo_png(data, row_bytes, pixel_bytes, max_output);
}

}  // namespace pdfobj
