#pragma once
// The error of every session operation. The variant decides which command error
// the page receives; the text is shown as it is.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace velmora_session {

class SessionError {
 public:
  enum class Kind { Engine, Doc, PasswordRequired, Annot, UnknownHandle, Io };

  static SessionError engine(std::string text) { return {Kind::Engine, std::move(text), 0}; }
  static SessionError doc(std::string text) { return {Kind::Doc, std::move(text), 0}; }
  static SessionError password_required() { return {Kind::PasswordRequired, {}, 0}; }
  static SessionError annot(std::string text) { return {Kind::Annot, std::move(text), 0}; }
  static SessionError unknown_handle(std::uint64_t handle) { return {Kind::UnknownHandle, {}, handle}; }
  /// `text` is the operating system's description of the failure.
  static SessionError io(std::string text) { return {Kind::Io, std::move(text), 0}; }
  static SessionError io(const std::error_code& ec) { return io(ec.message()); }
  /// A failure on a file the user named: the text leads with the file's path,
  /// as in "/home/ann/report.pdf: No such file or directory".
  static SessionError file_io(const std::filesystem::path& path, const std::error_code& ec);

  Kind kind() const { return kind_; }
  /// The carried text (Engine, Doc, Annot, Io); empty for the others.
  const std::string& text() const { return text_; }
  /// The handle carried by UnknownHandle.
  std::uint64_t handle() const { return handle_; }

  /// The user-facing text.
  std::string message() const;

  friend bool operator==(const SessionError&, const SessionError&) = default;

 private:
  SessionError(Kind kind, std::string text, std::uint64_t handle)
      : kind_(kind), text_(std::move(text)), handle_(handle) {}

  Kind kind_;
  std::string text_;
  std::uint64_t handle_;
};

template <class T>
using SessionResult = std::expected<T, SessionError>;

/// Any feature component's error, carried as Doc by its display text.
template <class E>
SessionError doc_error(const E& error) {
  return SessionError::doc(error.message());
}

}  // namespace velmora_session
