#pragma once
// Exchanging an open document's annotations with XFDF: export reads the model
// under the docs lock; import is one commit.

#include <cstddef>
#include <string>
#include <string_view>

#include <velmora_json/json.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::xfdf {

struct ExportXfdf {
  std::string text;
  std::size_t exported = 0;
};

struct ImportXfdfDto {
  OpenedDocumentInfo document;
  std::size_t imported = 0;
  std::size_t skipped = 0;
  std::size_t out_of_range = 0;
};

SessionResult<ExportXfdf> export_xfdf_impl(SessionState& state, Handle handle);
/// Reads `text` before the commit; text that is not XFDF touches nothing.
SessionResult<ImportXfdfDto> import_xfdf_impl(SessionState& state, Handle handle, std::string_view text);

}  // namespace velmora_session::xfdf

VELMORA_JSON_RECORD(velmora_session::xfdf::ImportXfdfDto, "ImportXfdfDto",
                    velmora_json::field("document", &velmora_session::xfdf::ImportXfdfDto::document),
                    velmora_json::field("imported", &velmora_session::xfdf::ImportXfdfDto::imported),
                    velmora_json::field("skipped", &velmora_session::xfdf::ImportXfdfDto::skipped),
                    velmora_json::field("outOfRange", &velmora_session::xfdf::ImportXfdfDto::out_of_range))
