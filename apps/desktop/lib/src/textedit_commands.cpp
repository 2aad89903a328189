// The text-editing commands: listing a page's text runs, paragraphs and placed
// images, and changing one run's or one paragraph's text, moving one run or
// one image, each one commit.

#include <velmora_session/textedit.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib::textedit {

namespace session_textedit = velmora_session::textedit;

// Passes the edit to the session and turns its error into a CommandError. Success carries fresh
// document info, which the caller should use in place of what it held before.
std::expected<velmora_session::OpenedDocumentInfo, CommandError> edit_text_run_cmd(
    AppContext& app, const session_textedit::EditTextRunRequest& request) {
  return command_result(session_textedit::edit_text_run_impl(*app.session, request));
}

// Same path as edit_text_run_cmd, but for a whole paragraph, with a request type of its own.
std::expected<velmora_session::OpenedDocumentInfo, CommandError> edit_paragraph_cmd(
    AppContext& app, const session_textedit::EditParagraphRequest& request) {
  return command_result(session_textedit::edit_paragraph_impl(*app.session, request));
}

// Takes the handle and the page index as separate arguments instead of a request record, and only
// reads, so it returns the list and no document info.
std::expected<std::vector<session_textedit::ImagePlacementDto>, CommandError> list_image_placements_cmd(
    AppContext& app, velmora_session::Handle handle, std::uint32_t page_index) {
  return command_result(session_textedit::list_image_placements_impl(*app.session, handle, page_index));
}

}  // namespace velmora_desktop_lib::textedit

namespace velmora_desktop_lib {

// The rows return typed results rather than a finished Reply, so row itself has to encode both the
// value and the CommandError. That is why named functions and lambdas can stand side by side here.
void register_textedit_commands(Dispatcher& dispatcher) {
  namespace session_textedit = velmora_session::textedit;

  add_commands(
      dispatcher,
      {
          row<manifest::list_text_runs_cmd>([](AppContext& app, std::uint64_t handle, std::uint32_t page) {
            // The handle comes first and the page second, as in the other listing rows.
            return command_result(session_textedit::list_text_runs_impl(*app.session, handle, page));
          }),
          row<manifest::list_paragraphs_cmd>([](AppContext& app, std::uint64_t handle, std::uint32_t page) {
            return command_result(session_textedit::list_paragraphs_impl(*app.session, handle, page));
          }),
          row<manifest::list_image_placements_cmd>(&textedit::list_image_placements_cmd),
          row<manifest::edit_text_run_cmd>(&textedit::edit_text_run_cmd),
          row<manifest::edit_paragraph_cmd>(&textedit::edit_paragraph_cmd),
          row<manifest::move_text_run_cmd>(
              [](AppContext& app, const session_textedit::MoveTextRunRequest& request) {
                return command_result(session_textedit::move_text_run_impl(*app.session, request));
              }),
          row<manifest::move_image_cmd>(
              [](AppContext& app, const session_textedit::MoveImageRequest& request) {
                return command_result(session_textedit::move_image_impl(*app.session, request));
              }),
      });
}

}  // namespace velmora_desktop_lib
