/*
 * Turns an error's kind into the sentence that is shown for it. Some kinds fill in the detail
 * stored with them, such as `text` or `chars`; the Doc kind passes on the message of the document
 * error it wraps, and the others have fixed wording.
 */
#include <velmora_textedit/error.hpp>

#include <fmt/format.h>

#include <velmora_utf/utf.hpp>

namespace velmora_textedit {

std::string TextEditError::message() const {
  switch (kind) {
    case TextEditErrorKind::Decode:
      return fmt::format("failed to decode content stream: {}", text);
    case TextEditErrorKind::Encode:
      return fmt::format("failed to encode content stream: {}", text);
    case TextEditErrorKind::Redact:
      return text;
    case TextEditErrorKind::Doc:
      return doc.message();
    case TextEditErrorKind::NoToUnicode:
      return "this text's font provides no /ToUnicode table, so its glyph ids can't be mapped to characters "
             "(see velmora-textedit's font module doc)";
    case TextEditErrorKind::MissingGlyphs:
      // `chars` holds code points, so it has to become UTF-8 before it can join the message.
      return fmt::format("this document's embedded font subset has no glyph for: {}",
                         velmora_utf::to_utf8(chars));
    case TextEditErrorKind::NotInWinAnsi:
      return fmt::format(
          "the standard PDF fonts have no character for: {} (without an embedded font, text is limited to "
          "the "
          "Western European characters of WinAnsiEncoding)",
          velmora_utf::to_utf8(chars));
    case TextEditErrorKind::TooLong:
      return "the new text is too long for its line: it would run past the edge of the page. Shorten it, or "
             "split the change across lines";
    // strip_runs reports this when the operators at a run's recorded positions no longer match.
    case TextEditErrorKind::RunMoved:
      return "this text is no longer where it was on the page \xE2\x80\x94 re-open the document and try "
             "again";
    case TextEditErrorKind::NoRoom:
      return "the paragraph would grow into the text or drawing below it, and there is no room on this page "
             "to "
             "move that down. Shorten it, or make room below it first";
  }
  // Reached only when `kind` holds none of the values listed above.
  return {};
}

}  // namespace velmora_textedit
