#pragma once
// The one error of password encryption and of opening protected files.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace velmora_crypt {

struct CryptError {
  enum Kind : std::uint8_t {
    Read,   // detail: the reader's error text
    Write,  // detail: the writer's error text
    AlreadyProtected,
    NoPages,
    EmptyPassword,
    Randomness,        // detail: the random source's error text
    EncryptionFailed,  // detail: what went wrong inside
    PasswordProtected,
    WrongPassword,
  };

  Kind kind = Read;
  std::string detail;

  CryptError() = default;
  CryptError(Kind k, std::string d = {}) : kind(k), detail(std::move(d)) {}

  /// The text shown to the user. Never contains a password.
  std::string message() const;
};

template <class T>
using Result = std::expected<T, CryptError>;

}  // namespace velmora_crypt
