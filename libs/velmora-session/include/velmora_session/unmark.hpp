#pragma once
// Removal of review marks from an open document, as one committed edit.

#include <cstdint>

#include <velmora_json/json.hpp>
#include <velmora_session/opened_document.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::unmark {

struct RemoveMarkupRequest {
  Handle handle = 0;
};

struct RemoveMarkupResultDto {
  OpenedDocumentInfo document;
  std::uint64_t annotations = 0;
  std::uint64_t layers = 0;
};

/// Removes every markup annotation and pen layer as one incremental update;
/// answers the document under a new handle and what went.
SessionResult<RemoveMarkupResultDto> remove_markup_impl(SessionState& state,
                                                        const RemoveMarkupRequest& request);

}  // namespace velmora_session::unmark

VELMORA_JSON_RECORD(velmora_session::unmark::RemoveMarkupRequest, "RemoveMarkupRequest",
                    velmora_json::field("handle", &velmora_session::unmark::RemoveMarkupRequest::handle))
VELMORA_JSON_RECORD(velmora_session::unmark::RemoveMarkupResultDto, "RemoveMarkupResultDto",
                    velmora_json::field("document",
                                        &velmora_session::unmark::RemoveMarkupResultDto::document),
                    velmora_json::field("annotations",
                                        &velmora_session::unmark::RemoveMarkupResultDto::annotations),
                    velmora_json::field("layers", &velmora_session::unmark::RemoveMarkupResultDto::layers))
