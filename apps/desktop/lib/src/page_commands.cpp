// The page commands: single-page edits, edits over a selection of pages, and
// the commands that make new files from pages (extract, merge, split).

#include <array>
#include <numeric>

#include <velmora_session/pages.hpp>
#include <velmora_session/session.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib::pages {
namespace {

using velmora_session::Handle;
using velmora_session::OpenedDocumentInfo;
using velmora_session::SessionError;
using velmora_session::SessionResult;
using velmora_session::pages::MoveDirection;

SessionResult<void> doc_result(velmora_doc::DocResult<void> result) {
  if (!result) return std::unexpected(SessionError::doc(result.error().message()));
  return {};
}

// One page edit as one commit: stamped, saved as an incremental update, one
// undo step, and the document back under a new handle. A failed edit leaves
// the model, the working copy and the history as they were.
std::expected<OpenedDocumentInfo, CommandError> commit_page_edit(AppContext& app, Handle handle,
                                                                 const velmora_session::Edit& edit) {
  return command_result(velmora_session::commit_mutation_saving(*app.session, handle, false, edit));
}

// The order that swaps the page with its neighbour in `direction`; the first
// page moved up and the last moved down keep their place.
velmora_doc::DocResult<std::vector<std::uint32_t>> moved_order(std::uint32_t count, std::uint32_t page,
                                                               MoveDirection direction) {
  if (page >= count) return std::unexpected(velmora_doc::DocError::page_out_of_range(page, count));
  std::uint32_t target = page;
  if (direction == MoveDirection::Down && page + 1 < count) target = page + 1;
  if (direction == MoveDirection::Up && page > 0) target = page - 1;
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::swap(order[page], order[target]);
  return order;
}

std::expected<OpenedDocumentInfo, CommandError> move_page_cmd(AppContext& app, Handle handle,
                                                              std::uint32_t page, MoveDirection direction) {
  return commit_page_edit(app, handle, [&](velmora_doc::Document& doc) -> SessionResult<void> {
    auto count = doc.page_count();
    if (!count) return std::unexpected(SessionError::doc(count.error().message()));
    auto order = moved_order(*count, page, direction);
    if (!order) return std::unexpected(SessionError::doc(order.error().message()));
    return doc_result(doc.reorder_pages(*order));
  });
}

std::expected<OpenedDocumentInfo, CommandError> rotate_page_cmd(AppContext& app, Handle handle,
                                                                std::uint32_t page, std::int32_t degrees) {
  return commit_page_edit(
      app, handle, [&](velmora_doc::Document& doc) { return doc_result(doc.rotate_page(page, degrees)); });
}

std::expected<OpenedDocumentInfo, CommandError> delete_page_cmd(AppContext& app, Handle handle,
                                                                std::uint32_t page) {
  return commit_page_edit(app, handle,
                          [&](velmora_doc::Document& doc) { return doc_result(doc.delete_page(page)); });
}

std::expected<OpenedDocumentInfo, CommandError> set_crop_box_cmd(AppContext& app, Handle handle,
                                                                 std::uint32_t page,
                                                                 std::array<float, 4> rect) {
  const velmora_doc::Box box{rect[0], rect[1], rect[2], rect[3]};
  return commit_page_edit(
      app, handle, [&](velmora_doc::Document& doc) { return doc_result(doc.set_crop_box(page, box)); });
}

std::expected<OpenedDocumentInfo, CommandError> insert_blank_page_cmd(AppContext& app, Handle handle,
                                                                      std::uint32_t page, bool after) {
  return commit_page_edit(app, handle, [&](velmora_doc::Document& doc) -> SessionResult<void> {
    auto inserted = doc.insert_blank_page(page, after);
    if (!inserted) return std::unexpected(SessionError::doc(inserted.error().message()));
    return {};
  });
}

std::expected<OpenedDocumentInfo, CommandError> reorder_pages_cmd(AppContext& app, Handle handle,
                                                                  const std::vector<std::uint32_t>& order) {
  return commit_page_edit(app, handle,
                          [&](velmora_doc::Document& doc) { return doc_result(doc.reorder_pages(order)); });
}

}  // namespace
}  // namespace velmora_desktop_lib::pages

