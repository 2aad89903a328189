#pragma once
// The engine's one error type.

#include <velmora_engine/records.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velmora_engine {

struct EngineError {
  enum class Kind : std::uint8_t {
    BindingFailed,
    OpenFailed,
    UnknownHandle,
    PageOutOfRange,
    RenderFailed,
    UnknownFormField,
    FieldNotFillable,
    SaveFailed,
  };

  Kind kind = Kind::RenderFailed;
  /// The description (BindingFailed, OpenFailed, RenderFailed, SaveFailed) or
  /// the field name (UnknownFormField, FieldNotFillable).
  std::string text;
  DocHandle handle = 0;                               // UnknownHandle
  std::uint32_t index = 0;                            // PageOutOfRange
  std::uint32_t page_count = 0;                       // PageOutOfRange
  FormFieldKind field_kind = FormFieldKind::Unknown;  // FieldNotFillable

  static EngineError binding_failed(std::string text);
  static EngineError open_failed(std::string text);
  static EngineError unknown_handle(DocHandle handle);
  static EngineError page_out_of_range(std::uint32_t index, std::uint32_t page_count);
  static EngineError render_failed(std::string text);
  static EngineError unknown_form_field(std::string name);
  static EngineError field_not_fillable(std::string name, FormFieldKind kind);
  static EngineError save_failed(std::string text);

  /// The user-facing text, e.g. "unknown document handle 7".
  std::string message() const;
  /// The structural form naming the variant and its fields, e.g.
  /// `PageOutOfRange { index: 3, page_count: 3 }`.
  std::string debug() const;

  bool operator==(const EngineError&) const = default;
};

template <class T>
using Result = std::expected<T, EngineError>;

/// `text` in double quotes with \" \\ \0 \t \r \n escaped and other characters
/// that are not printable written as \u{hex}.
std::string quoted_text(std::string_view text);

}  // namespace velmora_engine
