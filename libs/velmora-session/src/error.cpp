/*
 * Builds the text of session errors: fixed wording for some kinds, the stored text alone for
 * engine, document and annotation errors.
 */
#include "velmora_session/error.hpp"

#include <fmt/format.h>
#include <velmora_utf/utf.hpp>

namespace velmora_session {

// The path goes in lossily, so a name that isn't valid UTF-8 still gives a readable message.
SessionError SessionError::file_io(const std::filesystem::path& path, const std::error_code& ec) {
  return io(fmt::format("{}: {}", velmora_utf::utf8_lossy(path.native()), ec.message()));
}

std::string SessionError::message() const {
  switch (kind_) {
    case Kind::PasswordRequired:
      return "this document is password-protected";
    case Kind::UnknownHandle:
      return fmt::format("unknown document handle {}", handle_);
    case Kind::Io:
      return fmt::format("I/O error: {}", text_);
    case Kind::Engine:
    case Kind::Doc:
    case Kind::Annot:
      break;
  }
  return text_;
}

}  // namespace velmora_session
