#pragma once
// How the errors of the components under the session become SessionError,
// each keeping its display text.

#include <velmora_crypt/error.hpp>
#include <velmora_doc/error.hpp>
#include <velmora_engine/error.hpp>
#include <velmora_session/error.hpp>

namespace velmora_session {

inline SessionError to_session_error(const velmora_engine::EngineError& e) {
  return SessionError::engine(e.message());
}
inline SessionError to_session_error(const velmora_doc::DocError& e) {
  return SessionError::doc(e.message());
}
/// "this document is password-protected" is PasswordRequired; every other text is Doc.
inline SessionError to_session_error(const velmora_crypt::CryptError& e) {
  if (e.kind == velmora_crypt::CryptError::PasswordProtected) return SessionError::password_required();
  return SessionError::doc(e.message());
}

}  // namespace velmora_session
