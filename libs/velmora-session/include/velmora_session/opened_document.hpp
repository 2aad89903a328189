#pragma once
// The answer of open, every edit, undo, redo, save and save-as.

#include <cstdint>
#include <string>
#include <vector>

#include <velmora_engine/records.hpp>
#include <velmora_json/json.hpp>

namespace velmora_session {

using PageSize = velmora_engine::PageSize;

struct OpenedDocumentInfo {
  /// The document's current engine handle.
  std::uint64_t handle = 0;
  std::uint32_t page_count = 0;
  /// One per page, in page order, in points.
  std::vector<PageSize> page_sizes;
  bool can_undo = false;
  bool can_redo = false;
  bool is_dirty = false;
  /// The user's file as text (invalid UTF-8 replaced by U+FFFD).
  std::string file_path;
};

}  // namespace velmora_session

// Keys in snake_case, as the page reads this record.
VELMORA_JSON_RECORD(velmora_session::OpenedDocumentInfo, "OpenedDocumentInfo",
                    velmora_json::field("handle", &velmora_session::OpenedDocumentInfo::handle),
                    velmora_json::field("page_count", &velmora_session::OpenedDocumentInfo::page_count),
                    velmora_json::field("page_sizes", &velmora_session::OpenedDocumentInfo::page_sizes),
                    velmora_json::field("can_undo", &velmora_session::OpenedDocumentInfo::can_undo),
                    velmora_json::field("can_redo", &velmora_session::OpenedDocumentInfo::can_redo),
                    velmora_json::field("is_dirty", &velmora_session::OpenedDocumentInfo::is_dirty),
                    velmora_json::field("file_path", &velmora_session::OpenedDocumentInfo::file_path))
