/*
 * Turns a plain object graph into an encrypted PDF and guards the way into that step. load_plain
 * parses the bytes without decrypting and lets through only a document that has no encryption yet
 * and a page that can be reached. seal then runs ObjectEncryptor over each object and only
 * afterwards adds the Encrypt dictionary and settles the file identifier in the trailer, so both
 * stay readable. That order matters: whatever is in the graph before the loop becomes ciphertext.
 * Errors travel back as Result values, and a failed run yields no bytes.
 */
#include "seal.hpp"

#include "cipher.hpp"

#include <pdfobj/limits.hpp>
#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>

#include <limits>
#include <set>
#include <string>
#include <utility>

namespace velmora_crypt::detail {
namespace {

using pdfobj::Dictionary;
using pdfobj::Object;
using pdfobj::ObjectId;

using pdfobj::kMaxTreeDepth;

// Whether the page tree reaches at least one page, by the document model's
// rule: Kids entries are references to dictionaries typed Page or Pages.
// Broken links and cycles lead nowhere.
bool has_page(const pdfobj::Graph& graph, const Dictionary& node, std::set<ObjectId>& seen, int depth) {
  // The root sits at depth 0, so nodes down to depth kMaxTreeDepth are still searched. The limit
  // bounds the recursion on long chains that contain no cycle.
  if (depth > kMaxTreeDepth) return false;
  const Object* kids = node.get("Kids");
  if (!kids) return false;
  const Object& list = graph.resolve(*kids);
  if (!list.is_array()) return false;
  for (const Object& kid : list.as_array()) {
    // An id is marked as seen before it is looked up, so a node listed twice is searched once and
    // a loop ends here.
    if (!kid.is_ref() || !seen.insert(kid.as_ref()).second) continue;
    auto found = graph.lookup(kid.as_ref());
    if (!found || !(*found)->is_dict()) continue;
    const Dictionary& dict = (*found)->as_dict();
    const std::string* type = dict.get_name("Type");
    if (!type) continue;
    if (*type == "Page") return true;
    if (*type == "Pages" && has_page(graph, dict, seen, depth + 1)) return true;
  }
  return false;
}

bool document_has_pages(const pdfobj::Graph& graph) {
  const Object* root = graph.trailer().get("Root");
  if (!root) return false;
  const Dictionary* catalog = graph.resolve(*root).if_dict();
  if (!catalog) return false;
  auto pages_id = catalog->get_ref("Pages");
  if (!pages_id) return false;
  auto pages = graph.lookup(*pages_id);
  if (!pages || !(*pages)->is_dict()) return false;
  // Starts with the root's own id, so a Kids entry that points back at the root is skipped.
  std::set<ObjectId> seen{*pages_id};
  return has_page(graph, (*pages)->as_dict(), seen, 0);
}

class ObjectEncryptor {
 public:
  explicit ObjectEncryptor(std::span<const std::uint8_t> file_key) : data_(file_key) {}

  // Recurses through arrays and dictionaries and replaces string and stream bytes in place.
  // References fall to the default case and are not followed: seal reaches their targets by id,
  // and following them would encrypt shared objects twice. After an error the object may be left
  // partly encrypted.
  Result<void> encrypt(Object& object) {
    switch (object.kind()) {
      case pdfobj::Kind::String: {
        std::string& bytes = object.as_string().bytes;
        auto sealed = data_.encrypt(as_span(bytes));
        if (!sealed) return std::unexpected(sealed.error());
        bytes.assign(sealed->begin(), sealed->end());
        return {};
      }
      case pdfobj::Kind::Array:
        for (Object& element : object.as_array())
          if (auto r = encrypt(element); !r) return r;
        return {};
      case pdfobj::Kind::Dictionary:
        return encrypt(object.as_dict());
      case pdfobj::Kind::Stream: {
        pdfobj::Stream& stream = object.as_stream();
        if (auto r = encrypt(stream.dict); !r) return r;
        // The stored bytes are encrypted as they are, still encoded by their
        // filters; Filter and DecodeParms stay, and the writer sets Length.
        auto sealed = data_.encrypt(stream.data.span());
        if (!sealed) return std::unexpected(sealed.error());
        stream.data = pdfobj::SharedBytes(std::move(*sealed));
        return {};
      }
      default:
        return {};
    }
  }

 private:
  Result<void> encrypt(Dictionary& dict) {
    for (auto& entry : dict)
      if (auto r = encrypt(entry.second); !r) return r;
    return {};
  }

  static std::span<const std::uint8_t> as_span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }

  DataEncryptor data_;
};

}  // namespace

Result<pdfobj::Graph> load_plain(std::span<const std::uint8_t> pdf) {
  // Loaded as stored, so an encrypted file is recognised by its trailer
  // rather than opened with the empty password.
  pdfobj::LoadOptions options;
  options.decrypt = false;
  auto graph = pdfobj::load(pdf, options);
  if (!graph) return std::unexpected(CryptError(CryptError::Read, graph.error().message()));
  // Tested ahead of the pages, because object streams of an encrypted file can't be parsed
  // undecrypted and its pages may then seem to be missing.
  if (graph->trailer().contains("Encrypt") || graph->encryption())
    return std::unexpected(CryptError(CryptError::AlreadyProtected));
  if (!document_has_pages(*graph)) return std::unexpected(CryptError(CryptError::NoPages));
  return std::move(*graph);
}

Result<std::vector<std::uint8_t>> seal(pdfobj::Graph graph, std::span<const std::uint8_t> file_key,
                                       pdfobj::Dictionary encrypt, std::optional<pdfobj::Object> id) {
  if (file_key.size() != kFileKeySize)
    return std::unexpected(CryptError(CryptError::EncryptionFailed, "file key must be 32 bytes"));
  // The Encrypt dictionary takes the highest number plus one; from 4294967295 that would wrap to
  // 0, which PDF reserves for the free list.
  if (graph.highest_number() == std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(
        CryptError(CryptError::EncryptionFailed, "no object number is left for the Encrypt dictionary"));

  std::vector<ObjectId> ids;
  ids.reserve(graph.size());
  for (auto [object_id, object] : graph) ids.push_back(object_id);

  // Every object is encrypted in place, one at a time; none is exempt for
  // its type (information dictionary, metadata, signature values alike).
  ObjectEncryptor encryptor(file_key);
  for (ObjectId object_id : ids)
    if (auto r = encryptor.encrypt(*graph.find_mut(object_id)); !r) return std::unexpected(r.error());

  // Inserted after the loop because a reader needs this dictionary's strings in the clear to
  // derive the key. With a highest number of 7 it becomes object 8 0.
  const ObjectId encrypt_id{graph.highest_number() + 1, 0};
  graph.insert(encrypt_id, Object(std::move(encrypt)));
  Dictionary& trailer = graph.trailer();
  trailer.set("Encrypt", Object(encrypt_id));

  if (id) {
    trailer.set("ID", std::move(*id));
  } else if (!trailer.contains("ID")) {
    auto fresh = random_bytes(16);
    if (!fresh) return std::unexpected(fresh.error());
    const std::string bytes(fresh->begin(), fresh->end());
    trailer.set("ID", Object(pdfobj::Array{pdfobj::hex_string(bytes), pdfobj::hex_string(bytes)}));
  }

  // A full write, since an incremental update would keep the unencrypted original in front of the
  // new objects.
  auto written = pdfobj::save_full(graph);
  if (!written) return std::unexpected(CryptError(CryptError::Write, written.error().message()));
  return std::move(*written);
}

}  // namespace velmora_crypt::detail
