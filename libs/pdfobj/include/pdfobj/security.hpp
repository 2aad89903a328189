// The standard security handler, for reading: password check, file key, and
// decryption of strings and streams (revisions 2 to 6: RC4 40 to 128 bits,
// AES-128 and AES-256).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pdfobj/error.hpp>
#include <pdfobj/graph.hpp>
#include <pdfobj/object.hpp>

namespace pdfobj {

// ISO 32000-2 algorithm 2.B, the password hash of revision 6: `password` as
// UTF-8 bytes cut to 127, an 8-byte salt, and `extra` (empty for the user
// entries, the 48 bytes of U for the owner entries). 32 bytes.
Result<std::array<std::uint8_t, 32>> hash_r6(std::span<const std::uint8_t> password,
                                             std::span<const std::uint8_t> salt,
                                             std::span<const std::uint8_t> extra);

// Which password opened the document. Owner when the password passes the
// owner check, even if it is the user password as well.
enum class PasswordMatch { User, Owner };

class SecurityHandler {
 public:
  // Authenticates `password` against the Encrypt dictionary `encrypt` and
  // derives the file key. `trailer_id` is the trailer's ID entry (nullptr when
  // absent); its first string enters the key of revisions 2 to 4.
  // `encrypt_ref` names the Encrypt dictionary's own object, which
  // decrypt_object then leaves alone; with `graph`, references inside the
  // Encrypt dictionary are followed. A refused password is
  // ErrorKind::Password; a handler or revision we do not read is
  // ErrorKind::Unsupported.
  static Result<SecurityHandler> open(const Dictionary& encrypt, const Object* trailer_id,
                                      std::string_view password,
                                      std::optional<ObjectId> encrypt_ref = std::nullopt,
                                      const Graph* graph = nullptr);

  PasswordMatch matched() const { return matched_; }
  // The file encryption key (5 to 16 bytes for revisions 2 to 4, 32 for 5 and 6).
  std::span<const std::uint8_t> file_key() const { return file_key_; }
  // The Encrypt dictionary as given to open().
  const Dictionary& encrypt_dict() const { return encrypt_; }
  // The trailer's ID entry as given to open(), when there was one.
  const std::optional<Object>& trailer_id() const { return trailer_id_; }
  int version() const { return version_; }
  int revision() const { return revision_; }
  // P, the permission bits.
  std::int32_t permissions() const { return permissions_; }
  bool encrypt_metadata() const { return encrypt_metadata_; }

  // Decrypts one string of object `id`.
  Result<std::string> decrypt_string(ObjectId id, std::string_view bytes) const;
  // Decrypts the raw data of stream `id`. XRef streams, streams whose Crypt
  // filter is Identity, and Metadata streams when EncryptMetadata is false
  // come back unchanged.
  Result<std::vector<std::uint8_t>> decrypt_stream(ObjectId id, const Dictionary& stream_dict,
                                                   std::span<const std::uint8_t> bytes) const;
  // Decrypts in place every string of an object read as object `id` and, for
  // a stream, its data. The Encrypt dictionary's own object is left alone.
  // Objects read out of an object stream are not encrypted on their own:
  // decrypt the object stream, not them.
  Result<void> decrypt_object(ObjectId id, Object& object) const;

 private:
  enum class Method { None, Rc4, Aes128, Aes256 };

  SecurityHandler() = default;
  std::optional<Method> method_for(std::string_view crypt_filter_name) const;
  Result<std::vector<std::uint8_t>> decrypt_bytes(Method method, ObjectId id,
                                                  std::span<const std::uint8_t> bytes) const;
  Result<void> decrypt_in(ObjectId id, Object& object, int depth) const;

  Dictionary encrypt_;
  std::optional<Object> trailer_id_;
  std::optional<ObjectId> encrypt_ref_;
  std::vector<std::uint8_t> file_key_;
  PasswordMatch matched_ = PasswordMatch::User;
  int version_ = 0;
  int revision_ = 0;
  std::int32_t permissions_ = 0;
  bool encrypt_metadata_ = true;
  Method string_method_ = Method::None;
  Method stream_method_ = Method::None;
  // Crypt filters named in CF, for streams that pick their own.
  std::vector<std::pair<std::string, Method>> crypt_filters_;
};

}  // namespace pdfobj
