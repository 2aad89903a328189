/*
 * Holds a command's failure as a kind plus the detail that kind carries, a text or a handle. Code
 * outside the class builds one through the static factories, which pair kind and detail, and
 * to_json turns it into the page's value.
 */
#pragma once
// The one error every command answers to the page.

#include <cstdint>
#include <string>
#include <variant>

#include <velmora_json/json.hpp>

namespace velmora_desktop_lib {

class CommandError {
 public:
  enum class Kind { Engine, Doc, Annot, Ocr, UnknownHandle, Io, PasswordRequired };

  static CommandError engine(std::string text) { return {Kind::Engine, std::move(text)}; }
  static CommandError doc(std::string text) { return {Kind::Doc, std::move(text)}; }
  static CommandError annot(std::string text) { return {Kind::Annot, std::move(text)}; }
  static CommandError ocr(std::string text) { return {Kind::Ocr, std::move(text)}; }
  static CommandError io(std::string text) { return {Kind::Io, std::move(text)}; }
  // Leaves the text empty, since the number alone is the detail.
  static CommandError unknown_handle(std::uint64_t handle) { return {Kind::UnknownHandle, {}, handle}; }
  static CommandError password_required() { return {Kind::PasswordRequired, {}}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // Zero for the other kinds, so check kind() before using it.
  std::uint64_t handle() const { return handle_; }

  /// The externally tagged form the page receives: {"Engine": "text"},
  /// {"UnknownHandle": 12} or the bare string "PasswordRequired".
  velmora_json::Json to_json() const;

 private:
  // Must stay non-explicit: the factories return braced lists, which an explicit constructor would
  // reject.
  CommandError(Kind kind, std::string text, std::uint64_t handle = 0)
      : kind_(kind), text_(std::move(text)), handle_(handle) {}
  Kind kind_;
  std::string text_;
  std::uint64_t handle_ = 0;
};

}  // namespace velmora_desktop_lib
