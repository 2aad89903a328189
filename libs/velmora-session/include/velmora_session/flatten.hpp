#pragma once
// Flattening of annotations and form fields in an open document, as one
// committed edit.

#include <cstdint>

#include <velmora_json/json.hpp>
#include <velmora_session/opened_document.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::flatten {

struct FlattenDocumentRequest {
  Handle handle = 0;
  bool annotations = false;
  bool form_fields = false;
};

struct FlattenResultDto {
  OpenedDocumentInfo document;
  std::uint64_t flattened = 0;
  std::uint64_t skipped = 0;
  std::uint64_t popups_removed = 0;
};

/// Draws the chosen annotations into their pages as one incremental update;
/// answers the document under a new handle and the counts.
SessionResult<FlattenResultDto> flatten_document_impl(SessionState& state,
                                                      const FlattenDocumentRequest& request);

}  // namespace velmora_session::flatten

VELMORA_JSON_RECORD(velmora_session::flatten::FlattenDocumentRequest, "FlattenDocumentRequest",
                    velmora_json::field("handle", &velmora_session::flatten::FlattenDocumentRequest::handle),
                    velmora_json::field("annotations",
                                        &velmora_session::flatten::FlattenDocumentRequest::annotations),
                    velmora_json::field("formFields",
                                        &velmora_session::flatten::FlattenDocumentRequest::form_fields))
VELMORA_JSON_RECORD(velmora_session::flatten::FlattenResultDto, "FlattenResultDto",
                    velmora_json::field("document", &velmora_session::flatten::FlattenResultDto::document),
                    velmora_json::field("flattened", &velmora_session::flatten::FlattenResultDto::flattened),
                    velmora_json::field("skipped", &velmora_session::flatten::FlattenResultDto::skipped),
                    velmora_json::field("popupsRemoved",
                                        &velmora_session::flatten::FlattenResultDto::popups_removed))
