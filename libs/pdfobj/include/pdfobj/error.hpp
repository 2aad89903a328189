#pragma once
// The one error type of the PDF object layer.

#include <expected>
#include <string>
#include <utility>

namespace pdfobj {

enum class ErrorKind {
  Parse,        // malformed syntax that repair could not get past
  Limit,        // a safety limit (depth, count, size) was reached
  Missing,      // an object that was asked for is not in the graph
  Filter,       // a stream filter is unsupported or its data is corrupt
  Password,     // the file is encrypted and the password is missing or wrong
  Encrypted,    // an operation that needs decrypted data met an encrypted graph
  Write,        // a value cannot be written (non-finite real, ...)
  Unsupported,  // a valid feature this layer does not handle
};

struct Error {
  ErrorKind kind = ErrorKind::Parse;
  std::string text;

  Error() = default;
  Error(ErrorKind k, std::string t) : kind(k), text(std::move(t)) {}

  // The user-facing text (lower case, no final full stop).
  std::string message() const { return text; }

  static Error parse(std::string t) { return {ErrorKind::Parse, std::move(t)}; }
  static Error limit(std::string t) { return {ErrorKind::Limit, std::move(t)}; }
  static Error missing(std::string t) { return {ErrorKind::Missing, std::move(t)}; }
  static Error filter(std::string t) { return {ErrorKind::Filter, std::move(t)}; }
  static Error password(std::string t) { return {ErrorKind::Password, std::move(t)}; }
  static Error encrypted(std::string t) { return {ErrorKind::Encrypted, std::move(t)}; }
  static Error write(std::string t) { return {ErrorKind::Write, std::move(t)}; }
  static Error unsupported(std::string t) { return {ErrorKind::Unsupported, std::move(t)}; }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string text) {
  return std::unexpected<Error>(Error(kind, std::move(text)));
}

}  // namespace pdfobj
