/*
 * Turns each engine method into a message to one worker thread and, except for closing a document,
 * blocks until its reply arrives. A request travels from the method through `call` into the
 * channel, is served by the render loop, and comes back through a future. The handles share the
 * channel and keep its sender count in step with the number of live copies. Engine errors come
 * back as values, while a broken channel or a lost reply ends in `fatal`.
 */
#include <velmora_engine/engine_handle.hpp>

#include <pthread.h>

#include <future>
#include <system_error>
#include <thread>

#include "engine_thread.hpp"
#include "pdfium_engine.hpp"

namespace velmora_engine {
namespace {

using detail::Channel;
using detail::fatal;
using detail::Reply;

// Body of the engine thread. The engine is created, used and destroyed here, so its whole life
// stays on one thread. `ready` is answered once, with an error or with nothing, and `spawn` blocks
// on it. The channel is held by value, so it stays alive for as long as this function runs.
void engine_thread_main(std::shared_ptr<Channel> channel, std::optional<std::filesystem::path> folder,
                        std::promise<std::optional<EngineError>> ready) {
  // Linux accepts thread names of at most 15 characters; this one has 14.
  pthread_setname_np(pthread_self(), "velmora-render");
  auto engine = PdfiumEngine::create(folder);
  if (!engine) {
    // Closed before the failure is reported, so `spawn` cannot return while the receiver still
    // counts as open.
    channel->close_receiver();
    ready.set_value(std::move(engine.error()));
    return;
  }
  ready.set_value(std::nullopt);
  detail::run_render_loop(**engine, *channel);
  channel->close_receiver();
  // Dropping the engine here closes every document still open.
}

// One round trip: the request carries a reply of its own, on which the
// caller waits without a time-out.
template <class T, class Request>
Result<T> call(Channel* channel, Request request) {
  // The future must be taken before the reply moves into the request, since afterwards this side
  // no longer has the reply. Waiting blocks the calling thread, so a call made from the engine
  // thread itself would never be answered.
  Reply<T> reply;
  std::future<Result<T>> answer = reply.get_future();
  request.reply = std::move(reply);
  // A null channel means the handle was moved from; using it is treated like a dead engine thread,
  // not as an ordinary error.
  if (!channel || !channel->send(std::move(request)))
    fatal("render thread receiver dropped — it must have panicked");
  try {
    // If the reply is destroyed unanswered, the future throws instead of blocking for ever, which
    // is how a lost request is noticed.
    return answer.get();
  } catch (const std::future_error&) {
    fatal("render thread dropped the reply sender without responding");
  }
}

}  // namespace

Result<EngineHandle> EngineHandle::spawn(const std::optional<std::filesystem::path>& folder) {
  auto channel = std::make_shared<Channel>();
  // The private constructor does not count itself, so the sender is added by hand. It is counted
  // before the thread starts, so the render loop never meets a channel that has no sender yet.
  channel->add_sender();  // the handle about to be made
  EngineHandle handle(channel);
  std::promise<std::optional<EngineError>> ready;
  std::future<std::optional<EngineError>> readiness = ready.get_future();
  try {
    channel->adopt_receiver(std::thread(engine_thread_main, channel, folder, std::move(ready)));
  } catch (const std::system_error&) {
    fatal("failed to spawn render thread");
  }
  std::optional<EngineError> failure;
  try {
    // Blocks until the engine is bound or has failed. A thread that ends without reporting breaks
    // the promise and lands in the catch below.
    failure = readiness.get();
  } catch (const std::future_error&) {
    fatal("render thread dropped without reporting readiness");
  }
  // On failure the local handle's destructor drops the only sender. On success the handle is moved
  // into the result, so the count stays at one and the emptied local drops nothing.
  if (failure) return std::unexpected(std::move(*failure));
  return handle;
}

EngineHandle::EngineHandle(std::shared_ptr<detail::Channel> channel) : channel_(std::move(channel)) {}

// Each copy is one more sender; without the count, the first copy destroyed would end the thread
// under the others. Copying a moved-from handle gives another empty one.
EngineHandle::EngineHandle(const EngineHandle& other) : channel_(other.channel_) {
  if (channel_) channel_->add_sender();
}

// The sender passes over with the pointer, so the count is unchanged and the source's destructor
// finds null.
EngineHandle::EngineHandle(EngineHandle&& other) noexcept : channel_(std::move(other.channel_)) {}

// Taking the argument by value covers copy and move alike. After the swap it holds the old channel
// and drops that sender when destroyed, so self-assignment is harmless, but assigning over the
// last handle of another engine waits for its thread to end.
EngineHandle& EngineHandle::operator=(EngineHandle other) noexcept {
  std::swap(channel_, other.channel_);
  return *this;
}

EngineHandle::~EngineHandle() {
  if (channel_) channel_->drop_sender();
}

Result<std::shared_ptr<const RenderedTile>> EngineHandle::render_page_shared(DocHandle handle,
                                                                             std::uint32_t page,
                                                                             std::uint32_t width) const {
  return call<std::shared_ptr<const RenderedTile>>(channel_.get(),
                                                   detail::RenderPageRequest{handle, page, width, {}});
}

Result<DocHandle> EngineHandle::open(const std::filesystem::path& path) const {
  return call<DocHandle>(channel_.get(), detail::OpenRequest{path, {}});
}

// The request has no reply, so the caller is not told of an unknown handle, and this may return
// before the document is closed.
void EngineHandle::close(DocHandle handle) const {
  // Not awaited; with the engine thread gone the request is simply dropped.
  if (channel_) channel_->send(detail::CloseRequest{handle});
}

Result<std::uint32_t> EngineHandle::page_count(DocHandle handle) const {
  return call<std::uint32_t>(channel_.get(), detail::PageCountRequest{handle, {}});
}

Result<RenderedTile> EngineHandle::render_page(DocHandle handle, std::uint32_t page,
                                               std::uint32_t width) const {
  auto shared = render_page_shared(handle, page, width);
  if (!shared) return std::unexpected(std::move(shared.error()));
  // Always a copy: the bitmap was made const and may still be read by another
  // caller holding it (a use count of one read here does not order this thread
  // after their reads), so its pixels are never taken over.
  return **shared;
}

// Has a request of its own whose answer is the bitmap by value, so the copy that `render_page`
// makes is not needed here.
Result<RenderedTile> EngineHandle::render_page_once(DocHandle handle, std::uint32_t page,
                                                    std::uint32_t width) const {
  return call<RenderedTile>(channel_.get(), detail::RenderPageOnceRequest{handle, page, width, {}});
}

Result<std::vector<CharBox>> EngineHandle::page_char_boxes(DocHandle handle, std::uint32_t page) const {
  return call<std::vector<CharBox>>(channel_.get(), detail::PageCharBoxesRequest{handle, page, {}});
}

Result<std::vector<char32_t>> EngineHandle::page_chars(DocHandle handle, std::uint32_t page) const {
  return call<std::vector<char32_t>>(channel_.get(), detail::PageCharsRequest{handle, page, {}});
}

Result<std::vector<std::vector<char32_t>>> EngineHandle::pages_chars_on_page(DocHandle handle,
                                                                             PageRange pages) const {
  return call<std::vector<std::vector<char32_t>>>(channel_.get(),
                                                  detail::PagesCharsRequest{handle, pages, {}});
}

// As `pick` may run on the engine thread while this caller is blocked, it must not make a waiting
// call on a handle of the same engine: that would deadlock. The same holds for `take` in
// `scan_pages`.
Result<CharsAndBoxes> EngineHandle::page_chars_and_boxes(DocHandle handle, std::uint32_t page,
                                                         const BoxPicker& pick) const {
  // The caller waits for the answer, so the picker may run on the engine thread.
  return call<CharsAndBoxes>(channel_.get(), detail::PageCharsAndBoxesRequest{handle, page, pick, {}});
}

Result<void> EngineHandle::scan_pages(DocHandle handle, PageRange pages, const ScanFinders& finders,
                                      const TakeScannedPage& take) const {
  // The caller waits for the answer, so `take` may run on the engine thread.
  return call<void>(channel_.get(), detail::ScanPagesRequest{handle, pages, finders, take, {}});
}

// The areas are copied into the request, which then owns its list and does not depend on the
// caller's span.
Result<std::vector<bool>> EngineHandle::areas_showing_text(DocHandle handle,
                                                           std::span<const PageArea> areas) const {
  return call<std::vector<bool>>(
      channel_.get(),
      detail::AreasShowingTextRequest{handle, std::vector<PageArea>(areas.begin(), areas.end()), {}});
}

Result<std::vector<PageSize>> EngineHandle::page_sizes(DocHandle handle) const {
  return call<std::vector<PageSize>>(channel_.get(), detail::PageSizesRequest{handle, {}});
}

Result<std::vector<SearchHit>> EngineHandle::search_document(DocHandle handle, std::string_view query,
                                                             bool match_case, bool whole_word,
                                                             std::size_t max_hits, PageRange pages) const {
  return call<std::vector<SearchHit>>(
      channel_.get(),
      detail::SearchDocumentRequest{handle, std::string(query), match_case, whole_word, max_hits, pages, {}});
}

// This and the next two methods send the same request and differ only in its two flags: both
// `_on_page` forms set the first, and the text form alone clears the second.
Result<PageContent> EngineHandle::page_content(DocHandle handle, std::uint32_t page) const {
  return call<PageContent>(channel_.get(), detail::PageContentRequest{handle, page, false, true, {}});
}

Result<PageContent> EngineHandle::page_content_on_page(DocHandle handle, std::uint32_t page) const {
  return call<PageContent>(channel_.get(), detail::PageContentRequest{handle, page, true, true, {}});
}

Result<PageContent> EngineHandle::page_text_content_on_page(DocHandle handle, std::uint32_t page) const {
  return call<PageContent>(channel_.get(), detail::PageContentRequest{handle, page, true, false, {}});
}

Result<DocHandle> EngineHandle::open_bytes(Bytes bytes) const {
  return call<DocHandle>(channel_.get(), detail::OpenBytesRequest{std::move(bytes), {}});
}

// Only the view and its owner are sent, not a copy of the bytes, so `bytes` must lie in memory
// that `owner` keeps alive.
Result<DocHandle> EngineHandle::open_shared(std::shared_ptr<const void> owner,
                                            std::span<const std::uint8_t> bytes) const {
  return call<DocHandle>(channel_.get(), detail::OpenSharedRequest{std::move(owner), bytes, {}});
}

Result<DocHandle> EngineHandle::open_bytes_with_password(Bytes bytes, std::string_view password) const {
  return call<DocHandle>(channel_.get(),
                         detail::OpenBytesWithPasswordRequest{std::move(bytes), std::string(password), {}});
}

Result<Bytes> EngineHandle::save_to_bytes(DocHandle handle) const {
  return call<Bytes>(channel_.get(), detail::SaveToBytesRequest{handle, {}});
}

Result<void> EngineHandle::save_document(DocHandle handle, const std::filesystem::path& path) const {
  return call<void>(channel_.get(), detail::SaveDocumentRequest{handle, path, {}});
}

Result<std::vector<FormField>> EngineHandle::list_form_fields(DocHandle handle) const {
  return call<std::vector<FormField>>(channel_.get(), detail::ListFormFieldsRequest{handle, {}});
}

Result<void> EngineHandle::fill_form_fields(DocHandle handle,
                                            std::map<std::string, std::string> values) const {
  return call<void>(channel_.get(), detail::FillFormFieldsRequest{handle, std::move(values), {}});
}

}  // namespace velmora_engine
