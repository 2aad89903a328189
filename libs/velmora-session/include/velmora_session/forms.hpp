#pragma once
// The interactive form of an open document: filling fields through the engine
// (finished by our own writer), creating and restyling fields (each one
// commit), reading a field's style, and the JSON records the page exchanges.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_engine/records.hpp>
#include <velmora_forms/create.hpp>
#include <velmora_forms/style.hpp>
#include <velmora_json/json.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::forms {

using Rect = std::array<float, 4>;  // x0, y0, x1, y1 in page space, as the page sends them
using Rgb = std::array<float, 3>;

struct FillFormRequest {
  Handle handle = 0;
  std::map<std::string, std::string> values;  // fully qualified field name -> value text
};

/// The page's names for the engine's field kinds, one for one.
using FormFieldKindDto = velmora_engine::FormFieldKind;

struct FormFieldOptionDto {
  std::optional<std::string> label;
  bool is_selected = false;
};

/// The page's view of one widget, member by member from the engine's listing.
struct FormFieldDto {
  std::uint32_t page_index = 0;
  std::string name;
  FormFieldKindDto kind = FormFieldKindDto::Unknown;
  Rect rect{};
  std::optional<std::string> value;
  std::optional<bool> is_checked;
  bool is_read_only = false;
  std::vector<FormFieldOptionDto> options;

  static FormFieldDto from(const velmora_engine::FormField& field);
};

struct FieldStyleDto {
  velmora_forms::FieldFont font;
  float font_size = 0;  // 0 is automatic
  Rgb color{0, 0, 0};
  velmora_forms::CheckStyle check_style = velmora_forms::CheckStyle::Check;

  static FieldStyleDto from(const velmora_forms::FieldStyle& style);
  velmora_forms::FieldStyle to_style() const;
};

struct CreateFormFieldRequest {
  Handle handle = 0;
  std::uint32_t page_index = 0;
  Rect rect{};
  std::string name;
  velmora_forms::NewFieldKind kind = velmora_forms::NewFieldKind::Text;
  std::optional<FieldStyleDto> style;
};

struct UpdateFormFieldRequest {
  Handle handle = 0;
  std::uint32_t page_index = 0;
  std::string name;
  std::optional<Rect> rect;  // picks the widget among several of that name
  std::optional<Rect> new_rect;
  std::optional<velmora_forms::FieldFont> font;
  std::optional<float> font_size;
  std::optional<Rgb> color;
  std::optional<velmora_forms::CheckStyle> check_style;
};

struct FormFieldStyleRequest {
  Handle handle = 0;
  std::uint32_t page_index = 0;
  std::string name;
  std::optional<Rect> rect;
};

/// The engine's listing of the document's widgets, in page and annotation order.
SessionResult<std::vector<FormFieldDto>> list_form_fields_impl(SessionState& state, Handle handle);

/// Fills the named fields and replaces the working copy with the result (one
/// undo step, not date-stamped). The engine fills a private copy opened from
/// the working copy, so a refused fill leaves the document as it was.
SessionResult<OpenedDocumentInfo> fill_form_fields_impl(SessionState& state, FillFormRequest request);

/// Turns the engine's serialisation into the finished file: button states as
/// names, the requested button states and choice values set, and the
/// appearances of the requested fields drawn again. Answers `bytes` unchanged
/// when nothing needed doing.
SessionResult<std::vector<std::uint8_t>> finish_saved_form(
    std::vector<std::uint8_t> bytes, const std::set<std::string>& requested,
    const std::map<std::string, std::string>& choice_values,
    const std::map<std::string, std::string>& button_values);

/// The style of the widget; nothing is written.
SessionResult<FieldStyleDto> form_field_style_impl(SessionState& state, const FormFieldStyleRequest& request);

/// The style of the editable text nearest to `rect` on the page (the default
/// style when there is none); never fails.
velmora_forms::FieldStyle style_near(const velmora_doc::Document& doc, std::uint32_t page_index,
                                     const Rect& rect);

SessionResult<OpenedDocumentInfo> create_form_field_impl(SessionState& state,
                                                         const CreateFormFieldRequest& request);
SessionResult<OpenedDocumentInfo> update_form_field_impl(SessionState& state,
                                                         const UpdateFormFieldRequest& request);

}  // namespace velmora_session::forms

// ---- JSON forms ----------------------------------------------------------

