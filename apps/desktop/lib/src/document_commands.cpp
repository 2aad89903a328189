// The life of a document: open, save, save as, close, undo, redo, the list of
// open documents, and closing the window.

#include <utility>
#include <vector>

#include <velmora_session/session.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {
namespace {

using velmora_session::OpenedDocumentInfo;

/// Every document the session holds, by handle; a page that was reloaded finds
/// its tabs here.
Reply list_open_documents(velmora_session::SessionState& session) {
  std::vector<std::pair<velmora_session::Handle, std::filesystem::path>> held;
  {
    auto docs = session.docs.lock();
    for (const auto& [handle, doc] : *docs) held.emplace_back(handle, doc.working_path);
  }
  std::vector<OpenedDocumentInfo> listed;
  for (const auto& [handle, working_path] : held) {
    auto info = velmora_session::opened_document(session, working_path, handle);
    // A document closed since the table was read is simply no longer listed.
    if (info) listed.push_back(std::move(*info));
  }
  return velmora_json::to_json(listed);
}

}  // namespace

void register_document_commands(Dispatcher& dispatcher) {
  using velmora_session::Handle;
  add_commands(
      dispatcher,
      {
          row<manifest::open_document>(
              [](AppContext& app, const std::string& path, const std::optional<std::string>& password) {
                return session_reply(
                    velmora_session::open_document_with_password_impl(*app.session, path, password));
              }),
          row<manifest::save_document>([](AppContext& app, Handle handle) {
            return session_reply(velmora_session::save_document_impl(*app.session, handle));
          }),
          row<manifest::save_document_as>([](AppContext& app, Handle handle, const std::string& path) {
            return session_reply(velmora_session::save_document_as_impl(*app.session, handle, path));
          }),
          row<manifest::close_document>([](AppContext& app, Handle handle) -> Reply {
            velmora_session::close_document_impl(*app.session, handle);
            return Json(nullptr);
          }),
          row<manifest::undo_cmd>([](AppContext& app, Handle handle) {
            return session_reply(velmora_session::undo_impl(*app.session, handle));
          }),
          row<manifest::redo_cmd>([](AppContext& app, Handle handle) {
            return session_reply(velmora_session::redo_impl(*app.session, handle));
          }),
          row<manifest::list_open_documents_cmd>(
              [](AppContext& app) { return list_open_documents(*app.session); }),
          // On the window's thread, so the window can close while a long command runs.
          row<manifest::close_window>([](AppContext& app) -> Reply {
            if (app.close_window) app.close_window();
            return Json(nullptr);
          }),
      });
}

}  // namespace velmora_desktop_lib
