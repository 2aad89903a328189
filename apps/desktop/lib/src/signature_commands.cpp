// The signature and XFDF commands: placing a picture or a typed signature,
// outlining typed text, listing the file's digital signatures, and exporting
// and importing annotations as XFDF files.

#include <velmora_session/atomic_file.hpp>
#include <velmora_session/placed_signatures.hpp>
#include <velmora_session/signatures.hpp>
#include <velmora_session/xfdf.hpp>
#include <velmora_utf/utf.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib::xfdf {

// The document to export and the file to write; the path is used as the page gave it.
struct ExportXfdfRequest {
  std::uint64_t handle = 0;
  std::string output_path;
};
// Echoes the requested path, with the count that the session's export reported.
struct ExportXfdfResult {
  std::string path;
  std::size_t exported = 0;
};
// The open document that receives the annotations and the file they are read from.
struct ImportXfdfRequest {
  std::uint64_t handle = 0;
  std::string input_path;
};

}  // namespace velmora_desktop_lib::xfdf

// The records stand at global scope, outside the namespace that declares the types, hence the full
// names. The keys are what the page sends and reads.
VELMORA_JSON_RECORD(velmora_desktop_lib::xfdf::ExportXfdfRequest, "ExportXfdfRequest",
                    velmora_json::field("handle", &velmora_desktop_lib::xfdf::ExportXfdfRequest::handle),
                    velmora_json::field("outputPath",
                                        &velmora_desktop_lib::xfdf::ExportXfdfRequest::output_path))
VELMORA_JSON_RECORD(velmora_desktop_lib::xfdf::ExportXfdfResult, "ExportXfdfResult",
                    velmora_json::field("path", &velmora_desktop_lib::xfdf::ExportXfdfResult::path),
                    velmora_json::field("exported", &velmora_desktop_lib::xfdf::ExportXfdfResult::exported))
VELMORA_JSON_RECORD(velmora_desktop_lib::xfdf::ImportXfdfRequest, "ImportXfdfRequest",
                    velmora_json::field("handle", &velmora_desktop_lib::xfdf::ImportXfdfRequest::handle),
                    velmora_json::field("inputPath",
                                        &velmora_desktop_lib::xfdf::ImportXfdfRequest::input_path))

namespace velmora_desktop_lib::placed_signatures {

namespace session = velmora_session::placed_signatures;

// Takes the request by value so that its contents can be moved on into the session instead of
// copied. The session's error, if there is one, becomes a CommandError in command_result.
std::expected<velmora_session::OpenedDocumentInfo, CommandError> add_image_signature_cmd(
    AppContext& app, session::AddImageSignatureRequest request) {
  return command_result(session::add_image_signature_impl(*app.session, std::move(request)));
}

// Takes no AppContext: outlining depends on the request alone and touches no open document.
std::expected<session::VectorSignatureDto, CommandError> outline_typed_signature_cmd(
    session::OutlineTypedSignatureRequest request) {
  return command_result(session::outline_typed_signature(std::move(request)));
}

}  // namespace velmora_desktop_lib::placed_signatures

namespace velmora_desktop_lib::xfdf {

using velmora_session::SessionError;

// Builds the whole XFDF text in memory first and only then writes it, so an export that fails
// leaves the target file untouched. Failures of the export keep the session's error, while
// failures of the write are reported as io errors.
std::expected<ExportXfdfResult, CommandError> export_xfdf_cmd(AppContext& app,
                                                              const ExportXfdfRequest& request) {
  auto exported = velmora_session::xfdf::export_xfdf_impl(*app.session, request.handle);
  if (!exported) return std::unexpected(to_command_error(exported.error()));
  // A view of the text, not a copy: exported must stay alive and unchanged until replace_file
  // returns.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(exported->text.data()), exported->text.size());
  auto written = velmora_session::replace_file(
      request.output_path, velmora_session::short_temp_name(), bytes,
      velmora_session::ReplaceOptions{
          .mode = velmora_session::FileMode::KeepTarget, .sync = true, .follow_target_link = true});
  if (!written) return std::unexpected(CommandError::io(written.error().message()));
  return ExportXfdfResult{request.output_path, exported->exported};
}

// Reads the whole file, checks that it is UTF-8, and only then hands it to the session, so a file
// that cannot be read or decoded never reaches the document.
std::expected<velmora_session::xfdf::ImportXfdfDto, CommandError> import_xfdf_cmd(
    AppContext& app, const ImportXfdfRequest& request) {
  auto bytes = velmora_session::read_whole_file(request.input_path);
  if (!bytes) return std::unexpected(CommandError::io(bytes.error().message()));
  // Points into bytes, which therefore has to outlive the import call below.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The lossy conversion replaces malformed sequences, so any difference means the input was not
  // valid. A UTF-16 file that begins with the bytes FF FE is refused here, for example, while an
  // empty file compares equal and goes on to the import.
  if (velmora_utf::utf8_lossy(text) != text)
    return std::unexpected(CommandError::io("the file is not UTF-8 text"));
  return command_result(velmora_session::xfdf::import_xfdf_impl(*app.session, request.handle, text));
}

}  // namespace velmora_desktop_lib::xfdf

namespace velmora_desktop_lib {

// Rows whose function already yields a CommandError go through reply; rows that call the session
// directly go through session_reply, which takes the session's own result. Mixing the two up would
// hand a helper the wrong error type.
void register_signature_commands(Dispatcher& dispatcher) {
  namespace session = velmora_session::placed_signatures;

  add_commands(
      dispatcher,
      {
          row<manifest::add_image_signature_cmd>(
              [](AppContext& app, session::AddImageSignatureRequest request) {
                return reply(placed_signatures::add_image_signature_cmd(app, std::move(request)));
              }),
          row<manifest::add_vector_signature_cmd>(
              [](AppContext& app, session::AddVectorSignatureRequest request) {
                // Calls the session without a wrapper in between, unlike the image row, but moves
                // its request on in the same way.
                return session_reply(session::add_vector_signature_impl(*app.session, std::move(request)));
              }),
          row<manifest::outline_typed_signature_cmd>(
              [](AppContext&, session::OutlineTypedSignatureRequest request) {
                // The context is left unnamed because this command does not need the session.
                return reply(placed_signatures::outline_typed_signature_cmd(std::move(request)));
              }),
          row<manifest::list_signatures_cmd>([](AppContext& app, std::uint64_t handle) {
            // The argument is a bare handle rather than a request record, so this row needs no
            // JSON record of its own.
            return session_reply(velmora_session::signatures::list_signatures_impl(*app.session, handle));
          }),
          row<manifest::export_xfdf_cmd>([](AppContext& app, const xfdf::ExportXfdfRequest& request) {
            return reply(xfdf::export_xfdf_cmd(app, request));
          }),
          row<manifest::import_xfdf_cmd>([](AppContext& app, const xfdf::ImportXfdfRequest& request) {
            return reply(xfdf::import_xfdf_cmd(app, request));
          }),
      });
}

}  // namespace velmora_desktop_lib
