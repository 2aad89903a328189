/*
 * Maps each error kind to its user-facing sentence, adding `detail` for the read, write,
 * randomness and encryption failures only.
 */
#include <velmora_crypt/error.hpp>

#include <fmt/format.h>

namespace velmora_crypt {

// `detail` is inserted as it stands, so code that creates an error must keep passwords out of it.
std::string CryptError::message() const {
  switch (kind) {
    case Read:
      return fmt::format("couldn't read the document: {}", detail);
    case Write:
      return fmt::format("couldn't write the encrypted document: {}", detail);
    case AlreadyProtected:
      return "this document is already password-protected";
    case NoPages:
      return "this document couldn't be read well enough to encrypt it safely \u2014 it parsed to a document "
             "with no pages, so encrypting it would produce a file nothing can open";
    case EmptyPassword:
      return "a password is required";
    case Randomness:
      return fmt::format("couldn't gather randomness for the encryption key: {}", detail);
    case EncryptionFailed:
      return fmt::format("encryption failed: {}", detail);
    case PasswordProtected:
      return "this document is password-protected";
    case WrongPassword:
      return "that password didn't open the document";
  }
  // Reached only when `kind` holds a value outside the enum; leaving out a default case lets
  // compilers warn about a kind without text.
  return "encryption failed";
}

}  // namespace velmora_crypt
