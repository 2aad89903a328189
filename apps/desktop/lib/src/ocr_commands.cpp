// Text recognition: the page sizes the page needs to recognise pages itself,
// the text layer it sends back, and recognition of a whole document by the
// Tesseract program. Each writing command is one undoable edit.

#include <velmora_ocr/ocr.hpp>
#include <velmora_session/ocr.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {

void register_ocr_commands(Dispatcher& dispatcher) {
  add_commands(
      dispatcher,
      {
          row<manifest::ocr_page_sizes_cmd>([](AppContext& app, std::uint64_t handle) -> Reply {
            auto sizes = app.session->engine().page_sizes(handle);
            if (!sizes) return std::unexpected(CommandError::engine(sizes.error().message()).to_json());
            return velmora_json::to_json(*sizes);
          }),
          row<manifest::ocr_add_text_layer_cmd>(
              [](AppContext& app, const velmora_session::ocr::AddOcrTextLayerRequest& request) {
                return session_reply(velmora_session::ocr::add_ocr_text_layer_impl(*app.session, request));
              }),
          row<manifest::ocr_document_cmd>(
              [](AppContext& app, const velmora_session::ocr::OcrDocumentRequest& request) -> Reply {
                const std::string lang = request.lang.value_or("eng");
                const std::uint32_t dpi = request.dpi.value_or(200);
                // The pages are read with no lock held, so that the other documents stay
                // usable through a long run: the document's revision is noted first, and
                // the words are written only if it has not been written meanwhile. Commands
                // sent for this document queue behind this one, so a change can only come
                // from elsewhere; it is refused rather than overwritten, with nothing lost.
                auto revision = velmora_session::document_revision(*app.session, request.handle);
                if (!revision) return std::unexpected(to_command_error(revision.error()).to_json());
                auto read = velmora_ocr::recognize_document(app.session->engine(), request.handle, dpi, lang);
                if (read.failure)
                  return std::unexpected(CommandError::ocr(read.failure->message()).to_json());
                const velmora_session::SessionError changed = velmora_session::SessionError::doc(
                    "the document changed while its pages were being recognised; nothing was written, run "
                    "the recognition again");
                std::optional<velmora_ocr::OcrError> failure;
                auto done = velmora_session::commit_mutation_unstamped_at(
                    *app.session, request.handle, *revision,
                    [&](velmora_doc::Document& doc) -> velmora_session::SessionResult<void> {
                      auto words = velmora_ocr::add_text_layers(doc, read.pages);
                      if (words) return {};
                      failure = words.error();
                      return std::unexpected(velmora_session::doc_error(words.error()));
                    },
                    changed);
                if (!done && failure) return std::unexpected(CommandError::ocr(failure->message()).to_json());
                if (!done && done.error() == changed)
                  return std::unexpected(CommandError::ocr(changed.text()).to_json());
                return session_reply(std::move(done));
              }),
      });
}

}  // namespace velmora_desktop_lib