namespace velmora_desktop_lib {

void register_page_commands(Dispatcher& dispatcher) {
  namespace session_pages = velmora_session::pages;
  using Indices = std::vector<std::uint32_t>;
  using Rect = std::array<float, 4>;

  dispatcher.add("move_page_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(handle, std::uint64_t, "move_page_cmd", "handle");
    VELMORA_ARG(page, std::uint32_t, "move_page_cmd", "pageIndex");
    VELMORA_ARG(direction, session_pages::MoveDirection, "move_page_cmd", "direction");
    return reply(pages::move_page_cmd(app, *handle, *page, *direction));
  });
  dispatcher.add("rotate_page_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(handle, std::uint64_t, "rotate_page_cmd", "handle");
    VELMORA_ARG(page, std::uint32_t, "rotate_page_cmd", "pageIndex");
    VELMORA_ARG(degrees, std::int32_t, "rotate_page_cmd", "deltaDegrees");
    return reply(pages::rotate_page_cmd(app, *handle, *page, *degrees));
  });
  dispatcher.add("delete_page_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(handle, std::uint64_t, "delete_page_cmd", "handle");
    VELMORA_ARG(page, std::uint32_t, "delete_page_cmd", "pageIndex");
    return reply(pages::delete_page_cmd(app, *handle, *page));
  });
  dispatcher.add("set_crop_box_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(handle, std::uint64_t, "set_crop_box_cmd", "handle");
    VELMORA_ARG(page, std::uint32_t, "set_crop_box_cmd", "pageIndex");
    VELMORA_ARG(rect, Rect, "set_crop_box_cmd", "rect");
    return reply(pages::set_crop_box_cmd(app, *handle, *page, *rect));
  });
  dispatcher.add("insert_blank_page_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(handle, std::uint64_t, "insert_blank_page_cmd", "handle");
    VELMORA_ARG(page, std::uint32_t, "insert_blank_page_cmd", "pageIndex");
    VELMORA_ARG(after, bool, "insert_blank_page_cmd", "after");
    return reply(pages::insert_blank_page_cmd(app, *handle, *page, *after));
  });
  dispatcher.add("reorder_pages_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(handle, std::uint64_t, "reorder_pages_cmd", "handle");
    VELMORA_ARG(order, Indices, "reorder_pages_cmd", "newOrder");
    return reply(pages::reorder_pages_cmd(app, *handle, *order));
  });

  dispatcher.add("rotate_pages_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(handle, std::uint64_t, "rotate_pages_cmd", "handle");
    VELMORA_ARG(indices, Indices, "rotate_pages_cmd", "pageIndices");
    VELMORA_ARG(degrees, std::int32_t, "rotate_pages_cmd", "deltaDegrees");
    return reply(command_result(
        session_pages::rotate_pages_impl(*app.session, *handle, std::move(*indices), *degrees)));
  });
  dispatcher.add("delete_pages_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(handle, std::uint64_t, "delete_pages_cmd", "handle");
    VELMORA_ARG(indices, Indices, "delete_pages_cmd", "pageIndices");
    return reply(
        command_result(session_pages::delete_pages_impl(*app.session, *handle, std::move(*indices))));
  });
  dispatcher.add("crop_pages_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(handle, std::uint64_t, "crop_pages_cmd", "handle");
    VELMORA_ARG(indices, Indices, "crop_pages_cmd", "pageIndices");
    VELMORA_ARG(rect, Rect, "crop_pages_cmd", "rect");
    return reply(command_result(
        session_pages::crop_pages_impl(*app.session, *handle, std::move(*indices), *rect)));
  });
  dispatcher.add("duplicate_pages_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(handle, std::uint64_t, "duplicate_pages_cmd", "handle");
    VELMORA_ARG(indices, Indices, "duplicate_pages_cmd", "pageIndices");
    return reply(command_result(
        session_pages::duplicate_pages_impl(*app.session, *handle, std::move(*indices))));
  });

  dispatcher.add("extract_pages_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(request, session_pages::ExtractRequest, "extract_pages_cmd", "request");
    return reply(command_result(session_pages::extract_pages_impl(*app.session, *request)));
  });
  dispatcher.add("merge_documents_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(request, session_pages::MergeRequest, "merge_documents_cmd", "request");
    return reply(command_result(session_pages::merge_documents_impl(*app.session, *request)));
  });
  dispatcher.add("split_document_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(request, session_pages::SplitRequest, "split_document_cmd", "request");
    return reply(command_result(session_pages::split_document_impl(*app.session, *request)));
  });
  // Arithmetic only: answered at once.
  dispatcher.add(
      "plan_split_cmd",
      [](AppContext&, const Json& args) -> Reply {
        VELMORA_ARG(page_count, std::uint32_t, "plan_split_cmd", "pageCount");
        VELMORA_ARG(mode, session_pages::SplitMode, "plan_split_cmd", "mode");
        return reply(command_result(session_pages::plan_split(*mode, *page_count)));
      },
      Dispatcher::Mode::Sync);
}

}  // namespace velmora_desktop_lib
