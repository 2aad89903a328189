// Standard security handler: decrypting strings, streams and whole objects.
#include <pdfobj/security.hpp>

#include <algorithm>

#include <fmt/format.h>

#include "security_crypto.hpp"

namespace pdfobj {
namespace {

using detail::ByteSpan;
using Bytes = std::vector<std::uint8_t>;

// Deeper than any object the parser builds; the bound only keeps a
// hand-made object from exhausting the stack.
constexpr int kMaxDepth = 512;

ByteSpan span_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

bool is_type(const Dictionary& d, std::string_view type) {
  const Object* t = d.get("Type");
  return t && t->is_name(type);
}

bool names_crypt_filter(const Dictionary& stream_dict) {
  const Object* filter = stream_dict.get("Filter");
  return filter && (filter->is_name("Crypt") || (filter->is_array() && !filter->as_array().empty() &&
                                                 filter->as_array()[0].is_name("Crypt")));
}

// Takes the Crypt step off the front of a stream's filter chain (with its
// parameters): the data it names is decrypted now, and a later encryption
// protects the stream by the document's own filter, as it does every other.
void drop_crypt_filter(Dictionary& dict) {
  Object* filter = dict.get("Filter");
  Object* parms = dict.get("DecodeParms");
  if (filter->is_name() || filter->as_array().size() == 1) {
    dict.remove("Filter");
    dict.remove("DecodeParms");
    return;
  }
  filter->as_array().erase(filter->as_array().begin());
  if (parms && parms->is_array()) {
    if (!parms->as_array().empty()) parms->as_array().erase(parms->as_array().begin());
  } else if (parms) {
    // A single parameter dictionary belongs to the first filter, the Crypt one.
    dict.remove("DecodeParms");
  }
}

}  // namespace

std::optional<SecurityHandler::Method> SecurityHandler::method_for(std::string_view name) const {
  if (name == "Identity") return Method::None;
  for (const auto& [filter, method] : crypt_filters_) {
    if (filter == name) return method;
  }
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> SecurityHandler::decrypt_bytes(Method method, ObjectId id,
                                                                 ByteSpan bytes) const {
  // Without a key (opened without the password, strings and streams being
  // unencrypted) what has a crypt filter of its own stays as stored.
  if (method == Method::None || file_key_.empty()) return Bytes(bytes.begin(), bytes.end());
  Bytes key = file_key_;
  if (method != Method::Aes256) {
    // Revisions 2 to 4 give every object its own key.
    const std::uint8_t suffix[5] = {static_cast<std::uint8_t>(id.num), static_cast<std::uint8_t>(id.num >> 8),
                                    static_cast<std::uint8_t>(id.num >> 16),
                                    static_cast<std::uint8_t>(id.gen),
                                    static_cast<std::uint8_t>(id.gen >> 8)};
    static constexpr std::uint8_t kSalt[4] = {'s', 'A', 'l', 'T'};
    auto hash = detail::md5({file_key_, suffix, method == Method::Aes128 ? ByteSpan(kSalt) : ByteSpan()});
    if (!hash) return std::unexpected(hash.error());
    key.assign(hash->begin(),
               hash->begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(file_key_.size() + 5, 16)));
  }
  if (method == Method::Rc4) return detail::rc4(key, bytes);
  // AES: a 16-byte initialisation vector, then whole blocks. Data too short
  // to hold anything decrypts to nothing, and a ragged tail is dropped.
  if (bytes.size() < 32) return Bytes{};
  const std::size_t blocks = (bytes.size() - 16) / 16 * 16;
  return detail::aes_cbc_decrypt(key, bytes.first(16), bytes.subspan(16, blocks), true);
}

Result<std::string> SecurityHandler::decrypt_string(ObjectId id, std::string_view bytes) const {
  auto out = decrypt_bytes(string_method_, id, span_of(bytes));
  if (!out) return std::unexpected(out.error());
  return std::string(out->begin(), out->end());
}

Result<std::vector<std::uint8_t>> SecurityHandler::decrypt_stream(ObjectId id, const Dictionary& stream_dict,
                                                                  std::span<const std::uint8_t> bytes) const {
  if (is_type(stream_dict, "XRef")) return Bytes(bytes.begin(), bytes.end());
  Method method = stream_method_;
  // A stream may choose its own crypt filter as the first entry of its chain.
  const Object* filter = stream_dict.get("Filter");
  const bool own_filter =
      filter && (filter->is_name("Crypt") || (filter->is_array() && !filter->as_array().empty() &&
                                              filter->as_array()[0].is_name("Crypt")));
  if (own_filter) {
    const Object* parms = stream_dict.get("DecodeParms");
    if (parms && parms->is_array()) parms = parms->as_array().empty() ? nullptr : &parms->as_array()[0];
    const Object* name = parms && parms->is_dict() ? parms->as_dict().get("Name") : nullptr;
    const std::string chosen = name && name->is_name() ? name->as_name() : "Identity";
    auto m = method_for(chosen);
    if (!m) return fail(ErrorKind::Unsupported, fmt::format("unknown crypt filter /{}", chosen));
    method = *m;
  } else if (!encrypt_metadata_ && is_type(stream_dict, "Metadata")) {
    method = Method::None;
  }
  return decrypt_bytes(method, id, bytes);
}

Result<void> SecurityHandler::decrypt_object(ObjectId id, Object& object) const {
  if (encrypt_ref_ && *encrypt_ref_ == id) return {};
  return decrypt_in(id, object, 0);
}

Result<void> SecurityHandler::decrypt_in(ObjectId id, Object& object, int depth) const {
  if (depth > kMaxDepth) return fail(ErrorKind::Limit, "object nests too deeply to decrypt");
  switch (object.kind()) {
    case Kind::String: {
      String& s = object.as_string();
      auto plain = decrypt_string(id, s.bytes);
      if (!plain) return std::unexpected(plain.error());
      s.bytes = std::move(*plain);
      return {};
    }
    case Kind::Array:
      for (Object& item : object.as_array()) {
        if (auto ok = decrypt_in(id, item, depth + 1); !ok) return ok;
      }
      return {};
    case Kind::Dictionary:
      for (auto& [key, value] : object.as_dict()) {
        if (auto ok = decrypt_in(id, value, depth + 1); !ok) return ok;
      }
      return {};
    case Kind::Stream: {
      Stream& stream = object.as_stream();
      // Cross-reference streams are stored in the clear, dictionary and all.
      if (is_type(stream.dict, "XRef")) return {};
      for (auto& [key, value] : stream.dict) {
        if (auto ok = decrypt_in(id, value, depth + 1); !ok) return ok;
      }
      auto data = decrypt_stream(id, stream.dict, stream.data.span());
      if (!data) return std::unexpected(data.error());
      stream.data = SharedBytes(std::move(*data));
      // Data that is in the clear now no longer goes through its own crypt
      // filter; without the key (opened with no password) it stays encrypted
      // unless that filter was Identity.
      if (names_crypt_filter(stream.dict)) {
        const Object* parms = stream.dict.get("DecodeParms");
        if (parms && parms->is_array()) parms = parms->as_array().empty() ? nullptr : &parms->as_array()[0];
        const Object* name = parms && parms->is_dict() ? parms->as_dict().get("Name") : nullptr;
        const auto method = method_for(name && name->is_name() ? name->as_name() : "Identity");
        if (!file_key_.empty() || (method && *method == Method::None)) drop_crypt_filter(stream.dict);
      }
      return {};
    }
    default:
      return {};
  }
}

}  // namespace pdfobj
