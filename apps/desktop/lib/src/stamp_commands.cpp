// Stamps on whole documents: page numbers (or Bates numbers) and watermarks,
// each one undoable edit.

#include <velmora_session/numbering.hpp>
#include <velmora_session/watermark.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {

void register_stamp_commands(Dispatcher& dispatcher) {
  dispatcher.add("number_pages_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(request, velmora_session::numbering::NumberPagesRequest, "number_pages_cmd", "request");
    return session_reply(velmora_session::numbering::number_pages_impl(*app.session, *request));
  });
  dispatcher.add("apply_watermark_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(request, velmora_session::watermark::ApplyWatermarkRequest, "apply_watermark_cmd", "request");
    return session_reply(velmora_session::watermark::apply_watermark_impl(*app.session, *request));
  });
}

}  // namespace velmora_desktop_lib
