/*
 * Adds recognised words to pages as a text layer. The pages of a request go through one
 * commit_mutation_saving call, and the first page that fails ends the step with its error. Each
 * page passes its image size in pixels and its page size in points along with the words, whose
 * boxes are handed on unconverted.
 */
#include "velmora_session/ocr.hpp"

#include <velmora_ocr/ocr.hpp>

namespace velmora_session::ocr {

SessionResult<OpenedDocumentInfo> add_ocr_text_layer_impl(SessionState& state,
                                                          const AddOcrTextLayerRequest& request) {
  return commit_mutation_saving(
      state, request.handle, false, [&](velmora_doc::Document& doc) -> SessionResult<void> {
        for (const OcrPageWords& page : request.pages) {
          std::vector<velmora_ocr::OcrWord> words;
          words.reserve(page.words.size());
          for (const OcrWordDto& w : page.words) {
            velmora_ocr::OcrWord word{w.text, w.left, w.top, w.width, w.height, w.confidence, {}};
            // Without per-character boxes `chars` stays empty.
            if (w.chars) {
              for (const OcrCharDto& c : *w.chars) word.chars.push_back({c.text, c.left, c.width});
            }
            words.push_back(std::move(word));
          }
          auto placed =
              velmora_ocr::add_text_layer(doc, page.page_index, page.image_width_px, page.image_height_px,
                                          words, page.page_width_pt, page.page_height_pt);
          if (!placed) return std::unexpected(doc_error(placed.error()));
        }
        return {};
      });
}

}  // namespace velmora_session::ocr
