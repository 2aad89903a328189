/*
 * Flattens the annotations and form fields the request selects, by running the flattening as a
 * callback of a document commit, and answers with the commit's document and the flattening's
 * counts.
 */
#include "velmora_session/flatten.hpp"

#include <velmora_flatten/flatten.hpp>

namespace velmora_session::flatten {

SessionResult<FlattenResultDto> flatten_document_impl(SessionState& state,
                                                      const FlattenDocumentRequest& request) {
  // Lives outside the callback, which can return only success or an error; the capture by
  // reference carries the counts out.
  velmora_flatten::FlattenStats stats;
  const velmora_flatten::FlattenOptions options{request.annotations, request.form_fields};
  auto document = commit_mutation_saving(state, request.handle, false,
                                         [&](velmora_doc::Document& doc) -> SessionResult<void> {
                                           auto done = velmora_flatten::flatten(doc, options);
                                           if (!done) return std::unexpected(doc_error(done.error()));
                                           stats = *done;
                                           return {};
                                         });
  // A failed commit returns here, so counts are reported only beside a committed document.
  if (!document) return std::unexpected(std::move(document.error()));
  return FlattenResultDto{std::move(*document), stats.flattened, stats.skipped, stats.popups_removed};
}

}  // namespace velmora_session::flatten
