// FlateDecode through zlib.
#include <pdfobj/filters.hpp>

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "filter_common.hpp"

namespace pdfobj {
namespace {

enum class InflateEnd { Complete, Damaged, OverLimit };

// Inflates as far as the data allows. Damage (a bad block, a truncated tail,
// a wrong checksum) stops the loop but keeps what came out before it, as
// other readers do with the many slightly broken streams in the wild.
InflateEnd inflate_into(std::span<const std::uint8_t> data, int window_bits, detail::LimitedOutput& out) {
  z_stream zs{};
  if (inflateInit2(&zs, window_bits) != Z_OK) return InflateEnd::Damaged;
  zs.next_in = const_cast<Bytef*>(data.data());
  std::size_t remaining = data.size();
  std::uint8_t chunk[16384];
  InflateEnd end = InflateEnd::Damaged;
  for (;;) {
    if (zs.avail_in == 0 && remaining > 0) {
      const auto take = static_cast<uInt>(std::min<std::size_t>(remaining, UINT_MAX));
      zs.avail_in = take;
      remaining -= take;
    }
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - zs.avail_out;
    if (!out.append(chunk, produced)) {
      end = InflateEnd::OverLimit;
      break;
    }
    if (rc == Z_STREAM_END) {
      end = InflateEnd::Complete;
      break;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && produced > 0) continue;
    end = InflateEnd::Damaged;  // Z_DATA_ERROR, Z_MEM_ERROR, or no progress
    break;
  }
  inflateEnd(&zs);
  return end;
}

}  // namespace

Result<std::vector<std::uint8_t>> flate_decode(std::span<const std::uint8_t> data, std::size_t max_output) {
  detail::LimitedOutput out(max_output);
  InflateEnd end = inflate_into(data, MAX_WBITS, out);
  if (end == InflateEnd::Damaged && out.size() == 0) {
    // Some writers leave out the zlib header and emit a bare deflate stream.
    end = inflate_into(data, -MAX_WBITS, out);
  }
  if (end == InflateEnd::OverLimit) return detail::limit_error(max_output);
  if (end == InflateEnd::Damaged && out.size() == 0 && !data.empty()) {
    return detail::filter_error("invalid Flate data");
  }
  return out.take();
}

std::vector<std::uint8_t> flate_encode(std::span<const std::uint8_t> data, int level) {
  if (level < -1 || level > 9) level = Z_DEFAULT_COMPRESSION;
  z_stream zs{};
  deflateInit(&zs, level);
  std::vector<std::uint8_t> out;
  out.reserve(deflateBound(&zs, static_cast<uLong>(std::min<std::size_t>(data.size(), ULONG_MAX))));
  zs.next_in = const_cast<Bytef*>(data.data());
  std::size_t remaining = data.size();
  std::uint8_t chunk[16384];
  for (;;) {
    if (zs.avail_in == 0 && remaining > 0) {
      const auto take = static_cast<uInt>(std::min<std::size_t>(remaining, UINT_MAX));
      zs.avail_in = take;
      remaining -= take;
    }
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    const int rc = deflate(&zs, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
    if (rc == Z_STREAM_END || rc == Z_STREAM_ERROR) break;
  }
  deflateEnd(&zs);
  return out;
}

}  // namespace pdfobj
