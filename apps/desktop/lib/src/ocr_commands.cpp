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
          command("ocr_page_sizes_cmd", {"handle"},
                  [](AppContext& app, std::uint64_t handle) -> Reply {
                    auto sizes = app.session->engine().page_sizes(handle);
                    if (!sizes)
                      return std::unexpected(CommandError::engine(sizes.error().message()).to_json());
                    return velmora_json::to_json(*sizes);
                  }),
          command("ocr_add_text_layer_cmd", {"request"},
                  [](AppContext& app, const velmora_session::ocr::AddOcrTextLayerRequest& request) {
                    return session_reply(
                        velmora_session::ocr::add_ocr_text_layer_impl(*app.session, request));
                  }),
          command("ocr_document_cmd", {"request"},
                  [](AppContext& app, const velmora_session::ocr::OcrDocumentRequest& request) -> Reply {
                    const std::string lang = request.lang.value_or("eng");
                    const std::uint32_t dpi = request.dpi.value_or(200);
                    const velmora_engine::Engine& engine = app.session->engine();
                    std::optional<velmora_ocr::OcrError> failure;
                    // The whole recognition is one edit: the document stays locked while its
                    // pages are rendered and read, one after another.
                    auto done = velmora_session::commit_mutation_unstamped(
                        *app.session, request.handle,
                        [&](velmora_doc::Document& doc) -> velmora_session::SessionResult<void> {
                          auto words = velmora_ocr::ocr_document(engine, request.handle, doc, dpi, lang);
                          if (words) return {};
                          failure = words.error();
                          return std::unexpected(velmora_session::doc_error(words.error()));
                        });
                    if (!done && failure)
                      return std::unexpected(CommandError::ocr(failure->message()).to_json());
                    return session_reply(std::move(done));
                  }),
      });
}

}  // namespace velmora_desktop_lib
