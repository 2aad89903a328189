// The document information dictionary, the PDF version and the catalog's
// metadata stream.

#include <charconv>
#include <limits>

#include <velmora_utf/utf.hpp>

#include "internal.hpp"
#include "utf8.hpp"
#include "velmora_doc/document.hpp"
#include "velmora_doc/info.hpp"

namespace velmora_doc {

using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

using velmora_utf::trim;

// An optional '+' then decimal digits only, within 32 bits; anything else is 0.
std::uint32_t version_part(std::string_view piece) {
  // Spaces go before the sign does, so " +7" reads as 7. Only one '+' is dropped, so "++7" meets a
  // non-digit in the loop and gives 0.
  piece = trim(piece);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  for (char c : piece)
    if (c < '0' || c > '9') return 0;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // The digit loop lets 4294967296 through, but from_chars reports it as out of range, so it gives
  // 0 too.
  if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

}  // namespace

info::VersionKey info::version_key(std::string_view text) {
  // Only the first two dot-separated pieces count: "1.7.3" gives major 1 and minor 7. Without a
  // dot, substr(0, npos) takes the whole text as the major part and minor stays as constructed.
  std::size_t dot = text.find('.');
  VersionKey key;
  key.major = version_part(text.substr(0, dot));
  if (dot != std::string_view::npos) {
    std::string_view rest = text.substr(dot + 1);
    key.minor = version_part(rest.substr(0, rest.find('.')));
  }
  return key;
}

Dictionary Document::info() const {
  const Object* entry = edited_graph_.trailer().get("Info");
  if (!entry) return {};
  if (const Dictionary* d = resolve(*entry).if_dict()) return *d;
  return {};
}

void Document::set_info(Dictionary info) {
  Dictionary& trailer = edited_graph_.trailer();
  // When the trailer already refers to a dictionary, that object keeps its id, so other references
  // to it see the new content. A direct dictionary, a missing entry or an unreadable target leads
  // to a new object and a new trailer reference.
  if (auto id = trailer.get_ref("Info")) {
    auto existing = edited_graph_.lookup(*id);
    if (existing && (*existing)->is_dict()) {
      edited_graph_.insert(*id, Object(std::move(info)));
      return;
    }
  }
  ObjectId id = add_object(Object(std::move(info)));
  edited_graph_.trailer().set("Info", detail::ref(id));
}

std::string Document::pdf_version() const {
  const std::string& header = edited_graph_.version();
  const Dictionary* cat = catalog();
  if (!cat) return header;
  const std::string* version = cat->get_name("Version");
  if (!version) return header;
  std::string text = detail::utf8_lossy(*version);
  // The catalog's version wins only when it is strictly higher; on a tie the header's text is
  // returned.
  return info::version_key(text) > info::version_key(header) ? text : header;
}

std::optional<ObjectId> Document::metadata_stream_id() const {
  const Dictionary* cat = catalog();
  if (!cat) return std::nullopt;
  auto id = cat->get_ref("Metadata");
  if (!id) return std::nullopt;
  auto stream = edited_graph_.lookup(*id);
  if (!stream || !(*stream)->is_stream()) return std::nullopt;
  return *id;
}

void Document::remove_metadata_stream() {
  auto root = edited_graph_.trailer().get_ref("Root");
  if (!root) return;
  auto cat = dict_copy(*root);
  if (!cat) return;
  // The catalog is stored again only if the key was there. This cuts the link to the stream; the
  // stream object itself is not touched here.
  if (cat->remove("Metadata")) edited_graph_.insert(*root, Object(std::move(*cat)));
}

}  // namespace velmora_doc
