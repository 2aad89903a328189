// Stamps on whole documents: page numbers (or Bates numbers) and watermarks,
// each one undoable edit.

#include <velmora_session/numbering.hpp>
#include <velmora_session/watermark.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {

// Binds both commands straight to the session: each row passes the decoded request on, and
// session_reply turns the outcome into the answer. Nothing is checked or kept here, so rules about
// numbering or watermarks belong in the session functions.
void register_stamp_commands(Dispatcher& dispatcher) {
  add_commands(
      dispatcher,
      {
          row<manifest::number_pages_cmd>(
              [](AppContext& app, const velmora_session::numbering::NumberPagesRequest& request) {
                return session_reply(velmora_session::numbering::number_pages_impl(*app.session, request));
              }),
          row<manifest::apply_watermark_cmd>(
              [](AppContext& app, const velmora_session::watermark::ApplyWatermarkRequest& request) {
                return session_reply(velmora_session::watermark::apply_watermark_impl(*app.session, request));
              }),
      });
}

}  // namespace velmora_desktop_lib
