// The annotation commands: adding, deleting and listing a page's annotations,
// selecting the text under a dragged rectangle for markup and copying, and
// removing a document's markup.

#include <velmora_session/annotations.hpp>
#include <velmora_session/unmark.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib::annotations {

namespace session_annotations = velmora_session::annotations;

// Takes the request by value so its contents can be moved on into the session; a caller that
// passes an lvalue pays for a copy.
std::expected<velmora_session::OpenedDocumentInfo, CommandError> add_annotation_cmd(
    AppContext& app, session_annotations::AddAnnotationRequest request) {
  return command_result(session_annotations::add_annotation_impl(*app.session, std::move(request)));
}

// Both selection commands go through this function, so a change to how text is selected reaches
// the full answer and the quads-only answer together.
std::expected<session_annotations::TextSelection, CommandError> select_text_cmd(
    AppContext& app, const session_annotations::TextSelectionQuadsRequest& request) {
  return command_result(session_annotations::select_text_impl(*app.session, request));
}

// Runs the whole selection and keeps only its quads; the rest of the selection is dropped here, so
// this costs as much as select_text_cmd.
std::expected<std::vector<session_annotations::Quad>, CommandError> text_selection_quads_cmd(
    AppContext& app, const session_annotations::TextSelectionQuadsRequest& request) {
  auto selection = select_text_cmd(app, request);
  // The error is already a CommandError, since select_text_cmd converted it, and passes on
  // unchanged. This check must come before the quads are read.
  if (!selection) return std::unexpected(std::move(selection.error()));
  // The explicit move is needed: a member of a local is not moved automatically on return, so the
  // vector would be copied.
  return std::move(selection->quads);
}

}  // namespace velmora_desktop_lib::annotations

namespace velmora_desktop_lib {

// Two reply routes are used below. Handlers holding a CommandError result call reply, after
// command_result where the session was called directly; the markup removal hands its session
// result straight to session_reply.
void register_annotation_commands(Dispatcher& dispatcher) {
  namespace session_annotations = velmora_session::annotations;

  add_commands(
      dispatcher,
      {
          row<manifest::list_page_annotations>([](AppContext& app, std::uint64_t handle, std::uint32_t page) {
            return reply(
                command_result(session_annotations::list_page_annotations_impl(*app.session, handle, page)));
          }),
          row<manifest::add_annotation_cmd>(
              [](AppContext& app, session_annotations::AddAnnotationRequest request) {
                return reply(annotations::add_annotation_cmd(app, std::move(request)));
              }),
          row<manifest::delete_annotation_cmd>(
              [](AppContext& app, const session_annotations::DeleteAnnotationRequest& request) {
                return reply(
                    command_result(session_annotations::delete_annotation_impl(*app.session, request)));
              }),
          row<manifest::text_selection_quads_cmd>(
              [](AppContext& app, const session_annotations::TextSelectionQuadsRequest& request) {
                return reply(annotations::text_selection_quads_cmd(app, request));
              }),
          row<manifest::select_text_cmd>(
              [](AppContext& app, const session_annotations::TextSelectionQuadsRequest& request) {
                return reply(annotations::select_text_cmd(app, request));
              }),
          row<manifest::remove_markup_cmd>(
              [](AppContext& app, const velmora_session::unmark::RemoveMarkupRequest& request) {
                return session_reply(velmora_session::unmark::remove_markup_impl(*app.session, request));
              }),
      });
}

}  // namespace velmora_desktop_lib
