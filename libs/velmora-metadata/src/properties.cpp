/*
 * Reads the document properties from the information dictionary and the XMP packet, and writes an
 * edit to both so that they agree. Reading takes the packet first and lets dictionary entries
 * override it. Writing updates the dictionary first, then rewrites the packet, or removes it when
 * it cannot be rewritten. Both treat a packet over the size limit as unreadable, so a caller that
 * wants to refuse such a file has to run the size check before applying an edit.
 */
#include <velmora_metadata/properties.hpp>

#include <fmt/format.h>

#include <pdfobj/reader.hpp>
#include <velmora_doc/page_tree.hpp>
#include <velmora_metadata/date.hpp>
#include <velmora_metadata/text.hpp>
#include <velmora_metadata/xmp.hpp>
#include <velmora_utf/utf.hpp>

#include <array>
#include <limits>
#include <utility>

namespace velmora_metadata {
namespace {

using pdfobj::Dictionary;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Clamps to the largest signed value, since a plain cast would turn a huge time negative.
std::int64_t signed_time(std::uint64_t unix_seconds) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(unix_seconds > kMax ? kMax : unix_seconds);
}

// The view borrows the bytes, so the vector must outlive it.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The metadata stream's text, when it decodes and is UTF-8.
std::optional<std::string_view> packet_text(const std::vector<std::uint8_t>& bytes) {
  const std::string_view text = as_text(bytes);
  if (!text::is_utf8(text)) return std::nullopt;
  return text;
}

void set_or_remove(Dictionary& info, std::string_view key, std::string_view value) {
  const std::string_view trimmed = velmora_utf::trim(value);
  // A blank value deletes the key instead of storing an empty string.
  if (trimmed.empty()) {
    info.remove(key);
  } else {
    info.set(key, velmora_doc::page_tree::encode_text_string(trimmed));
  }
}

}  // namespace

std::optional<std::string> entry(const Dictionary& dict, std::string_view key) {
  const pdfobj::Object* value = dict.get(key);
  if (!value || !value->is_string()) return std::nullopt;
  const std::string decoded = pdfobj::decode_text_string(value->as_string().bytes);
  // Only a view into decoded is narrowed, so the result has to be copied out on return.
  std::string_view s = decoded;
  while (s.starts_with(kByteOrderMark)) s.remove_prefix(kByteOrderMark.size());
  while (s.ends_with('\0')) s.remove_suffix(1);
  s = velmora_utf::trim(s);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

std::string normalize_keywords(std::string_view keywords) {
  std::string out;
  // Pieces are rejoined with one separator: "a,, b ," becomes "a, b".
  for (const std::string& keyword : xmp::split_keywords(keywords)) {
    if (!out.empty()) out += ", ";
    out += keyword;
  }
  return out;
}

std::expected<void, MetadataError> check_packet_size(const velmora_doc::Document& doc) {
  const std::optional<pdfobj::ObjectId> id = doc.metadata_stream_id();
  if (!id) return {};
  auto data = doc.decoded_stream(*id, kMaxPacketBytes);
  // Only the size limit is an error here; a stream that fails to decode for another reason passes,
  // and apply removes it.
  if (!data && data.error().cause.kind == pdfobj::ErrorKind::Limit)
    return std::unexpected(MetadataError{velmora_doc::DocError::load(pdfobj::Error::limit(fmt::format(
        "the metadata stream is larger than {} MiB when decoded; the file may be a decompression bomb",
        kMaxPacketBytes >> 20)))});
  return {};
}

Properties read(const velmora_doc::Document& doc) {
  Properties p;
  if (auto id = doc.metadata_stream_id()) {
    if (auto data = doc.decoded_stream(*id, kMaxPacketBytes)) {
      if (auto packet = packet_text(*data)) {
        xmp::Found found = xmp::read(*packet);
        p.title = std::move(found.title);
        p.author = std::move(found.author);
        p.subject = std::move(found.subject);
        p.keywords = std::move(found.keywords);
        // Set once the packet decodes as UTF-8, even when no property was found in it.
        p.has_xmp = true;
      }
    }
  }
  const Dictionary info = doc.info();
  const std::array<std::pair<std::string_view, std::optional<std::string>*>, 4> mirrored = {{
      {"Title", &p.title},
      {"Author", &p.author},
      {"Subject", &p.subject},
      {"Keywords", &p.keywords},
  }};
  for (const auto& [key, field] : mirrored) {
    // A missing or blank entry leaves the packet's value in place.
    if (auto value = entry(info, key)) *field = std::move(value);
  }
  p.creator = entry(info, "Creator");
  p.producer = entry(info, "Producer");
  if (auto created = entry(info, "CreationDate")) p.created = date::parse(*created);
  if (auto modified = entry(info, "ModDate")) p.modified = date::parse(*modified);
  return p;
}

std::expected<XmpOutcome, MetadataError> apply(velmora_doc::Document& doc, const Edit& edit,
                                               std::uint64_t unix_seconds) {
  const std::int64_t t = signed_time(unix_seconds);
  // The same normalised list goes to the dictionary and the packet, so the two cannot differ in
  // spacing or empty items.
  const std::string keywords = normalize_keywords(edit.keywords);

  Dictionary info = doc.info();
  set_or_remove(info, "Title", edit.title);
  set_or_remove(info, "Author", edit.author);
  set_or_remove(info, "Subject", edit.subject);
  set_or_remove(info, "Keywords", keywords);
  info.set("ModDate", pdfobj::literal(date::pdf_date(t)));
  doc.set_info(std::move(info));

  const std::optional<pdfobj::ObjectId> id = doc.metadata_stream_id();
  if (!id) return XmpOutcome::NoPacket;

  const xmp::Values values{date::iso_date(t), edit.title, edit.author, edit.subject, keywords};
  std::optional<std::string> packet;
  // packet stays empty when decoding, the UTF-8 check or the rewrite fails, and all three lead to
  // removal.
  if (auto data = doc.decoded_stream(*id, kMaxPacketBytes)) {
    if (auto text = packet_text(*data)) packet = xmp::sync(*text, values);
  }
  if (!packet) {
    // A packet we cannot bring in line must not contradict the new values.
    doc.remove_metadata_stream();
    return XmpOutcome::Removed;
  }
  auto stream_dict = doc.dictionary_or_stream_dict(*id);
  if (!stream_dict) return std::unexpected(MetadataError{stream_dict.error()});
  // Works on a copy, which keeps the stream's other entries.
  Dictionary dict = **stream_dict;
  // The new bytes are stored unencoded, so a filter left here would make readers try to decode
  // plain text.
  dict.remove("Filter");
  dict.remove("DecodeParms");
  std::vector<std::uint8_t> bytes(packet->begin(), packet->end());
  // Keeps the object id, so references to the stream still hold.
  doc.replace_object(*id, pdfobj::Stream{std::move(dict), pdfobj::SharedBytes(std::move(bytes))});
  return XmpOutcome::Rewritten;
}

}  // namespace velmora_metadata
