// The form field commands: listing and filling fields, creating a text field
// or check box, moving, resizing or restyling one, reading its style, and
// flattening fields and annotations into the pages.

#include <velmora_session/flatten.hpp>
#include <velmora_session/forms.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {
namespace session_forms = velmora_session::forms;

namespace forms {

// Keeps the typed result and only changes the error type, through command_result; turning it into
// JSON is left to the row below. That way the function can also be called directly, without a
// dispatcher or JSON arguments.
std::expected<std::vector<session_forms::FormFieldDto>, CommandError> list_form_fields_cmd(
    AppContext& app, std::uint64_t handle) {
  return command_result(session_forms::list_form_fields_impl(*app.session, handle));
}

}  // namespace forms

namespace field_create {

// Success gives the information of the opened document, not of the new field, so a caller that
// wants the field's details has to list the fields.
std::expected<velmora_session::OpenedDocumentInfo, CommandError> create_form_field_cmd(
    AppContext& app, const session_forms::CreateFormFieldRequest& request) {
  return command_result(session_forms::create_form_field_impl(*app.session, request));
}

// Same answer as creating a field: document information on success, a CommandError on failure.
std::expected<velmora_session::OpenedDocumentInfo, CommandError> update_form_field_cmd(
    AppContext& app, const session_forms::UpdateFormFieldRequest& request) {
  return command_result(session_forms::update_form_field_impl(*app.session, request));
}

}  // namespace field_create

void register_form_commands(Dispatcher& dispatcher) {
  // Each handler takes two steps: command_result settles the error type, then reply makes the JSON
  // answer. The list, create and update rows get the first step from the functions above; the
  // others do both in place.
  add_commands(
      dispatcher,
      {
          row<manifest::list_form_fields_cmd>([](AppContext& app, std::uint64_t handle) {
            return reply(forms::list_form_fields_cmd(app, handle));
          }),
          row<manifest::fill_form_fields_cmd>([](AppContext& app, session_forms::FillFormRequest request) {
            // The request is taken by value, unlike in the rows below, so that the field values
            // can be moved into the session call instead of copied.
            return reply(
                command_result(session_forms::fill_form_fields_impl(*app.session, std::move(request))));
          }),
          row<manifest::create_form_field_cmd>(
              [](AppContext& app, const session_forms::CreateFormFieldRequest& request) {
                return reply(field_create::create_form_field_cmd(app, request));
              }),
          row<manifest::update_form_field_cmd>(
              [](AppContext& app, const session_forms::UpdateFormFieldRequest& request) {
                return reply(field_create::update_form_field_cmd(app, request));
              }),
          row<manifest::form_field_style_cmd>(
              [](AppContext& app, const session_forms::FormFieldStyleRequest& request) {
                return reply(command_result(session_forms::form_field_style_impl(*app.session, request)));
              }),
          row<manifest::flatten_document_cmd>(
              [](AppContext& app, const velmora_session::flatten::FlattenDocumentRequest& request) {
                return reply(
                    command_result(velmora_session::flatten::flatten_document_impl(*app.session, request)));
              }),
      });
}

}  // namespace velmora_desktop_lib
