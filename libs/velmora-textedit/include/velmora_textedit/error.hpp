#pragma once
// The one error type of text editing. Its message is what the user reads, so
// each says what went wrong and, where it helps, what to do next.

#include <expected>
#include <string>
#include <vector>

#include <pdfobj/error.hpp>
#include <velmora_doc/error.hpp>

namespace velmora_textedit {

// In declared order.
enum class TextEditErrorKind {
  Decode,  // text: the object layer's message for content it could not decode
  Encode,  // text: the object layer's message for operations it could not write
  Redact,  // text: the redaction error's own message
  Doc,     // doc: the document model's error
  NoToUnicode,
  MissingGlyphs,  // chars
  NotInWinAnsi,   // chars
  TooLong,
  RunMoved,
  NoRoom,
};

struct TextEditError {
  TextEditErrorKind kind = TextEditErrorKind::Decode;
  std::string text;
  velmora_doc::DocError doc;
  std::vector<char32_t> chars;

  static TextEditError decode(const pdfobj::Error& e) {
    return {TextEditErrorKind::Decode, e.message(), {}, {}};
  }
  static TextEditError encode(const pdfobj::Error& e) {
    return {TextEditErrorKind::Encode, e.message(), {}, {}};
  }
  static TextEditError redact(std::string message) {
    return {TextEditErrorKind::Redact, std::move(message), {}, {}};
  }
  static TextEditError from_doc(velmora_doc::DocError e) {
    return {TextEditErrorKind::Doc, {}, std::move(e), {}};
  }
  static TextEditError no_to_unicode() { return {TextEditErrorKind::NoToUnicode, {}, {}, {}}; }
  static TextEditError missing_glyphs(std::vector<char32_t> c) {
    return {TextEditErrorKind::MissingGlyphs, {}, {}, std::move(c)};
  }
  static TextEditError not_in_winansi(std::vector<char32_t> c) {
    return {TextEditErrorKind::NotInWinAnsi, {}, {}, std::move(c)};
  }
  static TextEditError too_long() { return {TextEditErrorKind::TooLong, {}, {}, {}}; }
  static TextEditError run_moved() { return {TextEditErrorKind::RunMoved, {}, {}, {}}; }
  static TextEditError no_room() { return {TextEditErrorKind::NoRoom, {}, {}, {}}; }

  // The user-facing text.
  std::string message() const;
};

template <class T>
using TextEditResult = std::expected<T, TextEditError>;

}  // namespace velmora_textedit
