#pragma once
// The interface the session is written against. `EngineHandle` implements it
// by messages to the engine thread; every operation may be called from any
// thread and blocks until the engine thread answers, except `close`.

#include <velmora_engine/error.hpp>
#include <velmora_engine/records.hpp>
#include <velmora_engine/search.hpp>
#include <velmora_engine/text_geometry.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_engine {

class Engine {
 public:
  virtual ~Engine() = default;

  /// Opens the PDF file at `path`; answers a new handle.
  virtual Result<DocHandle> open(const std::filesystem::path& path) const = 0;
  /// Forgets the document and its cached renders; never fails, never waits.
  virtual void close(DocHandle handle) const = 0;
  virtual Result<std::uint32_t> page_count(DocHandle handle) const = 0;
  /// The page `page` rendered `width` pixels wide, through the tile cache.
  virtual Result<RenderedTile> render_page(DocHandle handle, std::uint32_t page,
                                           std::uint32_t width) const = 0;
  /// As `render_page`, without reading or filling the tile cache.
  virtual Result<RenderedTile> render_page_once(DocHandle handle, std::uint32_t page,
                                                std::uint32_t width) const = 0;
  /// Loose boxes of the page's characters, in character order; characters
  /// without a box are left out.
  virtual Result<std::vector<CharBox>> page_char_boxes(DocHandle handle, std::uint32_t page) const = 0;
  /// The page's characters, one per PDFium character index.
  virtual Result<std::vector<char32_t>> page_chars(DocHandle handle, std::uint32_t page) const = 0;
  /// The characters a reader meets on each page of `pages` that the
  /// document has, in page order (an empty list when it has none of them):
  /// as `page_chars` answers them but without the text that lies wholly
  /// outside the page's media box (what the search reads, and what text
  /// exports write). The first page that cannot be read fails the whole with
  /// its error. One request, which the engine may spread over helper
  /// processes.
  virtual Result<std::vector<std::vector<char32_t>>> pages_chars_on_page(DocHandle handle,
                                                                         PageRange pages) const = 0;
  /// The page's characters, as `page_chars` answers them, with the boxes of
  /// at least the characters `pick` chooses from them (every box, as
  /// `page_char_boxes` answers them, when `pick` is empty). `pick` runs once,
  /// before this answers, unless the characters cannot be read; it may run on
  /// the engine's own thread and must not call the engine. The page is loaded
  /// once when the engine can; by default this asks for each in turn.
  virtual Result<CharsAndBoxes> page_chars_and_boxes(DocHandle handle, std::uint32_t page,
                                                     const BoxPicker& pick) const {
    auto chars = page_chars(handle, page);
    if (!chars) return std::unexpected(std::move(chars.error()));
    if (pick) pick(*chars);
    auto boxes = page_char_boxes(handle, page);
    if (!boxes) return std::unexpected(std::move(boxes.error()));
    return CharsAndBoxes{std::move(*chars), std::move(*boxes)};
  }
  /// Hands `take` each page of `pages` that the document has, in page order,
  /// with all its characters (as `page_chars` answers them, off-page text
  /// included), what `finders` find in them (`scan_matches`) and the boxes of
  /// at least the characters found; a page whose text cannot be read comes
  /// without characters. `take` answers false to stop; it may run on the
  /// engine's own thread and must not call the engine. Fails only when the
  /// document does not. The engine may spread the reading over helper
  /// processes; by default each page is asked for in turn.
  virtual Result<void> scan_pages(DocHandle handle, PageRange pages, const ScanFinders& finders,
                                  const TakeScannedPage& take) const {
    auto count = page_count(handle);
    if (!count) return std::unexpected(std::move(count.error()));
    const std::uint32_t end =
        pages.first >= *count ? *count : pages.first + std::min(pages.count, *count - pages.first);
    for (std::uint32_t page = pages.first; page < end; ++page) {
      std::optional<std::vector<ScanMatch>> found;
      auto read = page_chars_and_boxes(handle, page, [&](std::span<const char32_t> chars) {
        found = scan_matches(chars, finders);
        return ranges_of(*found);
      });
      ScannedPage scanned;
      if (read) {
        if (!found) found = scan_matches(read->chars, finders);
        scanned = {std::move(read->chars), std::move(read->boxes), std::move(*found)};
      }
      if (!take(page, std::move(scanned))) break;
    }
    return {};
  }
  /// For each of `areas`, in the order given, whether the page still shows
  /// text under it: a character that is not white space (the text wholly
  /// outside the media box included) with the centre of its box strictly
  /// inside the rectangle (`rects_showing_text`). Each page is read once. An
  /// area on a page the document does not have, or whose text cannot be read,
  /// fails the whole with that page's error. The engine may spread the reading
  /// over helper processes; by default each page is asked for in turn.
  virtual Result<std::vector<bool>> areas_showing_text(DocHandle handle,
                                                       std::span<const PageArea> areas) const {
    std::vector<std::size_t> order(areas.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, {}, [&](std::size_t i) { return areas[i].page; });
    std::vector<bool> shown(areas.size(), false);
    std::vector<Quad> rects;
    for (std::size_t at = 0, end = 0; at < order.size(); at = end) {
      const std::uint32_t page = areas[order[at]].page;
      rects.clear();
      for (end = at; end < order.size() && areas[order[end]].page == page; ++end)
        rects.push_back(areas[order[end]].rect);
      auto text = page_chars_and_boxes(handle, page, {});
      if (!text) return std::unexpected(std::move(text.error()));
      const std::vector<bool> on_page = rects_showing_text(text->chars, text->boxes, rects);
      for (std::size_t k = 0; k < rects.size(); ++k) shown[order[at + k]] = on_page[k];
    }
    return shown;
  }
  /// One size per page, in page order.
  virtual Result<std::vector<PageSize>> page_sizes(DocHandle handle) const = 0;
  /// At most `max_hits` matches of `query` on the pages of `pages`, in page
  /// order, in the characters `pages_chars_on_page` answers.
  virtual Result<std::vector<SearchHit>> search_document(DocHandle handle, std::string_view query,
                                                         bool match_case, bool whole_word,
                                                         std::size_t max_hits,
                                                         PageRange pages = {}) const = 0;
  virtual Result<PageContent> page_content(DocHandle handle, std::uint32_t page) const = 0;
  /// As `page_content`, without the text objects and forms that lie wholly
  /// outside the page's media box (what the search and the text exports read
  /// too): what the layout of a page is made from. By default `page_content`.
  virtual Result<PageContent> page_content_on_page(DocHandle handle, std::uint32_t page) const {
    return page_content(handle, page);
  }
  /// As `page_content_on_page`, without the images (none is decoded): what
  /// the layout of the text alone is made from. By default
  /// `page_content_on_page` with its images left out.
  virtual Result<PageContent> page_text_content_on_page(DocHandle handle, std::uint32_t page) const {
    auto content = page_content_on_page(handle, page);
    if (content) content->images.clear();
    return content;
  }
  virtual Result<DocHandle> open_bytes(Bytes bytes) const = 0;
  /// Opens `bytes` without copying them; `owner` keeps them alive, and they
  /// must not change, while the document is open. An engine that cannot share
  /// memory opens a copy.
  virtual Result<DocHandle> open_shared(std::shared_ptr<const void> /*owner*/,
                                        std::span<const std::uint8_t> bytes) const {
    return open_bytes(Bytes(bytes.begin(), bytes.end()));
  }
  virtual Result<DocHandle> open_bytes_with_password(Bytes bytes, std::string_view password) const = 0;
  /// The engine's whole serialisation of the document, edits included.
  virtual Result<Bytes> save_to_bytes(DocHandle handle) const = 0;
  virtual Result<std::vector<FormField>> list_form_fields(DocHandle handle) const = 0;
  /// Sets text fields, check boxes and radio buttons by fully qualified name.
  virtual Result<void> fill_form_fields(DocHandle handle,
                                        std::map<std::string, std::string> values) const = 0;
};

}  // namespace velmora_engine
