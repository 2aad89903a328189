// The page commands: edits of one page, edits over a selection of pages, and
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

// Carries only the message over, so the kind of document error is lost to callers and they see a
// plain doc error.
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
  // Rejects an empty document too, as no page is below a count of 0. The steps below rely on page
  // < count: page + 1 cannot overflow and both swap indices lie inside the order.
  if (page >= count) return std::unexpected(velmora_doc::DocError::page_out_of_range(page, count));
  // Starting at the page itself makes a move with no neighbour a swap with itself. With 4 pages,
  // page 1 moved down gives 0, 2, 1, 3; page 3 moved down fails the bound and gives 0, 1, 2, 3.
  std::uint32_t target = page;
  if (direction == MoveDirection::Down && page + 1 < count) target = page + 1;
  // The test for page > 0 also keeps the unsigned subtraction from wrapping round to a huge index.
  if (direction == MoveDirection::Up && page > 0) target = page - 1;
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::swap(order[page], order[target]);
  return order;
}

// A move is done as a full reordering, so it shares the path of reorder_pages_cmd. At the edge of
// the document the unchanged order is still passed on and committed; it is not cut short as a
// no-op.
std::expected<OpenedDocumentInfo, CommandError> move_page_cmd(AppContext& app, Handle handle,
                                                              std::uint32_t page, MoveDirection direction) {
  return commit_page_edit(app, handle, [&](velmora_doc::Document& doc) -> SessionResult<void> {
    // The count is taken inside the edit, from the same document that is then reordered, so the
    // order has exactly one entry for each of its pages.
    auto count = doc.page_count();
    if (!count) return std::unexpected(SessionError::doc(count.error().message()));
    auto order = moved_order(*count, page, direction);
    if (!order) return std::unexpected(SessionError::doc(order.error().message()));
    return doc_result(doc.reorder_pages(*order));
  });
}

// The blank page goes before or after `page`, as `after` says. The index is not checked here; a
// refusal by the document comes back as a doc error.
std::expected<OpenedDocumentInfo, CommandError> insert_blank_page_cmd(AppContext& app, Handle handle,
                                                                      std::uint32_t page, bool after) {
  return commit_page_edit(app, handle, [&](velmora_doc::Document& doc) -> SessionResult<void> {
    auto inserted = doc.insert_blank_page(page, after);
    // Checked by hand rather than with doc_result, which takes only void results; the value of a
    // successful insert is not passed on.
    if (!inserted) return std::unexpected(SessionError::doc(inserted.error().message()));
    return {};
  });
}

// The order goes to the document as the page sent it. Nothing here checks its length or looks for
// repeated or missing indices; whether it is acceptable is for reorder_pages to decide.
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

  // The first three rows take plain functions and the rest take lambdas, in one shape: the context
  // first, then the command's arguments in order, with a typed result or a CommandError back. A
  // handler's parameters therefore have to keep matching its command's arguments.
  add_commands(
      dispatcher,
      {
          row<manifest::move_page_cmd>(&pages::move_page_cmd),
          row<manifest::insert_blank_page_cmd>(&pages::insert_blank_page_cmd),
          row<manifest::reorder_pages_cmd>(&pages::reorder_pages_cmd),

          row<manifest::rotate_pages_cmd>([](AppContext& app, std::uint64_t handle, const Indices& indices,
                                             std::int32_t degrees) {
            // The selection and the signed angle are passed on as received, so a limit on either
            // belongs in the session function, not here.
            return command_result(session_pages::rotate_pages_impl(*app.session, handle, indices, degrees));
          }),
          row<manifest::delete_pages_cmd>([](AppContext& app, std::uint64_t handle, const Indices& indices) {
            return command_result(session_pages::delete_pages_impl(*app.session, handle, indices));
          }),
          row<manifest::crop_pages_cmd>(
              [](AppContext& app, std::uint64_t handle, const Indices& indices, Rect rect) {
                // The array type fixes the rectangle at four numbers; their order and range are
                // not looked at here.
                return command_result(session_pages::crop_pages_impl(*app.session, handle, indices, rect));
              }),
          row<manifest::duplicate_pages_cmd>(
              [](AppContext& app, std::uint64_t handle, const Indices& indices) {
                return command_result(session_pages::duplicate_pages_impl(*app.session, handle, indices));
              }),

          row<manifest::extract_pages_cmd>([](AppContext& app, const session_pages::ExtractRequest& request) {
            // The commands that make new files take one request object, unlike the edits above
            // with their separate arguments, and the session function gets it whole.
            return command_result(session_pages::extract_pages_impl(*app.session, request));
          }),
          row<manifest::merge_documents_cmd>([](AppContext& app, const session_pages::MergeRequest& request) {
            return command_result(session_pages::merge_documents_impl(*app.session, request));
          }),
          row<manifest::split_document_cmd>([](AppContext& app, const session_pages::SplitRequest& request) {
            return command_result(session_pages::split_document_impl(*app.session, request));
          }),
          // Arithmetic only: answered at once.
          row<manifest::plan_split_cmd>(
              [](AppContext&, std::uint32_t page_count, const session_pages::SplitMode& mode) {
                // The command gives the page count first and plan_split takes it last, so the two
                // are swapped here. The context is unused: the count comes from the caller, and no
                // document has to be open.
                return command_result(session_pages::plan_split(mode, page_count));
              }),
      });
}

}  // namespace velmora_desktop_lib
