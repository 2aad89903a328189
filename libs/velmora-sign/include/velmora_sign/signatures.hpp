#pragma once
// The digital signatures a PDF file carries, listed from its bytes with a
// structural check of each signed byte range. No signature value,
// certificate or digest is verified.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pdfobj/error.hpp>
#include <pdfobj/object.hpp>

namespace velmora_sign {

struct SignatureInfo {
  std::optional<std::array<std::int64_t, 4>> byte_range;
  std::optional<std::string> subfilter;
  std::optional<std::string> reason;
  /// The signer's name as the signing software wrote it.
  std::optional<std::string> name;
  /// The PDF date string as stored.
  std::optional<std::string> signing_time;
  /// The two signed ranges start at the file's first byte, do not overlap and
  /// end at its last byte.
  bool byte_range_is_structurally_sound = false;

  friend bool operator==(const SignatureInfo&, const SignatureInfo&) = default;
};

struct SignError {
  /// The reader's error (the only kind).
  pdfobj::Error load;
  /// The user-facing text.
  std::string message() const;
};

/// Every dictionary of /Type /Sig or /DocTimeStamp, in object-number order.
std::expected<std::vector<SignatureInfo>, SignError> find_signatures(std::span<const std::uint8_t> file);

/// The entry as text when it is directly a string; its bytes read as UTF-8
/// with ill-formed sequences replaced.
std::optional<std::string> string_field(const pdfobj::Dictionary& dict, std::string_view key);

}  // namespace velmora_sign
