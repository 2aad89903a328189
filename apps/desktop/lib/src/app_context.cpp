/*
 * Connects the session layer to the command layer: it turns session errors into the errors that
 * commands answer with, and fills one dispatcher with the command groups. The error translation
 * keeps the kind, and carries along a text or a handle where that kind has one.
 */
#include "velmora_desktop_lib/app_context.hpp"

#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {

CommandError to_command_error(const velmora_session::SessionError& error) {
  using Kind = velmora_session::SessionError::Kind;
  // There is no default label, so compilers that check enum switches can point out a kind added
  // later.
  switch (error.kind()) {
    case Kind::Engine:
      return CommandError::engine(error.text());
    case Kind::Doc:
      return CommandError::doc(error.text());
    // This kind stands alone; no text goes with it.
    case Kind::PasswordRequired:
      return CommandError::password_required();
    case Kind::Annot:
      return CommandError::annot(error.text());
    case Kind::UnknownHandle:
      return CommandError::unknown_handle(error.handle());
    case Kind::Io:
      return CommandError::io(error.text());
  }
  // Reached only by a value outside the cases above; the full message then travels as a Doc error.
  return CommandError::doc(error.message());
}

void register_all_commands(Dispatcher& dispatcher) {
  register_document_commands(dispatcher);
  register_search_commands(dispatcher);
  register_page_commands(dispatcher);
  register_properties_commands(dispatcher);
  register_textedit_commands(dispatcher);
  register_annotation_commands(dispatcher);
  register_form_commands(dispatcher);
  register_stamp_commands(dispatcher);
  register_convert_commands(dispatcher);
  register_redact_commands(dispatcher);
  register_ocr_commands(dispatcher);
  register_compare_commands(dispatcher);
  register_compress_commands(dispatcher);
  register_encrypt_commands(dispatcher);
  register_flow_commands(dispatcher);
  register_signature_commands(dispatcher);
}

}  // namespace velmora_desktop_lib
