/*
 * Authenticates against a file's Encrypt dictionary once and wraps the resulting handler as a
 * Decryptor, so that the caller sees only that interface. The returned object owns the handler and
 * forwards each decrypt call to it.
 */
#include "security_hook.hpp"

#include "pdfobj/security.hpp"

namespace pdfobj::detail {

namespace {

class StandardDecryptor : public Decryptor {
 public:
  explicit StandardDecryptor(SecurityHandler handler) : handler_(std::move(handler)) {}
  Result<void> decrypt(ObjectId id, Object& object) override { return handler_.decrypt_object(id, object); }

 private:
  SecurityHandler handler_;
};

}  // namespace

Result<std::unique_ptr<Decryptor>> open_security(const Dictionary& encrypt, const Object* trailer_id,
                                                 std::optional<ObjectId> encrypt_ref,
                                                 const std::optional<std::string>& password) {
  // No password is tried as the empty one.
  auto handler = SecurityHandler::open(encrypt, trailer_id, password.value_or(std::string()), encrypt_ref);
  if (!handler) return std::unexpected(handler.error());
  return std::make_unique<StandardDecryptor>(std::move(*handler));
}

}  // namespace pdfobj::detail
