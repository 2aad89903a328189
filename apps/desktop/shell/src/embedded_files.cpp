/*
 * Serves the page's files out of one block of bytes that holds a sorted table of keys,
 * Brotli-compressed data and recorded sizes. EmbeddedFiles::open validates the header and the
 * entries once; later lookups read the block unchecked and rely on that pass. A request enters at
 * serve_asset, which decodes the path, tries several candidate keys, decompresses the match and
 * labels it by the matched key. Entries are views into the block, so the block must outlive them,
 * while decompressed bytes are a separate copy.
 */
#include "velmora_shell/embedded_files.hpp"

#include "table_layout.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace velmora_shell {

std::string EmbedError::message() const {
  switch (kind) {
    case Kind::BadTable:
      return fmt::format("the embedded file table is damaged: {}", detail);
    case Kind::DuplicateKey:
      return fmt::format("two embedded files have the key {}", detail);
    case Kind::Compress:
      return fmt::format("cannot compress embedded file {}", detail);
    case Kind::Decompress:
      return fmt::format("embedded file {} does not decompress", detail);
  }
  return detail;
}

namespace {

EmbedError bad_table(std::string detail) { return {EmbedError::Kind::BadTable, std::move(detail)}; }

// Compares without adding, since offset + length could wrap around 64 bits. In a blob of 100
// bytes, offset 90 with length 20 passes the first test and fails the second, as only 10 bytes
// remain. The first test also keeps the subtraction from wrapping.
bool in_blob(std::uint64_t offset, std::uint64_t length, std::size_t blob_size) {
  return offset <= blob_size && length <= blob_size - offset;
}

}  // namespace

std::expected<EmbeddedFiles, EmbedError> EmbeddedFiles::open(std::span<const std::uint8_t> blob) {
  using namespace layout;
  if (blob.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), blob.begin())) {
    return std::unexpected(bad_table("no table header"));
  }
  const std::uint64_t count = read_u32(blob.data() + kMagic.size());
  // Dividing the space left avoids a product that might overflow, and the size check above keeps
  // the subtraction from going below zero. Once this holds, the entry reads in the loop stay
  // inside the blob.
  if (count > (blob.size() - kHeaderSize) / kEntrySize)
    return std::unexpected(bad_table("entry count too large"));

  EmbeddedFiles files;
  files.blob_ = blob;
  files.count_ = static_cast<std::size_t>(count);
  // Keys must rise strictly, so a repeated key is refused as out of order too.
  std::string_view previous;
  for (std::size_t i = 0; i < files.count_; ++i) {
    const Entry entry = read_entry(blob.data() + kHeaderSize + i * kEntrySize);
    // Both ranges have to pass before at(i) below builds views from them.
    if (!in_blob(entry.key_offset, entry.key_length, blob.size()) ||
        !in_blob(entry.data_offset, entry.data_length, blob.size())) {
      return std::unexpected(bad_table(fmt::format("entry {} points outside the table", i)));
    }
    const std::string_view key = files.at(i).key;
    // Lookup is a binary search, so order is part of the format.
    if (i > 0 && !(previous < key))
      return std::unexpected(bad_table(fmt::format("key {} out of order", key)));
    previous = key;
  }
  return files;
}

// Does no bounds checks: index must be below count_, and the entry must have passed the range
// checks in open. Nothing is copied; the key and the compressed data point into the blob.
EmbeddedFile EmbeddedFiles::at(std::size_t index) const {
  const layout::Entry entry =
      layout::read_entry(blob_.data() + layout::kHeaderSize + index * layout::kEntrySize);
  return EmbeddedFile{
      std::string_view(reinterpret_cast<const char*>(blob_.data() + entry.key_offset), entry.key_length),
      blob_.subspan(entry.data_offset, entry.data_length), entry.raw_length};
}

// The search range is half open, [low, high), so an empty table gives nullopt at once. With 5
// entries it tries index 2 first; if the wanted key is greater, low becomes 3 and index 4 is next.
std::optional<EmbeddedFile> EmbeddedFiles::find(std::string_view key) const {
  std::size_t low = 0;
  std::size_t high = count_;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const EmbeddedFile file = at(mid);
    if (file.key == key) return file;
    if (file.key < key) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, EmbedError> decompress(const EmbeddedFile& file) {
  const EmbedError failed{EmbedError::Kind::Decompress, std::string(file.key)};
  // The recorded size comes from our own build; still, never trust it with
  // an allocation larger than the biggest file a front end could hold.
  constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 31;
  if (file.size > kMaxFileSize) return std::unexpected(failed);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(file.size));
  // Holds the room in the buffer going in and the number of bytes written coming back. A stream
  // longer than the recorded size makes the decoder fail; a shorter one is caught by comparing the
  // count afterwards.
  std::size_t decoded = out.size();
  const auto result =
      BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != out.size()) return std::unexpected(failed);
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at `s`, or 0.
std::size_t utf8_sequence_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Bounds for the second byte only; later bytes may use the full 0x80 to 0xBF. The lead bytes E0
  // and F0 raise the lower bound to rule out overlong forms, and F4 lowers the upper one to stop
  // at U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte, an overlong lead (C0, C1) or a lead above F4.
    return 0;
  }
  if (s.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

// Works in two passes, because one character may be spread over several escapes: first escapes
// become bytes, then the bytes are checked as UTF-8. Decoding happens once, so "%2541" gives
// "%41".
std::string percent_decode(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // An incomplete or non-hex escape such as "%zz" is kept as plain text.
    if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2])));
      i += 2;
    } else {
      bytes.push_back(path[i]);
    }
  }
  std::string text;
  text.reserve(bytes.size());
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t length = utf8_sequence_length(rest);
    if (length == 0) {
      // Replaces one byte at a time and resumes at the next. "%E2%82A" is cut short by the A, so
      // it yields two replacement characters and then "A".
      text += "\xEF\xBF\xBD";
      rest.remove_prefix(1);
    } else {
      text.append(rest.substr(0, length));
      rest.remove_prefix(length);
    }
  }
  return text;
}

std::optional<EmbeddedFile> resolve_asset(const EmbeddedFiles& files, std::string_view request_path) {
  // Done before decoding, so only a literal final slash is dropped, not one written as %2F.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  const std::string key = "/" + path;
  // For "/about" the order is /about, /about.html, /about/index.html, /index.html. The last makes
  // an unknown path load the start page, so nullopt means the table has no /index.html. The
  // returned views point into the blob, not into these temporary strings.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto file = files.find(candidate)) return file;
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view key) {
  // Looks for the dot only after the last slash, so "/v1.2/readme" has no extension and gets the
  // generic type.
  const auto slash = key.rfind('/');
  const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"ico", "image/x-icon"},
      {"wasm", "application/wasm"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

SchemeResponse serve_asset(const EmbeddedFiles& files, std::string_view request_path) {
  const auto file = resolve_asset(files, request_path);
  if (!file) return text_response(404, "not found");
  auto bytes = decompress(*file);
  if (!bytes) return text_response(500, bytes.error().message());
  SchemeResponse response;
  // Uses the key that was found, not the requested path: "/about" served from /about.html must be
  // labelled as HTML.
  response.headers.emplace_back("Content-Type", std::string(content_type_for(file->key)));
  response.body = std::move(*bytes);
  return response;
}

}  // namespace velmora_shell
