#pragma once
// Page edits over a selection of pages, each one commit (one incremental
// update, one undo step) for the whole selection.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <velmora_session/session.hpp>

namespace velmora_session::pages {

/// The indices sorted ascending without repeats; none at all is Doc "no pages selected".
SessionResult<std::vector<std::uint32_t>> distinct(std::vector<std::uint32_t> page_indices);

/// Rotates each listed page by `degrees`.
SessionResult<OpenedDocumentInfo> rotate_pages_impl(SessionState& state, Handle handle,
                                                    std::vector<std::uint32_t> page_indices,
                                                    std::int32_t degrees);
/// Crops each listed page to `rect` (x0, y0, x1, y1), given in the page's rotated view.
SessionResult<OpenedDocumentInfo> crop_pages_impl(SessionState& state, Handle handle,
                                                  std::vector<std::uint32_t> page_indices,
                                                  std::array<float, 4> rect);
/// Deletes the listed pages; at least one page has to stay.
SessionResult<OpenedDocumentInfo> delete_pages_impl(SessionState& state, Handle handle,
                                                    std::vector<std::uint32_t> page_indices);
/// Copies each listed page right after itself.
SessionResult<OpenedDocumentInfo> duplicate_pages_impl(SessionState& state, Handle handle,
                                                       std::vector<std::uint32_t> page_indices);

/// Opens a file the session has just written as a further document, without a password.
SessionResult<OpenedDocumentInfo> open_new_file(SessionState& state, const std::filesystem::path& path);

}  // namespace velmora_session::pages