template <>
struct velmora_json::EnumNames<velmora_session::forms::FormFieldKindDto> {
  using K = velmora_session::forms::FormFieldKindDto;
  static constexpr std::string_view type = "enum FormFieldKindDto";
  static constexpr std::array<std::pair<std::string_view, K>, 8> values{{{"text", K::Text},
                                                                         {"checkbox", K::Checkbox},
                                                                         {"radioButton", K::RadioButton},
                                                                         {"comboBox", K::ComboBox},
                                                                         {"listBox", K::ListBox},
                                                                         {"pushButton", K::PushButton},
                                                                         {"signature", K::Signature},
                                                                         {"unknown", K::Unknown}}};
};
template <>
struct velmora_json::EnumNames<velmora_forms::NewFieldKind> {
  using K = velmora_forms::NewFieldKind;
  static constexpr std::string_view type = "enum NewFieldKindDto";
  static constexpr std::array<std::pair<std::string_view, K>, 2> values{
      {{"text", K::Text}, {"checkbox", K::Checkbox}}};
};
template <>
struct velmora_json::EnumNames<velmora_forms::FieldFont> {
  using F = velmora_forms::FieldFont;
  static constexpr std::string_view type = "enum FieldFontDto";
  static constexpr std::array<std::pair<std::string_view, F>, 3> values{
      {{"helvetica", F::Helvetica}, {"times", F::Times}, {"courier", F::Courier}}};
};
template <>
struct velmora_json::EnumNames<velmora_forms::CheckStyle> {
  using C = velmora_forms::CheckStyle;
  static constexpr std::string_view type = "enum CheckStyleDto";
  static constexpr std::array<std::pair<std::string_view, C>, 4> values{
      {{"check", C::Check}, {"cross", C::Cross}, {"circle", C::Circle}, {"square", C::Square}}};
};
template <>
struct velmora_json::Codec<velmora_session::forms::FillFormRequest> {
  static Result<velmora_session::forms::FillFormRequest> read(const Json& v);
};

VELMORA_JSON_RECORD(velmora_session::forms::FormFieldOptionDto, "FormFieldOptionDto",
                    velmora_json::field("label", &velmora_session::forms::FormFieldOptionDto::label),
                    velmora_json::field("isSelected",
                                        &velmora_session::forms::FormFieldOptionDto::is_selected))
VELMORA_JSON_RECORD(velmora_session::forms::FormFieldDto, "FormFieldDto",
                    velmora_json::field("pageIndex", &velmora_session::forms::FormFieldDto::page_index),
                    velmora_json::field("name", &velmora_session::forms::FormFieldDto::name),
                    velmora_json::field("kind", &velmora_session::forms::FormFieldDto::kind),
                    velmora_json::field("rect", &velmora_session::forms::FormFieldDto::rect),
                    velmora_json::field("value", &velmora_session::forms::FormFieldDto::value),
                    velmora_json::field("isChecked", &velmora_session::forms::FormFieldDto::is_checked),
                    velmora_json::field("isReadOnly", &velmora_session::forms::FormFieldDto::is_read_only),
                    velmora_json::field("options", &velmora_session::forms::FormFieldDto::options))
VELMORA_JSON_RECORD(velmora_session::forms::FieldStyleDto, "FieldStyleDto",
                    velmora_json::field("font", &velmora_session::forms::FieldStyleDto::font),
                    velmora_json::field("fontSize", &velmora_session::forms::FieldStyleDto::font_size),
                    velmora_json::field("color", &velmora_session::forms::FieldStyleDto::color),
                    velmora_json::field("checkStyle", &velmora_session::forms::FieldStyleDto::check_style))
VELMORA_JSON_RECORD(velmora_session::forms::CreateFormFieldRequest, "CreateFormFieldRequest",
                    velmora_json::field("handle", &velmora_session::forms::CreateFormFieldRequest::handle),
                    velmora_json::field("pageIndex",
                                        &velmora_session::forms::CreateFormFieldRequest::page_index),
                    velmora_json::field("rect", &velmora_session::forms::CreateFormFieldRequest::rect),
                    velmora_json::field("name", &velmora_session::forms::CreateFormFieldRequest::name),
                    velmora_json::field("kind", &velmora_session::forms::CreateFormFieldRequest::kind),
                    velmora_json::field("style", &velmora_session::forms::CreateFormFieldRequest::style))
VELMORA_JSON_RECORD(
    velmora_session::forms::UpdateFormFieldRequest, "UpdateFormFieldRequest",
    velmora_json::field("handle", &velmora_session::forms::UpdateFormFieldRequest::handle),
    velmora_json::field("pageIndex", &velmora_session::forms::UpdateFormFieldRequest::page_index),
    velmora_json::field("name", &velmora_session::forms::UpdateFormFieldRequest::name),
    velmora_json::field("rect", &velmora_session::forms::UpdateFormFieldRequest::rect),
    velmora_json::field("newRect", &velmora_session::forms::UpdateFormFieldRequest::new_rect),
    velmora_json::field("font", &velmora_session::forms::UpdateFormFieldRequest::font),
    velmora_json::field("fontSize", &velmora_session::forms::UpdateFormFieldRequest::font_size),
    velmora_json::field("color", &velmora_session::forms::UpdateFormFieldRequest::color),
    velmora_json::field("checkStyle", &velmora_session::forms::UpdateFormFieldRequest::check_style))
VELMORA_JSON_RECORD(velmora_session::forms::FormFieldStyleRequest, "FormFieldStyleRequest",
                    velmora_json::field("handle", &velmora_session::forms::FormFieldStyleRequest::handle),
                    velmora_json::field("pageIndex",
                                        &velmora_session::forms::FormFieldStyleRequest::page_index),
                    velmora_json::field("name", &velmora_session::forms::FormFieldStyleRequest::name),
                    velmora_json::field("rect", &velmora_session::forms::FormFieldStyleRequest::rect))
