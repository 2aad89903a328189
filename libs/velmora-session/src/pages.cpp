#include "velmora_session/pages.hpp"

#include <algorithm>
#include <ranges>

#include "velmora_session/convert.hpp"

namespace velmora_session::pages {
namespace {

// Runs `step` on each index in the given order, stopping at the first failure.
template <class Range, class Step>
SessionResult<void> for_each_page(Range&& indices, Step step) {
  for (std::uint32_t index : indices) {
    if (auto done = step(index); !done) return std::unexpected(to_session_error(done.error()));
  }
  return {};
}

}  // namespace

SessionResult<std::vector<std::uint32_t>> distinct(std::vector<std::uint32_t> page_indices) {
  if (page_indices.empty()) return std::unexpected(SessionError::doc("no pages selected"));
  std::ranges::sort(page_indices);
  page_indices.erase(std::unique(page_indices.begin(), page_indices.end()), page_indices.end());
  return page_indices;
}

SessionResult<OpenedDocumentInfo> rotate_pages_impl(SessionState& state, Handle handle,
                                                    std::vector<std::uint32_t> page_indices,
                                                    std::int32_t degrees) {
  auto pages = distinct(std::move(page_indices));
  if (!pages) return std::unexpected(pages.error());
  return commit_mutation_saving(state, handle, false, [&](velmora_doc::Document& doc) {
    return for_each_page(*pages, [&](std::uint32_t page) { return doc.rotate_page(page, degrees); });
  });
}

SessionResult<OpenedDocumentInfo> crop_pages_impl(SessionState& state, Handle handle,
                                                  std::vector<std::uint32_t> page_indices,
                                                  std::array<float, 4> rect) {
  auto pages = distinct(std::move(page_indices));
  if (!pages) return std::unexpected(pages.error());
  const velmora_doc::Box box{rect[0], rect[1], rect[2], rect[3]};
  return commit_mutation_saving(state, handle, false, [&](velmora_doc::Document& doc) {
    return for_each_page(*pages, [&](std::uint32_t page) { return doc.crop_page_to_view_rect(page, box); });
  });
}

SessionResult<OpenedDocumentInfo> delete_pages_impl(SessionState& state, Handle handle,
                                                    std::vector<std::uint32_t> page_indices) {
  auto pages = distinct(std::move(page_indices));
  if (!pages) return std::unexpected(pages.error());
  return commit_mutation_saving(state, handle, false, [&](velmora_doc::Document& doc) -> SessionResult<void> {
    auto count = doc.page_count();
    if (!count) return std::unexpected(to_session_error(count.error()));
    if (pages->size() >= *count)
      return std::unexpected(SessionError::doc("a document has to keep at least one page"));
    // From the highest index down, so the lower indices still name the same pages.
    return for_each_page(*pages | std::views::reverse,
                         [&](std::uint32_t page) { return doc.delete_page(page); });
  });
}

SessionResult<OpenedDocumentInfo> duplicate_pages_impl(SessionState& state, Handle handle,
                                                       std::vector<std::uint32_t> page_indices) {
  auto pages = distinct(std::move(page_indices));
  if (!pages) return std::unexpected(pages.error());
  return commit_mutation_saving(state, handle, false, [&](velmora_doc::Document& doc) {
    return for_each_page(*pages | std::views::reverse,
                         [&](std::uint32_t page) -> velmora_doc::DocResult<void> {
                           auto copied = doc.duplicate_page(page);
                           if (!copied) return std::unexpected(copied.error());
                           return {};
                         });
  });
}

SessionResult<OpenedDocumentInfo> open_new_file(SessionState& state, const std::filesystem::path& path) {
  return open_document_with_password_impl(state, path, std::nullopt);
}

}  // namespace velmora_session::pages
