/*
 * Builds redaction errors and words them: decode and encode errors carry their own text in
 * `detail`, which gets a prefix when read, while a document error carries the `DocError` itself,
 * whose message is passed on unchanged.
 */
#include <velmora_redact/redact.hpp>

#include <fmt/format.h>

namespace velmora_redact {

RedactError RedactError::decode(std::string message) {
  return {RedactErrorKind::Decode, std::move(message), {}};
}

RedactError RedactError::encode(std::string message) {
  return {RedactErrorKind::Encode, std::move(message), {}};
}

RedactError RedactError::from_doc(velmora_doc::DocError e) {
  return {RedactErrorKind::Doc, {}, std::move(e)};
}

std::string RedactError::message() const {
  switch (kind) {
    case RedactErrorKind::Decode:
      return fmt::format("failed to decode content stream: {}", detail);
    case RedactErrorKind::Encode:
      return fmt::format("failed to encode content stream: {}", detail);
    case RedactErrorKind::Doc:
      break;
  }
  // `Doc` breaks out to here, leaving no path without a return.
  return doc.message();
}

}  // namespace velmora_redact
