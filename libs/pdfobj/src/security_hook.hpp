// The loader's view of the standard security handler: authenticate once,
// then decrypt the strings and streams of each object read from the file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pdfobj/error.hpp"
#include "pdfobj/object.hpp"

namespace pdfobj::detail {

class Decryptor {
 public:
  virtual ~Decryptor() = default;
  // Decrypts every string and stream of `object`, stored under `id`.
  virtual Result<void> decrypt(ObjectId id, Object& object) = 0;
};

// Authenticates `password` (none: the empty password) against the Encrypt
// dictionary (its entries already resolved); a refusal is ErrorKind::Password
// with a text that names the password.
Result<std::unique_ptr<Decryptor>> open_security(const Dictionary& encrypt, const Object* trailer_id,
                                                 std::optional<ObjectId> encrypt_ref,
                                                 const std::optional<std::string>& password);

}  // namespace pdfobj::detail
