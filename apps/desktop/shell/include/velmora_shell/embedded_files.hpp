#pragma once
// The table of embedded front-end files: one read-only blob linked into the
// program, holding each file brotli-compressed under its key ("/index.html"),
// with the keys sorted for lookup.

#include <velmora_shell/scheme.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_shell {

struct EmbedError {
  enum class Kind { BadTable, DuplicateKey, Compress, Decompress };
  Kind kind;
  std::string detail;
  std::string message() const;
};

/// One entry of the table, pointing into the blob.
struct EmbeddedFile {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
  std::uint64_t size = 0;  // bytes after decompression
};

class EmbeddedFiles {
 public:
  /// An empty table.
  EmbeddedFiles() = default;
  /// Checks a blob's layout (every range inside it, keys strictly sorted) and
  /// reads it in place; the blob must outlive the table.
  static std::expected<EmbeddedFiles, EmbedError> open(std::span<const std::uint8_t> blob);

  std::size_t size() const { return count_; }
  EmbeddedFile at(std::size_t index) const;
  /// The file with exactly this key.
  std::optional<EmbeddedFile> find(std::string_view key) const;

 private:
  std::span<const std::uint8_t> blob_;
  std::size_t count_ = 0;
};

/// The file's bytes; fails when they do not decompress to the recorded size.
std::expected<std::vector<std::uint8_t>, EmbedError> decompress(const EmbeddedFile& file);

/// Percent-decodes a URL path: "%XX" with two hex digits becomes that byte, any
/// other "%" stays; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode(std::string_view path);

/// The file that answers a request path of the app's origin: the path without
/// one trailing "/", percent-decoded, the empty path standing for
/// "index.html"; then the key itself, the key + ".html", the key +
/// "/index.html", and last "/index.html". None when not even that exists.
std::optional<EmbeddedFile> resolve_asset(const EmbeddedFiles& files, std::string_view request_path);

/// The content type for a file's kind, by its extension.
std::string_view content_type_for(std::string_view key);

/// The complete answer to a request path: 200 with the file and its content
/// type, 404 when nothing answers, 500 when the file does not decompress.
SchemeResponse serve_asset(const EmbeddedFiles& files, std::string_view request_path);

// ---- building a table (the host tool and the tests) ----------------------

/// A file ready for the table.
struct PackedFile {
  std::string key;
  std::vector<std::uint8_t> compressed;
  std::uint64_t size = 0;
};

/// Brotli-compresses `data` at `quality` (0..11).
std::expected<std::vector<std::uint8_t>, EmbedError> brotli_compress(std::span<const std::uint8_t> data,
                                                                     int quality);

/// Lays out a table; refuses two files with the same key.
std::expected<std::vector<std::uint8_t>, EmbedError> write_table(std::vector<PackedFile> files);

}  // namespace velmora_shell
