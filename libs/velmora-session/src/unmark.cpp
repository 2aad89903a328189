/*
 * Strips markup from an open document inside a session commit and returns the resulting document
 * info together with what the removal reported.
 */
#include "velmora_session/unmark.hpp"

#include <velmora_unmark/unmark.hpp>

namespace velmora_session::unmark {

SessionResult<RemoveMarkupResultDto> remove_markup_impl(SessionState& state,
                                                        const RemoveMarkupRequest& request) {
  // Lives outside the callback because the commit's own result carries only the document info; the
  // callback fills it by reference, and it is read only after the commit has succeeded.
  velmora_unmark::Survey survey;
  auto document = commit_mutation_saving(state, request.handle, false,
                                         [&](velmora_doc::Document& doc) -> SessionResult<void> {
                                           auto removed = velmora_unmark::remove_markup(doc);
                                           if (!removed) return std::unexpected(doc_error(removed.error()));
                                           survey = *removed;
                                           return {};
                                         });
  if (!document) return std::unexpected(std::move(document.error()));
  return RemoveMarkupResultDto{std::move(*document), survey.annotations, survey.layers};
}

}  // namespace velmora_session::unmark
