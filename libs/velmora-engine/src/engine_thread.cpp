/*
 * Carries requests from the threads that hold handles to the one thread that drives the engine,
 * and sends each answer back through the promise inside its request. The queue, the sender count,
 * the open flag and the thread object share one mutex, while the tile cache belongs to the loop
 * alone and needs no lock. A sender has to be counted before the loop first waits, since an empty
 * queue with no senders ends it, and the thread has to be adopted before the last sender drops,
 * since that drop joins it.
 */
#include "engine_thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "lru_cache.hpp"
#include "pdfium_engine.hpp"

namespace velmora_engine::detail {
namespace {

constexpr std::size_t kTileCacheEntries = 64;
// The shift is done in std::size_t and gives 536,870,912 bytes. Spread over 64 entries that is 8
// MiB each, so tiles averaging more than that meet this limit before the entry limit.
constexpr std::size_t kTileCacheBytes = std::size_t{512} << 20;

// The requested width is known before rendering, so a lookup needs no engine call. Two requested
// widths make two entries even if they render alike.
struct TileKey {
  DocHandle handle;
  std::uint32_t page;
  std::uint32_t width;  // as requested, not as rendered
  bool operator==(const TileKey&) const = default;
};

struct TileKeyHash {
  std::size_t operator()(const TileKey& key) const {
    std::size_t h = std::hash<DocHandle>{}(key.handle);
    // Page and width fill separate halves of one 64-bit number, so page 2 at width 800 gives
    // 8589935392 and cannot be confused with page 800 at width 2.
    h ^= std::hash<std::uint64_t>{}((std::uint64_t{key.page} << 32) | key.width) + 0x9e3779b97f4a7c15ULL +
         (h << 6) + (h >> 2);
    return h;
  }
};

using TileCache = LruCache<TileKey, std::shared_ptr<const RenderedTile>, TileKeyHash>;

// Runs one engine operation; an exception that escapes it (only running out
// of memory, in practice) becomes an error answer so the thread keeps serving.
template <class T, class Work>
void serve(Reply<T>& reply, Work work) {
  Result<T> result = std::unexpected(EngineError::render_failed("internal error"));
  try {
    // std::bad_alloc derives from std::exception, so its handler has to come first to keep its own
    // text.
    result = work();
  } catch (const std::bad_alloc&) {
    result = std::unexpected(EngineError::render_failed("not enough memory"));
  } catch (const std::exception& e) {
    result = std::unexpected(EngineError::render_failed(e.what()));
  }
  // A caller that stopped waiting leaves the answer unread; nothing fails.
  reply.set_value(std::move(result));
}

// Joins the lambdas' call operators into one overload set, from which std::visit picks by request
// type. A request type added to the variant without a matching lambda does not compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

void Channel::add_sender() {
  std::lock_guard lock(mutex_);
  ++senders_;
}

void Channel::drop_sender() {
  // Declared outside the locked block so that the join happens after the mutex is released. The
  // receiving thread needs that mutex to see the count at zero, and joining under the lock would
  // deadlock.
  std::thread ending;
  {
    std::lock_guard lock(mutex_);
    if (--senders_ != 0) return;
    ready_.notify_all();
    ending = std::move(receiver_);
  }
  // No thread was adopted, so there is nothing to wait for.
  if (!ending.joinable()) return;
  // The last handle may go on the engine thread itself (a reply holding one);
  // that thread cannot wait for itself, and ends on its own once it returns.
  if (ending.get_id() == std::this_thread::get_id()) {
    ending.detach();
  } else {
    ending.join();
  }
}

void Channel::adopt_receiver(std::thread receiver) {
  std::lock_guard lock(mutex_);
  // Assigning over a thread that is still joinable ends the process, so a channel adopts one
  // thread only.
  receiver_ = std::move(receiver);
}

bool Channel::send(Request&& request) {
  std::lock_guard lock(mutex_);
  // Returns before moving from the request, so on false the caller's object still holds it, reply
  // included.
  if (!receiver_open_) return false;
  queue_.push_back(std::move(request));
  ready_.notify_one();
  return true;
}

std::optional<Request> Channel::receive() {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping and after each wake-up, so a request sent earlier is
  // not missed and a spurious wake-up does no harm.
  ready_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
  // Tests the queue and not the sender count: with two requests left and no senders, two more
  // calls return them and the third returns none.
  if (queue_.empty()) return std::nullopt;
  Request request = std::move(queue_.front());
  queue_.pop_front();
  return request;
}

void Channel::close_receiver() {
  // Declared before the lock, so it is destroyed after the mutex is released. Destroying the
  // requests breaks their unanswered promises, which wakes waiting callers, and may run code that
  // uses this channel again.
  std::deque<Request> dropped;
  std::lock_guard lock(mutex_);
  receiver_open_ = false;
  dropped.swap(queue_);
}

void fatal(const char* text) {
  std::fprintf(stderr, "velmora: %s\n", text);
  std::abort();
}

void run_render_loop(PdfiumEngine& engine, Channel& channel) {
  TileCache cache(kTileCacheEntries, kTileCacheBytes);
  while (auto request = channel.receive()) {
    // Helpers kept aside when a document closed serve only the same bytes
    // opened next.
    if (!std::holds_alternative<CloseRequest>(*request) &&
        !std::holds_alternative<OpenSharedRequest>(*request))
      engine.end_parked_helpers();
    std::visit(
        Overloaded{
            [&](OpenRequest& r) { serve(r.reply, [&] { return engine.open(r.path); }); },
            [&](CloseRequest& r) {
              // Closing has no reply. The handle's tiles go in the same step, so no later request
              // can be answered from a closed document's cache entries.
              engine.close(r.handle);
              cache.remove_if([&](const TileKey& key) { return key.handle == r.handle; });
            },
            [&](PageCountRequest& r) { serve(r.reply, [&] { return engine.page_count(r.handle); }); },
            [&](RenderPageRequest& r) {
              serve(r.reply, [&]() -> Result<std::shared_ptr<const RenderedTile>> {
                const TileKey key{r.handle, r.page, r.width};
                // Copies the shared pointer out of the cache, so the caller's tile outlives its
                // removal from there.
                if (auto* hit = cache.get(key)) return *hit;
                auto rendered = engine.render_page(r.handle, r.page, r.width);
                // Leaves before the put, so a failure is not cached and the same request renders
                // again next time.
                if (!rendered) return std::unexpected(std::move(rendered.error()));
                auto tile = std::make_shared<const RenderedTile>(std::move(*rendered));
                cache.put(key, tile, tile->rgba.size());
                return tile;
              });
            },
            [&](RenderPageOnceRequest& r) {
              // Neither reads nor fills the cache; the caller gets a tile of its own by value.
              serve(r.reply, [&] { return engine.render_page(r.handle, r.page, r.width); });
            },
            [&](PageCharBoxesRequest& r) {
              serve(r.reply, [&] { return engine.page_char_boxes(r.handle, r.page); });
            },
            [&](PageCharsRequest& r) { serve(r.reply, [&] { return engine.page_chars(r.handle, r.page); }); },
            [&](PagesCharsRequest& r) {
              serve(r.reply, [&] { return engine.pages_chars_on_page(r.handle, r.pages); });
            },
            [&](PageCharsAndBoxesRequest& r) {
              serve(r.reply, [&] { return engine.page_chars_and_boxes(r.handle, r.page, r.pick); });
            },
            [&](ScanPagesRequest& r) {
              serve(r.reply, [&] { return engine.scan_pages(r.handle, r.pages, r.finders, r.take); });
            },
            [&](AreasShowingTextRequest& r) {
              serve(r.reply, [&] { return engine.areas_showing_text(r.handle, r.areas); });
            },
            [&](PageSizesRequest& r) { serve(r.reply, [&] { return engine.page_sizes(r.handle); }); },
            [&](PageContentRequest& r) {
              serve(r.reply, [&] { return engine.page_content(r.handle, r.page, r.on_page_only, r.images); });
            },
            [&](SearchDocumentRequest& r) {
              serve(r.reply, [&] {
                return engine.search_document(r.handle, r.query, r.match_case, r.whole_word, r.max_hits,
                                              r.pages);
              });
            },
            [&](ListFormFieldsRequest& r) {
              serve(r.reply, [&] { return engine.list_form_fields(r.handle); });
            },
            [&](FillFormFieldsRequest& r) {
              serve(r.reply, [&] { return engine.fill_form_fields(r.handle, r.values); });
            },
            [&](OpenBytesRequest& r) {
              serve(r.reply, [&] { return engine.open_bytes(std::move(r.bytes)); });
            },
            [&](OpenSharedRequest& r) {
              // The span does not own its bytes, so the owner that keeps them alive is handed over
              // with it.
              serve(r.reply, [&] { return engine.open_shared(std::move(r.owner), r.bytes); });
            },
            [&](OpenBytesWithPasswordRequest& r) {
              serve(r.reply, [&] { return engine.open_bytes_with_password(std::move(r.bytes), r.password); });
            },
            [&](SaveToBytesRequest& r) { serve(r.reply, [&] { return engine.save_to_bytes(r.handle); }); },
            [&](SaveDocumentRequest& r) {
              serve(r.reply, [&] { return engine.save_document(r.handle, r.path); });
            },
        },
        *request);
  }
}

}  // namespace velmora_engine::detail
