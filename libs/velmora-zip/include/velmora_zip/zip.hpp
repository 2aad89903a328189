#pragma once
// Writes ZIP archives in memory: one local header with its data per entry, one
// central directory and the end record; no ZIP64, data descriptors, extra
// fields, comments or encryption. Every entry carries the same fixed date, so
// the archive depends only on the entries' names, data, methods and order.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velmora_zip {

struct ZipError {
  enum class Kind : std::uint8_t { NameTooLong, TooLarge, NotZip, DuplicateName };
  Kind kind = Kind::TooLarge;
  std::uint64_t length = 0;  // NameTooLong: the name's length in bytes
  std::string text;          // NotZip: the detail; DuplicateName: the name

  static ZipError name_too_long(std::uint64_t length) { return {Kind::NameTooLong, length, {}}; }
  static ZipError too_large() { return {Kind::TooLarge, 0, {}}; }
  static ZipError not_zip(std::string detail) { return {Kind::NotZip, 0, std::move(detail)}; }
  static ZipError duplicate_name(std::string name) { return {Kind::DuplicateName, 0, std::move(name)}; }

  std::string message() const;
  bool operator==(const ZipError&) const = default;
};

template <class T>
using ZipResult = std::expected<T, ZipError>;

enum class Method : std::uint8_t { Store, Deflate };

struct CentralEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;  // of the local header
  bool deflated = false;
};

class ZipWriter {
 public:
  static constexpr std::uint16_t kDosTime = 0;
  static constexpr std::uint16_t kDosDate = 0x0021;  // 1 January 1980

  /// Appends one entry. A failure leaves the entries added before it intact.
  ZipResult<void> add(std::string_view name, std::span<const std::uint8_t> data, Method method);
  ZipResult<void> add(std::string_view name, std::string_view text, Method method) {
    return add(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), method);
  }
  /// Appends the central directory and the end record; the archive's bytes.
  ZipResult<std::vector<std::uint8_t>> finish() &&;

  /// Test seam: how large the archive may grow (2^32 bytes in real use).
  void set_limit_for_testing(std::uint64_t limit) { limit_ = limit; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<CentralEntry> entries_;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_set<std::string, NameHash, std::equal_to<>> names_;  // byte for byte, case significant
  std::uint64_t limit_ = std::uint64_t{1} << 32;
};

}  // namespace velmora_zip
