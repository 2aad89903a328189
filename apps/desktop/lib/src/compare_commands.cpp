// Comparison of two PDF files on disk; no open document takes part.

#include <velmora_session/compare.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {

void register_compare_commands(Dispatcher& dispatcher) {
  add_commands(dispatcher,
               {
                   row<manifest::compare_documents_cmd>(
                       [](AppContext& app, const velmora_session::compare::CompareRequest& request) {
                         return session_reply(velmora_session::compare::compare_documents_impl(
                             app.session->engine(), request));
                       }),
               });
}

}  // namespace velmora_desktop_lib
