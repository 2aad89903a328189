/*
 * Keeps the open PDF documents in a table under numeric handles and renders, reads, searches and
 * saves them through PDFium. Opening loads a document first and then files it with `adopt`; later
 * operations lock `documents_mutex_`, look the handle up with `find` and keep the lock until they
 * are done. Single-page text goes through `read_text`, while reads over several pages go through
 * `read_each_page`, which lets helper processes go first and reads the remaining pages here.
 * Callbacks run with the lock held, and the mutex is not recursive, so they must not call back
 * into the engine.
 */
#include "pdfium_engine.hpp"

#include <velmora_engine/search.hpp>
#include <velmora_engine/text_geometry.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <system_error>

#include <fmt/format.h>

#include "bitmap_size.hpp"
#include "open_document.hpp"
#include "pdfium_binding.hpp"
#include "text_workers.hpp"

namespace velmora_engine {
namespace {

// The end (not included) of the pages of `pages` that a document of `count`
// pages has.
std::uint32_t end_of(PageRange pages, std::uint32_t count) {
  // Taking the minimum before adding keeps the sum from overflowing: first 3 with the largest
  // possible count in a 10-page document gives 3 + 7 = 10. A first page of 12 gives 10, which is
  // less than `first`, so callers must guard their own subtraction.
  return pages.first >= count ? count : pages.first + std::min(pages.count, count - pages.first);
}

}  // namespace

// Since `bind` succeeds once per process, a second engine cannot be made this way, even after the
// first is destroyed.
Result<std::unique_ptr<PdfiumEngine>> PdfiumEngine::create(
    const std::optional<std::filesystem::path>& folder) {
  auto api = pdfium::bind(folder);
  if (!api) return std::unexpected(EngineError::binding_failed(std::move(api.error())));
  // The constructor is private, so `std::make_unique` could not call it.
  return std::unique_ptr<PdfiumEngine>(new PdfiumEngine(**api, folder));
}

// Helpers, parked ones included, are ended before the documents whose bytes they read.
PdfiumEngine::~PdfiumEngine() {
  std::lock_guard lock(documents_mutex_);
  parked_.reset();
  helpers_.clear();
  documents_.clear();
}

// Takes the mutex itself, so it must be called without it held. Handles count up from 1 and a
// closed document's number is not handed out again, so a stale handle is reported as unknown
// instead of reaching another document.
Result<DocHandle> PdfiumEngine::adopt(std::unique_ptr<OpenDocument> document) {
  const DocHandle handle = next_handle_.fetch_add(1);
  std::lock_guard lock(documents_mutex_);
  documents_.emplace(handle, std::move(document));
  return handle;
}

// The pointer is borrowed from `documents_` and holds only while the mutex does, since `close` may
// remove the document afterwards.
Result<OpenDocument*> PdfiumEngine::find(DocHandle handle) {
  auto found = documents_.find(handle);
  if (found == documents_.end()) return std::unexpected(EngineError::unknown_handle(handle));
  return found->second.get();
}

Result<DocHandle> PdfiumEngine::open(const std::filesystem::path& path) {
  auto document = OpenDocument::load_file(api_, path);
  if (!document) return std::unexpected(std::move(document.error()));
  return adopt(std::move(*document));
}

Result<DocHandle> PdfiumEngine::open_bytes(Bytes bytes) {
  auto document = OpenDocument::load_bytes(api_, std::move(bytes), nullptr);
  if (!document) return std::unexpected(std::move(document.error()));
  return adopt(std::move(*document));
}

// `owner` keeps `bytes` alive, and both together identify the buffer when parked helpers are
// looked for.
Result<DocHandle> PdfiumEngine::open_shared(std::shared_ptr<const void> owner,
                                            std::span<const std::uint8_t> bytes) {
  auto document = OpenDocument::load_shared(api_, owner, bytes);
  if (!document) return std::unexpected(std::move(document.error()));
  // Must come before the lock below, because `adopt` locks the same mutex.
  auto handle = adopt(std::move(*document));
  // The same bytes opened again right after their document closed (a long
  // read a stretch at a time) take the helpers that document had.
  std::lock_guard lock(documents_mutex_);
  // The parked owner is a weak pointer: once the buffer is released it locks to null, so a new
  // buffer that happens to lie at the old address does not match. Address and size are compared
  // too, as one owner can hold several stretches of bytes.
  if (handle && parked_ && parked_->owner.lock() == owner && parked_->bytes.data() == bytes.data() &&
      parked_->bytes.size() == bytes.size())
    helpers_[*handle] = std::move(parked_->helpers);
  // Dropped whether or not it matched. After a match the helpers have already moved to the new
  // handle; otherwise this ends them.
  parked_.reset();
  return handle;
}

// The page reads, rendering and saving leave `parked_` alone, so this is how to end the parked
// helpers without closing a document or opening one on shared bytes.
void PdfiumEngine::end_parked_helpers() {
  std::lock_guard lock(documents_mutex_);
  parked_.reset();
}

Result<DocHandle> PdfiumEngine::open_bytes_with_password(Bytes bytes, std::string_view password) {
  // A string view need not end in a null character, which the C string passed on must have.
  const std::string owned(password);
  auto document = OpenDocument::load_bytes(api_, std::move(bytes), owned.c_str());
  if (!document) return std::unexpected(std::move(document.error()));
  return adopt(std::move(*document));
}

// An unknown handle is no error: nothing is closed, though parked helpers are still ended.
void PdfiumEngine::close(DocHandle handle) {
  // Declared before the lock so that it is destroyed after it: the document itself is torn down
  // once the mutex is free again.
  std::unique_ptr<OpenDocument> closing;
  std::lock_guard lock(documents_mutex_);
  parked_.reset();
  if (auto found = documents_.find(handle); found != documents_.end()) {
    // Helpers are worth keeping only if the document came from shared bytes and was not changed,
    // because they read the original bytes and would not see an edit.
    if (auto kept = helpers_.find(handle);
        kept != helpers_.end() && found->second->shared_owner() && !found->second->changed())
      parked_ = Parked{found->second->shared_owner(), found->second->shared_bytes(), std::move(kept->second)};
    closing = std::move(found->second);
    documents_.erase(found);
  }
  // Removes the emptied entry if the helpers were parked, and ends them if they were not.
  helpers_.erase(handle);
}

Result<std::uint32_t> PdfiumEngine::page_count(DocHandle handle) {
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  return (*document)->page_count();
}

Result<std::vector<PageSize>> PdfiumEngine::page_sizes(DocHandle handle) {
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  const std::uint32_t count = (*document)->page_count();
  std::vector<PageSize> sizes;
  sizes.reserve(count);
  // The size by index is the size a loaded page reports (rotation included),
  // without parsing every page's content: a commit answers all page sizes, so
  // this runs after every edit. The list stays one entry per page; a page
  // the engine counts but cannot size (the page tree's Count promises more
  // pages than it holds) takes the default Letter size.
  for (std::uint32_t i = 0; i < count; ++i) {
    pdfium::SizeF size{};
    // The fallback is in points, 72 to the inch: 612 × 792 is 8.5 × 11 inches.
    if (!api_.FPDF_GetPageSizeByIndexF((*document)->doc(), static_cast<int>(i), &size))
      size = {612.0f, 792.0f};
    sizes.push_back({size.width, size.height});
  }
  return sizes;
}

Result<RenderedTile> PdfiumEngine::render_page(DocHandle handle, std::uint32_t page_index,
                                               std::uint32_t width) {
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  auto page = load_page(api_, **document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  const auto size =
      bitmap_size(api_.FPDF_GetPageWidthF(page->get()), api_.FPDF_GetPageHeightF(page->get()), width);
  if (!size) return std::unexpected(size.error());

  // PDFium draws straight into the tile's own buffer, already opaque white.
  const auto stride = static_cast<std::size_t>(size->width) * 4;
  // Four bytes a pixel and no row padding: a tile of 800 × 1000 has a stride of 3200 and takes
  // 3,200,000 bytes. Filling with 0xFF gives opaque white in any channel order.
  Bytes pixels(stride * static_cast<std::size_t>(size->height), 0xFF);
  // PDFium neither copies nor frees a buffer it is given here, so `pixels` must outlive the bitmap
  // and must not be resized while the bitmap exists.
  ScopedBitmap bitmap(api_.FPDFBitmap_CreateEx(size->width, size->height, pdfium::kBitmapBgra, pixels.data(),
                                               static_cast<int>(stride)),
                      api_.FPDFBitmap_Destroy);
  if (!bitmap) {
    return std::unexpected(EngineError::render_failed(
        fmt::format("PDFium could not make a {} × {} bitmap", size->width, size->height)));
  }
  // Annotations drawn, bytes in red, green, blue, alpha order.
  constexpr int kFlags = pdfium::kRenderAnnotations | pdfium::kRenderReverseByteOrder;
  api_.FPDF_RenderPageBitmap(bitmap.get(), page->get(), 0, 0, size->width, size->height, 0, kFlags);
  // Form fields are drawn by a call of their own, after the page so that they lie on top, and with
  // the same position, size and flags so that they line up with it.
  if ((*document)->form()) {
    api_.FPDF_FFLDraw((*document)->form(), bitmap.get(), page->get(), 0, 0, size->width, size->height, 0,
                      kFlags);
  }
  RenderedTile tile;
  tile.width = static_cast<std::uint32_t>(api_.FPDFBitmap_GetWidth(bitmap.get()));
  tile.height = static_cast<std::uint32_t>(api_.FPDFBitmap_GetHeight(bitmap.get()));
  // The bitmap goes before its buffer is handed to the caller, so no PDFium object still points
  // into the tile. Its width and height had to be read before this.
  bitmap.reset();
  tile.rgba = std::move(pixels);
  return tile;
}

// The page and its text are closed on return, so `read` must answer with values of its own and
// nothing that refers to the text handle. It is not called when the document, page or text cannot
// be had.
template <class Read>
auto PdfiumEngine::read_text(DocHandle handle, std::uint32_t page_index, Read read)
    -> Result<decltype(read(pdfium::TextPage{}))> {
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  auto page = load_page(api_, **document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  auto text = load_text(api_, page->get(), page_index);
  if (!text) return std::unexpected(std::move(text.error()));
  return read(text->get());
}

Result<std::vector<char32_t>> PdfiumEngine::page_chars(DocHandle handle, std::uint32_t page_index) {
  return read_text(handle, page_index,
                   [&](pdfium::TextPage text) { return page_chars_from_text(api_, text); });
}

Result<std::vector<std::vector<char32_t>>> PdfiumEngine::pages_chars_on_page(DocHandle handle,
                                                                             PageRange pages) {
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  const std::uint32_t count = (*document)->page_count();
  const std::uint32_t end = end_of(pages, count);
  std::vector<std::vector<char32_t>> read;
  // Covers an empty range and one that starts past the last page, where `end` is less than `first`
  // and the subtractions below would wrap round. Both give an empty list, not an error.
  if (pages.first >= end) return read;
  read.reserve(end - pages.first);
  // The first page that fails stops the walk and becomes the answer of the whole call; the pages
  // read before it are dropped.
  std::optional<EngineError> failed;
  read_each_page(handle, **document, workers::Request{.first = pages.first, .count = end - pages.first},
                 [&](workers::PageRead&& page) {
                   if (page.status == workers::PageStatus::NoPage)
                     failed = EngineError::page_out_of_range(page.page, count);
                   else if (page.status == workers::PageStatus::NoText)
                     failed = text_unreadable(page.page);
                   else
                     read.push_back(std::move(page.chars));
                   return !failed;
                 });
  if (failed) return std::unexpected(std::move(*failed));
  return read;
}

Result<std::vector<CharBox>> PdfiumEngine::page_char_boxes(DocHandle handle, std::uint32_t page_index) {
  return read_text(handle, page_index,
                   [&](pdfium::TextPage text) { return char_boxes_from_text(api_, text); });
}

Result<CharsAndBoxes> PdfiumEngine::page_chars_and_boxes(DocHandle handle, std::uint32_t page_index,
                                                         const BoxPicker& pick) {
  return read_text(handle, page_index, [&](pdfium::TextPage text) {
    // The characters are read first because `pick` chooses from them which boxes to fetch. Without
    // a picker, the boxes of the whole page are read.
    CharsAndBoxes read{page_chars_from_text(api_, text), {}};
    read.boxes = pick ? char_boxes_from_text(api_, text, pick(read.chars)) : char_boxes_from_text(api_, text);
    return read;
  });
}

Result<std::vector<SearchHit>> PdfiumEngine::search_document(DocHandle handle, std::string_view query,
                                                             bool match_case, bool whole_word,
                                                             std::size_t max_hits, PageRange pages) {
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  std::vector<SearchHit> hits;
  // Checked after the lookup, so an unknown handle is still an error when no hits are wanted.
  if (max_hits == 0) return hits;
  const std::uint32_t end = end_of(pages, (*document)->page_count());
  // The minimum keeps the count from wrapping round: a first page of 12 in a 10-page document
  // gives 10 - 10 = 0 pages.
  const workers::Request request{.first = pages.first,
                                 .count = end - std::min(pages.first, end),
                                 .search = true,
                                 .match_case = match_case,
                                 .whole_word = whole_word,
                                 .query = std::string(query)};
  // Takes one page's matches; false once the search is over: the hits are
  // all there, or a page that does not load ends the walk.
  read_each_page(handle, **document, request, [&](workers::PageRead&& read) {
    if (read.status == workers::PageStatus::NoPage) return false;
    for (const auto& [start, last] : read.matches) {
      // One page can hold more matches than there is room for: with a limit of 10 and 8 hits so
      // far, a page of 5 matches adds 2, and the test after the loop then ends the walk.
      if (hits.size() >= max_hits) break;
      // Both ends are positions in `read.chars`, and `last` is included. The context reaches up to
      // 48 characters to either side on the same page.
      SearchContext context = search_context(read.chars, start, last);
      hits.push_back(SearchHit{
          .page_index = read.page,
          .char_start = start,
          .char_end = last,
          .context_before = std::move(context.before),
          .context_match = std::move(context.match),
          .context_after = std::move(context.after),
          .quads = char_range_to_line_quads(read.boxes, start, last),
      });
    }
    return hits.size() < max_hits;
  });
  return hits;
}

// Returns success also when `take` ends the scan early by answering false.
Result<void> PdfiumEngine::scan_pages(DocHandle handle, PageRange pages, const ScanFinders& finders,
                                      const TakeScannedPage& take) {
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  const std::uint32_t end = end_of(pages, (*document)->page_count());
  const workers::Request request{.first = pages.first,
                                 .count = end - std::min(pages.first, end),
                                 .keep_off_page = true,
                                 .scan = finders};
  // A page that does not load, or whose text does not, comes without text
  // and the scan goes on past it.
  read_each_page(handle, **document, request, [&](workers::PageRead&& read) {
    ScannedPage text;
    if (read.status == workers::PageStatus::Read) {
      text.chars = std::move(read.chars);
      text.boxes = std::move(read.boxes);
      text.found.reserve(read.matches.size());
      for (std::size_t i = 0; i < read.matches.size(); ++i) {
        // `finders` runs parallel to `matches`. An entry is either `kTermFinder`, for a search
        // term, which is passed on as no pattern, or the number of the `Pattern` that matched.
        const std::uint32_t finder = read.finders[i];
        text.found.push_back({read.matches[i].first, read.matches[i].second,
                              finder == workers::kTermFinder
                                  ? std::nullopt
                                  : std::optional(static_cast<velmora_patterns::Pattern>(finder))});
      }
    }
    return take(read.page, std::move(text));
  });
  return {};
}

// Answers one flag per area, in the order the areas were given, though the pages are read in page
// order.
Result<std::vector<bool>> PdfiumEngine::areas_showing_text(DocHandle handle,
                                                           std::span<const PageArea> areas) {
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  std::vector<bool> shown(areas.size(), false);
  if (areas.empty()) return shown;
  // The areas in page order; `order` leads back to where each was asked.
  std::vector<std::size_t> order(areas.size());
  // Sorts positions and leaves the caller's areas untouched. Areas on pages 5, 2, 5 give the order
  // 1, 0, 2.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, {}, [&](std::size_t i) { return areas[i].page; });
  const std::uint32_t count = (*document)->page_count();
  const std::uint32_t first = areas[order.front()].page, last = areas[order.back()].page;
  // After sorting, the last area has the highest page, so this one test covers them all before a
  // page is read.
  if (last >= count) return std::unexpected(EngineError::page_out_of_range(last, count));
  // The range runs from the first page with an area to the last, gaps included: pages 2 and 5 make
  // a count of 4.
  workers::Request request{.first = first, .count = last - first + 1, .keep_off_page = true};
  request.areas.reserve(areas.size());
  // Put in page order, which `helpers_for` needs to count the pages and the walk below to match
  // areas to pages.
  for (std::size_t i : order) request.areas.push_back(areas[i]);
  std::optional<EngineError> failed;
  std::size_t at = 0;  // the first of the page's areas in `order`
  read_each_page(handle, **document, request, [&](workers::PageRead&& read) {
    // Finds the stretch of `order` that belongs to this page. In the example, page 2 takes
    // position 0, and page 5 takes positions 1 and 2. This works because pages arrive in ascending
    // order.
    std::size_t end = at;
    while (end < order.size() && areas[order[end]].page == read.page) ++end;
    if (end == at) return true;  // no areas there: the page was not read
    if (read.status == workers::PageStatus::NoPage) {
      failed = EngineError::page_out_of_range(read.page, count);
    } else if (read.status == workers::PageStatus::NoText) {
      failed = text_unreadable(read.page);
    } else {
      // Positions are checked against the page's areas as they are read.
      for (std::uint32_t k : read.shown) shown[order[at + k]] = true;
    }
    at = end;
    return !failed;
  });
  if (failed) return std::unexpected(std::move(*failed));
  return shown;
}

void PdfiumEngine::read_each_page(DocHandle handle, OpenDocument& document, const workers::Request& request,
                                  const workers::TakePage& take) {
  std::uint32_t p = request.first;
  if (const auto [helpers, count] = helpers_for(handle, document, request); helpers) {
    workers::Request asked = request;
    // The password goes into a copy made for the helpers, which open the document for themselves;
    // reading here uses the document already open.
    asked.password = document.password();
    const workers::Outcome outcome = helpers->read(asked, count, {}, take);
    // The walk has been ended, so the loop below must not offer further pages.
    if (outcome.stopped) return;
    // Reading resumes at the first page the helpers did not deliver: if they stop at page 60 of 0
    // to 99, pages 60 to 99 are read here, with none skipped or repeated.
    p = outcome.next;
  }
  // What the helpers did not read (all of it for a few pages), read here;
  // each page is loaded for this read alone and closed after it.
  for (const std::uint32_t end = request.first + request.count; p < end; ++p) {
    if (!take(workers::read_page(api_, document.doc(), p, request))) return;
  }
}

// Needs `documents_mutex_` held. A null pointer is no failure: the caller then reads the pages
// itself.
std::pair<workers::Helpers*, unsigned> PdfiumEngine::helpers_for(DocHandle handle, OpenDocument& document,
                                                                 const workers::Request& request) {
  // Asked about areas, only the pages that have some are read.
  std::uint32_t pages = request.count;
  if (!request.areas.empty()) {
    if (request.areas.size() > workers::kMaxAreas) return {nullptr, 0};
    // Counts the changes of page between neighbours, which is the number of different pages only
    // if the areas are sorted by page. Pages 2, 5, 5 give 2.
    pages = 1;
    for (std::size_t i = 1; i < request.areas.size(); ++i)
      pages += request.areas[i].page != request.areas[i - 1].page ? 1 : 0;
  }
  const unsigned count = workers::helper_count(pages);
  // Returns before the kept helpers are looked at, so a small request neither uses nor ends them.
  if (count == 0) return {nullptr, 0};
  // Helpers read the bytes the document was opened from: once it is changed
  // here, or the helper program is another, those kept are ended.
  auto program = workers::find_program(folder_);
  auto kept = helpers_.find(handle);
  if (kept != helpers_.end() && (document.changed() || !program || kept->second->program() != *program)) {
    helpers_.erase(kept);
    kept = helpers_.end();
  }
  if (!program) return {nullptr, 0};
  if (kept == helpers_.end()) {
    auto fd = document.source_fd();
    if (!fd) return {nullptr, 0};
    // `*program` is moved from only here, after the comparison above has used it.
    kept =
        helpers_.emplace(handle, std::make_unique<workers::Helpers>(std::move(*program), folder_, fd)).first;
  }
  // The helpers stay owned by `helpers_`; the pointer is good until the entry is erased.
  return {kept->second.get(), count};
}

namespace {

// PDFium hands its callback nothing but the `FileWrite` pointer, so the descriptor and the error
// travel in the same object.
struct FileWriter {
  pdfium::FileWrite base;  // first, so PDFium's pointer to it is one to the writer
  int fd;
  int error = 0;  // errno of the first failed write
};

// Answers 1 once the whole block is written and 0 on failure, as PDFium expects. `write` may take
// only part: of 10,000 bytes it may accept 4,096, and the loop goes on with the other 5,904.
int write_block(pdfium::FileWrite* self, const void* data, unsigned long size) {
  auto* writer = reinterpret_cast<FileWriter*>(self);
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(writer->fd, bytes, size);
    // A signal interrupted the call before anything was written, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A result of 0 sets no errno, so EIO is recorded; `save_document` relies on a failed write
      // leaving a nonzero error.
      writer->error = n < 0 ? errno : EIO;
      return 0;
    }
    bytes += n;
    size -= static_cast<unsigned long>(n);
  }
  return 1;
}

// `out` is borrowed and must outlive the save call.
struct ByteCollector {
  pdfium::FileWrite base;  // first, so PDFium's pointer to it is one to the collector
  Bytes* out;
};

int collect_block(pdfium::FileWrite* self, const void* data, unsigned long size) {
  auto* collector = reinterpret_cast<ByteCollector*>(self);
  // An exception must not pass through PDFium's frames, so running out of memory is turned into
  // the callback's failure answer, and the save then reports an error.
  try {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    collector->out->insert(collector->out->end(), bytes, bytes + size);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

Result<Bytes> PdfiumEngine::save_to_bytes(DocHandle handle) {
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  Bytes out;
  // The 1 is the version number PDFium requires in its file-write structure.
  ByteCollector collector{{1, &collect_block}, &out};
  if (!api_.FPDF_SaveAsCopy((*document)->doc(), &collector.base, 0)) {
    return std::unexpected(EngineError::save_failed("PDFium could not write the document"));
  }
  return out;
}

Result<void> PdfiumEngine::save_document(DocHandle handle, const std::filesystem::path& path) {
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  // Opened only after the handle is found, so an unknown handle does not empty an existing file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return std::unexpected(
        EngineError::save_failed(std::error_code(errno, std::generic_category()).message()));
  FileWriter writer{{1, &write_block}, fd};
  const bool saved = api_.FPDF_SaveAsCopy((*document)->doc(), &writer.base, 0);
  // Closed before any result is examined, so that every return below leaves the descriptor
  // released.
  const int closed = ::close(fd);
  // Tested before `saved`, because a failed write makes the save fail too and its errno says more
  // than the general message.
  if (writer.error != 0) {
    return std::unexpected(
        EngineError::save_failed(std::error_code(writer.error, std::generic_category()).message()));
  }
  if (!saved) return std::unexpected(EngineError::save_failed("PDFium could not write the document"));
  // Some file systems report a failed write only on closing, so this counts as a failed save.
  // errno is still the one from `close`, as no other call comes between on this path.
  if (closed != 0) {
    return std::unexpected(
        EngineError::save_failed(std::error_code(errno, std::generic_category()).message()));
  }
  return {};
}

}  // namespace velmora_engine
