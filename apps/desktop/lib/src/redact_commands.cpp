// True redaction: the scan for candidates, the redaction of a list of areas
// with the read-back of the saved result, and of one drawn rectangle.

#include <velmora_session/find_redact.hpp>
#include <velmora_session/redact.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {

void register_redact_commands(Dispatcher& dispatcher) {
  namespace fr = velmora_session::find_redact;
  add_commands(
      dispatcher,
      {
          row<manifest::scan_for_redaction_cmd>(
              [](AppContext& app, const fr::ScanForRedactionRequest& request) {
                return session_reply(fr::scan_document_for_redaction(*app.session, request));
              }),
          row<manifest::redact_areas_cmd>([](AppContext& app, const fr::RedactAreasRequest& request) {
            return session_reply(fr::redact_areas_impl(*app.session, request));
          }),
          row<manifest::redact_page_cmd>(
              [](AppContext& app, const velmora_session::redact::RedactPageRequest& request) {
                return session_reply(velmora_session::redact::redact_page_impl(*app.session, request));
              }),
      });
}

}  // namespace velmora_desktop_lib
