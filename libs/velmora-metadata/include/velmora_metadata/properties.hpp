#pragma once
// Document properties: title, author, subject and keywords kept in the
// information dictionary and, when the document has one, in its XMP packet,
// the two always written so that they agree.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <pdfobj/object.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_doc/error.hpp>

namespace velmora_metadata {

/// What `read` reports. Dates are ISO 8601 as date::parse gives them.
struct Properties {
  std::optional<std::string> title, author, subject, keywords;
  std::optional<std::string> creator, producer;
  std::optional<std::string> created, modified;
  /// The catalog names a Metadata stream that decodes to UTF-8.
  bool has_xmp = false;

  friend bool operator==(const Properties&, const Properties&) = default;
};

/// The new properties; a text that is blank after trimming removes that property.
struct Edit {
  std::string title, author, subject, keywords;
};

/// What `apply` did to the XMP packet.
enum class XmpOutcome {
  NoPacket,   // the document has no Metadata stream
  Rewritten,  // the packet now agrees with the new properties
  Removed,    // the packet could not be read or rewritten and was unlinked
};

/// The only failure of `apply`: the metadata stream's dictionary could not be taken.
struct MetadataError {
  velmora_doc::DocError doc;
  std::string message() const { return doc.message(); }
};

/// Metadata streams are decoded only up to this size: an XMP packet is small,
/// and one that inflates further is a decompression bomb, not properties.
inline constexpr std::size_t kMaxPacketBytes = std::size_t{4} << 20;

/// Fails when the catalog's metadata stream decodes to more than
/// kMaxPacketBytes; checked before a document is handed to the rendering
/// engine, which would decode all of it.
std::expected<void, MetadataError> check_packet_size(const velmora_doc::Document& doc);

/// The properties, Info entries winning over the XMP packet's. Never fails.
Properties read(const velmora_doc::Document& doc);

/// Writes the edit into Info (with ModDate at `unix_seconds`) and brings the XMP
/// packet in line. On failure Info has already been changed.
std::expected<XmpOutcome, MetadataError> apply(velmora_doc::Document& doc, const Edit& edit,
                                               std::uint64_t unix_seconds);

/// A string entry of `dict` as text: byte-order marks at the start and NULs at
/// the end dropped, white space trimmed; none when absent, not a string or empty.
std::optional<std::string> entry(const pdfobj::Dictionary& dict, std::string_view key);

/// Keywords split at commas, each trimmed, empty ones dropped, joined with ", ".
std::string normalize_keywords(std::string_view keywords);

}  // namespace velmora_metadata
