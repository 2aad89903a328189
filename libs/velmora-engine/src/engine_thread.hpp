#pragma once
// The messages to the engine thread, the channel that carries them and the
// thread's request loop.

#include <velmora_engine/error.hpp>
#include <velmora_engine/records.hpp>
#include <velmora_engine/search.hpp>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace velmora_engine {

class PdfiumEngine;

namespace detail {

template <class T>
using Reply = std::promise<Result<T>>;

struct OpenRequest {
  std::filesystem::path path;
  Reply<DocHandle> reply;
};
struct CloseRequest {
  DocHandle handle;
};
struct PageCountRequest {
  DocHandle handle;
  Reply<std::uint32_t> reply;
};
struct RenderPageRequest {
  DocHandle handle;
  std::uint32_t page;
  std::uint32_t width;
  Reply<std::shared_ptr<const RenderedTile>> reply;
};
struct RenderPageOnceRequest {
  DocHandle handle;
  std::uint32_t page;
  std::uint32_t width;
  Reply<RenderedTile> reply;
};
struct PageCharBoxesRequest {
  DocHandle handle;
  std::uint32_t page;
  Reply<std::vector<CharBox>> reply;
};
struct PageCharsRequest {
  DocHandle handle;
  std::uint32_t page;
  Reply<std::vector<char32_t>> reply;
};
struct PagesCharsRequest {
  DocHandle handle;
  PageRange pages;
  Reply<std::vector<std::vector<char32_t>>> reply;
};
struct PageCharsAndBoxesRequest {
  DocHandle handle;
  std::uint32_t page;
  BoxPicker pick;
  Reply<CharsAndBoxes> reply;
};
struct ScanPagesRequest {
  DocHandle handle;
  PageRange pages;
  ScanFinders finders;
  TakeScannedPage take;
  Reply<void> reply;
};
struct AreasShowingTextRequest {
  DocHandle handle;
  std::vector<PageArea> areas;
  Reply<std::vector<bool>> reply;
};
struct PageSizesRequest {
  DocHandle handle;
  Reply<std::vector<PageSize>> reply;
};
struct PageContentRequest {
  DocHandle handle;
  std::uint32_t page;
  bool on_page_only;
  bool images;
  Reply<PageContent> reply;
};
struct SearchDocumentRequest {
  DocHandle handle;
  std::string query;
  bool match_case;
  bool whole_word;
  std::size_t max_hits;
  PageRange pages;
  Reply<std::vector<SearchHit>> reply;
};
struct ListFormFieldsRequest {
  DocHandle handle;
  Reply<std::vector<FormField>> reply;
};
struct FillFormFieldsRequest {
  DocHandle handle;
  std::map<std::string, std::string> values;
  Reply<void> reply;
};
struct OpenBytesRequest {
  Bytes bytes;
  Reply<DocHandle> reply;
};
struct OpenSharedRequest {
  std::shared_ptr<const void> owner;
  std::span<const std::uint8_t> bytes;
  Reply<DocHandle> reply;
};
struct OpenBytesWithPasswordRequest {
  Bytes bytes;
  std::string password;
  Reply<DocHandle> reply;
};
struct SaveToBytesRequest {
  DocHandle handle;
  Reply<Bytes> reply;
};
struct SaveDocumentRequest {
  DocHandle handle;
  std::filesystem::path path;
  Reply<void> reply;
};

using Request =
    std::variant<OpenRequest, CloseRequest, PageCountRequest, RenderPageRequest, RenderPageOnceRequest,
                 PageCharBoxesRequest, PageCharsRequest, PagesCharsRequest, PageCharsAndBoxesRequest,
                 ScanPagesRequest, AreasShowingTextRequest, PageSizesRequest, PageContentRequest,
                 SearchDocumentRequest, ListFormFieldsRequest, FillFormFieldsRequest, OpenBytesRequest,
                 OpenSharedRequest, OpenBytesWithPasswordRequest, SaveToBytesRequest, SaveDocumentRequest>;

/// An unbounded first-in first-out queue from any number of senders (the
/// handles) to the one engine thread.
class Channel {
 public:
  void add_sender();
  /// The last sender gone wakes the receiver and waits for its thread to end
  /// (the engine and its documents closed), so nothing of the engine runs on
  /// once its last user has let go, not even while the process exits.
  void drop_sender();
  /// Takes the receiving thread, to be joined by the last sender.
  void adopt_receiver(std::thread receiver);
  /// False when the receiving end is gone (the request is dropped).
  bool send(Request&& request);
  /// The next request, waiting as long as needed; none once every sender is
  /// gone and the queue is empty.
  std::optional<Request> receive();
  /// The receiver is gone: later sends fail and queued requests are dropped.
  void close_receiver();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Request> queue_;
  std::size_t senders_ = 0;
  bool receiver_open_ = true;
  std::thread receiver_;
};

/// The engine thread's body after start-up: serves requests until the last
/// sender is gone.
void run_render_loop(PdfiumEngine& engine, Channel& channel);

/// Stops the calling thread (and the process) with `text`; only for an engine
/// thread that ended unexpectedly.
[[noreturn]] void fatal(const char* text);

}  // namespace detail
}  // namespace velmora_engine
