/*
 * Builds a ZIP archive by appending to one growing buffer. add() writes a local header and the
 * entry's data, and records CRC, sizes and offset; finish() turns those records into the central
 * directory, closes with the end record and moves the buffer out, so it has to be the last call on
 * a writer. Sizes and offsets are checked against 2^32 or the lower test limit before they are
 * relied on, because the header fields hold 32 bits.
 */
#include <velmora_zip/zip.hpp>

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

namespace velmora_zip {
namespace {

// The largest value of the 16-bit length field in both headers.
constexpr std::uint64_t kMaxName = 65535;
constexpr std::size_t kMaxEntries = 65535;
constexpr std::uint16_t kVersion = 20;
// Set on each entry, so callers have to pass names in UTF-8.
constexpr std::uint16_t kUtf8Name = 0x0800;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// ZIP integers are little-endian: 0x04034B50 goes out as 50 4B 03 04.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::uint32_t crc32_of(std::span<const std::uint8_t> data) {
  uLong crc = crc32(0, Z_NULL, 0);
  std::size_t done = 0;
  // zlib takes a 32-bit length, so larger data is fed in pieces of at most 2^30 bytes. Empty data
  // skips the loop and has CRC 0.
  while (done < data.size()) {
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(data.size() - done, 1u << 30));
    crc = crc32(crc, data.data() + done, chunk);
    done += chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

// Raw Deflate (no zlib header or trailer) at level 6, in one call over the
// whole data (the caller keeps it below 4 GiB, so it fits zlib's counters).
std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> data) {
  z_stream zs{};
  std::vector<std::uint8_t> out;
  if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  // Sized for the worst case, since data that doesn't compress grows under Deflate.
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())));
  // The cast only satisfies zlib's non-const pointer type; deflate() reads the input and does not
  // write to it.
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), std::numeric_limits<uInt>::max()));
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

std::string ZipError::message() const {
  switch (kind) {
    case Kind::NameTooLong:
      return fmt::format("ZIP entry name is too long ({} bytes)", length);
    case Kind::TooLarge:
      return "ZIP archive is too large without ZIP64";
    case Kind::NotZip:
      return fmt::format("not a ZIP archive this reader understands: {}", text);
    case Kind::DuplicateName:
      return fmt::format("two files in one ZIP archive would both be named {}", text);
  }
  return {};
}

ZipResult<void> ZipWriter::add(std::string_view name, std::span<const std::uint8_t> data, Method method) {
  if (name.size() > kMaxName) return std::unexpected(ZipError::name_too_long(name.size()));
  // The hash and comparison accept a string_view, so the lookup builds no string.
  if (names_.contains(name)) return std::unexpected(ZipError::duplicate_name(std::string(name)));
  const std::uint32_t crc = crc32_of(data);
  const bool deflated = method == Method::Deflate;
  constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
  if (data.size() >= k4G) return std::unexpected(ZipError::too_large());
  std::vector<std::uint8_t> packed;
  if (deflated) {
    packed = deflate_raw(data);
    // Checked separately from the input, because the packed form can be the larger one.
    if (packed.size() >= k4G) return std::unexpected(ZipError::too_large());
  }
  const std::span<const std::uint8_t> body = deflated ? std::span<const std::uint8_t>(packed) : data;
  const std::uint64_t offset = bytes_.size();
  if (offset >= limit_) return std::unexpected(ZipError::too_large());

  put32(bytes_, 0x04034B50);
  put16(bytes_, kVersion);
  put16(bytes_, kUtf8Name);
  put16(bytes_, deflated ? 8 : 0);
  put16(bytes_, kDosTime);
  put16(bytes_, kDosDate);
  put32(bytes_, crc);
  // Packed size first, then original size; for a stored entry the two are equal.
  put32(bytes_, static_cast<std::uint32_t>(body.size()));
  put32(bytes_, static_cast<std::uint32_t>(data.size()));
  put16(bytes_, static_cast<std::uint16_t>(name.size()));
  put16(bytes_, 0);
  bytes_.insert(bytes_.end(), name.begin(), name.end());
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  // On this refusal the bytes just appended stay, so the buffer remains at or over the limit and
  // finish() fails too.
  if (bytes_.size() >= limit_) return std::unexpected(ZipError::too_large());

  // Name and entry are recorded only once the bytes are accepted, so the directory lists complete
  // entries.
  names_.emplace(name);
  entries_.push_back({std::string(name), crc, static_cast<std::uint32_t>(body.size()),
                      static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(offset), deflated});
  return {};
}

ZipResult<std::vector<std::uint8_t>> ZipWriter::finish() && {
  // The end record counts entries in 16 bits: 65535 pass, 65536 do not.
  if (entries_.size() > kMaxEntries) return std::unexpected(ZipError::too_large());
  const std::uint64_t start = bytes_.size();
  if (start >= limit_) return std::unexpected(ZipError::too_large());
  for (const CentralEntry& e : entries_) {
    put32(bytes_, 0x02014B50);
    // Version made by, then version needed to extract.
    put16(bytes_, kVersion);
    put16(bytes_, kVersion);
    put16(bytes_, kUtf8Name);
    put16(bytes_, e.deflated ? 8 : 0);
    put16(bytes_, kDosTime);
    put16(bytes_, kDosDate);
    put32(bytes_, e.crc);
    put32(bytes_, e.compressed_size);
    put32(bytes_, e.size);
    put16(bytes_, static_cast<std::uint16_t>(e.name.size()));
    put16(bytes_, 0);  // extra field
    put16(bytes_, 0);  // comment
    put16(bytes_, 0);  // disk number
    put16(bytes_, 0);  // internal attributes
    put32(bytes_, 0);  // external attributes
    put32(bytes_, e.offset);
    bytes_.insert(bytes_.end(), e.name.begin(), e.name.end());
  }
  // Repeated after the directory is written, so its size and start both fit the 32-bit fields
  // below.
  if (bytes_.size() >= limit_) return std::unexpected(ZipError::too_large());
  const auto count = static_cast<std::uint16_t>(entries_.size());
  const auto directory_size = static_cast<std::uint32_t>(bytes_.size() - start);
  put32(bytes_, 0x06054B50);
  put16(bytes_, 0);
  put16(bytes_, 0);
  // Entries on this disk, then in total; equal as there is one disk.
  put16(bytes_, count);
  put16(bytes_, count);
  put32(bytes_, directory_size);
  put32(bytes_, static_cast<std::uint32_t>(start));
  put16(bytes_, 0);
  return std::move(bytes_);
}

}  // namespace velmora_zip
