/*
 * Builds error values and turns them into text, either a sentence for people or a compact form for
 * diagnostics. Each factory sets the kind and just the fields that kind uses, and both text
 * functions switch on the kind to read those same fields back, so a new kind needs a factory and a
 * case in each. Form field names pass through the quoting helper in both forms, which keeps
 * control and invisible characters in them visible.
 */
#include <velmora_engine/error.hpp>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "utf.hpp"

namespace velmora_engine {
namespace {

// Characters written as \u{...} in a quoted string: controls, format and
// private-use characters, unassigned code points, separators other than the
// plain space, and combining marks that would attach to the quote.
bool is_printable(char32_t ch) {
  auto c = static_cast<UChar32>(ch);
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    case U_SPACE_SEPARATOR:
      // A no-break space (U+00A0) is in this category too and gets escaped, since it would look
      // like a plain space.
      return ch == U' ';
    default:
      return !u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
  }
}

}  // namespace

// The views point at string literals, so they stay valid for the whole run.
std::string_view kind_name(FormFieldKind kind) {
  switch (kind) {
    case FormFieldKind::Text:
      return "Text";
    case FormFieldKind::Checkbox:
      return "Checkbox";
    case FormFieldKind::RadioButton:
      return "RadioButton";
    case FormFieldKind::ComboBox:
      return "ComboBox";
    case FormFieldKind::ListBox:
      return "ListBox";
    case FormFieldKind::PushButton:
      return "PushButton";
    case FormFieldKind::Signature:
      return "Signature";
    case FormFieldKind::Unknown:
      return "Unknown";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers can
  // warn when a new kind is not handled.
  return "Unknown";
}

// Works on code points, not bytes, so a multi-byte character is kept or escaped as a whole. The
// text a"b followed by a tab becomes "a\"b\t", outer quotes included.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char32_t ch : utf::decode_utf8(text)) {
    switch (ch) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\0':
        out += "\\0";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      default:
        if (is_printable(ch)) {
          utf::append_utf8(out, ch);
        } else {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(ch));
        }
    }
  }
  out += '"';
  return out;
}

EngineError EngineError::binding_failed(std::string text) {
  return {.kind = Kind::BindingFailed, .text = std::move(text)};
}
EngineError EngineError::open_failed(std::string text) {
  return {.kind = Kind::OpenFailed, .text = std::move(text)};
}
EngineError EngineError::unknown_handle(DocHandle handle) {
  // Fields not named in these initializers keep their defaults, so text stays empty here and the
  // message has to read handle.
  return {.kind = Kind::UnknownHandle, .handle = handle};
}
EngineError EngineError::page_out_of_range(std::uint32_t index, std::uint32_t page_count) {
  return {.kind = Kind::PageOutOfRange, .index = index, .page_count = page_count};
}
EngineError EngineError::render_failed(std::string text) {
  return {.kind = Kind::RenderFailed, .text = std::move(text)};
}
EngineError EngineError::unknown_form_field(std::string name) {
  // The field name travels in text, which is why both text functions quote text for this kind.
  return {.kind = Kind::UnknownFormField, .text = std::move(name)};
}
EngineError EngineError::field_not_fillable(std::string name, FormFieldKind kind) {
  return {.kind = Kind::FieldNotFillable, .text = std::move(name), .field_kind = kind};
}
EngineError EngineError::save_failed(std::string text) {
  return {.kind = Kind::SaveFailed, .text = std::move(text)};
}

std::string EngineError::message() const {
  switch (kind) {
    case Kind::BindingFailed:
      return fmt::format("failed to load the PDFium library: {}", text);
    case Kind::OpenFailed:
      // The detail is appended unquoted, as part of the sentence; debug() quotes the same text.
      return fmt::format("failed to open document: {}", text);
    case Kind::UnknownHandle:
      return fmt::format("unknown document handle {}", handle);
    case Kind::PageOutOfRange:
      return fmt::format("page index {} out of range (document has {} pages)", index, page_count);
    case Kind::RenderFailed:
      return fmt::format("render failed: {}", text);
    case Kind::UnknownFormField:
      return fmt::format("no fillable form field named {}", quoted_text(text));
    case Kind::FieldNotFillable:
      return fmt::format("form field {} (type {}) cannot be filled with a plain value", quoted_text(text),
                         kind_name(field_kind));
    case Kind::SaveFailed:
      return fmt::format("save failed: {}", text);
  }
  return text;
}

std::string EngineError::debug() const {
  switch (kind) {
    case Kind::BindingFailed:
      return fmt::format("BindingFailed({})", quoted_text(text));
    case Kind::OpenFailed:
      return fmt::format("OpenFailed({})", quoted_text(text));
    case Kind::UnknownHandle:
      return fmt::format("UnknownHandle({})", handle);
    case Kind::PageOutOfRange:
      // The doubled braces print as single ones: index 7 in a document of 5 pages gives
      // PageOutOfRange { index: 7, page_count: 5 }.
      return fmt::format("PageOutOfRange {{ index: {}, page_count: {} }}", index, page_count);
    case Kind::RenderFailed:
      return fmt::format("RenderFailed({})", quoted_text(text));
    case Kind::UnknownFormField:
      return fmt::format("UnknownFormField({})", quoted_text(text));
    case Kind::FieldNotFillable:
      // The name is quoted but the kind is not, as in FieldNotFillable("total", Signature).
      return fmt::format("FieldNotFillable({}, {})", quoted_text(text), kind_name(field_kind));
    case Kind::SaveFailed:
      return fmt::format("SaveFailed({})", quoted_text(text));
  }
  return text;
}

}  // namespace velmora_engine
