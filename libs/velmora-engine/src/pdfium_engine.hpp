#pragma once
// PDFium's side of the engine: the open documents and every operation on
// them. Lives on the engine thread alone.

#include <velmora_engine/error.hpp>
#include <velmora_engine/records.hpp>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "open_document.hpp"
#include "pdfium_api.hpp"
#include "text_workers.hpp"

namespace velmora_engine {

class PdfiumEngine {
 public:
  /// Binds PDFium (once per process) and makes an engine with no documents.
  static Result<std::unique_ptr<PdfiumEngine>> create(const std::optional<std::filesystem::path>& folder);
  ~PdfiumEngine();  // closes every document still open
  PdfiumEngine(const PdfiumEngine&) = delete;
  PdfiumEngine& operator=(const PdfiumEngine&) = delete;

  Result<DocHandle> open(const std::filesystem::path& path);
  Result<DocHandle> open_bytes(Bytes bytes);
  Result<DocHandle> open_shared(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);
  Result<DocHandle> open_bytes_with_password(Bytes bytes, std::string_view password);
  /// Closing a document opened on shared bytes keeps its text helpers aside
  /// for the same bytes opened next; any other request ends them.
  void close(DocHandle handle);
  void end_parked_helpers();
  Result<std::uint32_t> page_count(DocHandle handle);
  Result<std::vector<PageSize>> page_sizes(DocHandle handle);
  Result<RenderedTile> render_page(DocHandle handle, std::uint32_t page, std::uint32_t width);
  Result<std::vector<char32_t>> page_chars(DocHandle handle, std::uint32_t page);
  /// Each page's characters without the text that lies wholly outside its
  /// media box, read in helper processes when they are worth it.
  Result<std::vector<std::vector<char32_t>>> pages_chars_on_page(DocHandle handle, PageRange pages);
  Result<std::vector<CharBox>> page_char_boxes(DocHandle handle, std::uint32_t page);
  Result<CharsAndBoxes> page_chars_and_boxes(DocHandle handle, std::uint32_t page, const BoxPicker& pick);
  Result<std::vector<SearchHit>> search_document(DocHandle handle, std::string_view query, bool match_case,
                                                 bool whole_word, std::size_t max_hits, PageRange pages = {});
  /// Every page's characters and the boxes of what `finders` find, read in
  /// helper processes when they are worth it.
  Result<void> scan_pages(DocHandle handle, PageRange pages, const ScanFinders& finders,
                          const TakeScannedPage& take);
  Result<std::vector<bool>> areas_showing_text(DocHandle handle, std::span<const PageArea> areas);
  /// With `on_page_only`, the text wholly outside the media box is left out.
  Result<PageContent> page_content(DocHandle handle, std::uint32_t page, bool on_page_only = false,
                                   bool images = true);
  Result<Bytes> save_to_bytes(DocHandle handle);
  /// Writes the whole document to `path`, created or emptied first.
  Result<void> save_document(DocHandle handle, const std::filesystem::path& path);
  Result<std::vector<FormField>> list_form_fields(DocHandle handle);
  Result<void> fill_form_fields(DocHandle handle, const std::map<std::string, std::string>& values);

 private:
  PdfiumEngine(const pdfium::PdfiumApi& api, std::optional<std::filesystem::path> folder)
      : api_(api), folder_(std::move(folder)) {}
  Result<DocHandle> adopt(std::unique_ptr<OpenDocument> document);
  Result<OpenDocument*> find(DocHandle handle);  // with documents_mutex_ held
  // The helpers kept for the document that would read `request`'s pages and
  // how many of them, none when they are not worth starting or cannot be.
  std::pair<workers::Helpers*, unsigned> helpers_for(DocHandle handle, OpenDocument& document,
                                                     const workers::Request& request);
  // Hands `take` the pages of `request` in order until it answers false:
  // from helpers when they are worth it, the rest read here.
  void read_each_page(DocHandle handle, OpenDocument& document, const workers::Request& request,
                      const workers::TakePage& take);
  // Loads the page's text and answers what `read` takes from it.
  template <class Read>
  auto read_text(DocHandle handle, std::uint32_t page_index, Read read)
      -> Result<decltype(read(pdfium::TextPage{}))>;

  const pdfium::PdfiumApi& api_;
  std::optional<std::filesystem::path> folder_;  // PDFium's, where the text helpers live too
  std::mutex documents_mutex_;
  std::map<DocHandle, std::unique_ptr<OpenDocument>> documents_;
  // The text helpers kept for a document, until it is closed or changed.
  std::map<DocHandle, std::unique_ptr<workers::Helpers>> helpers_;
  // Those of the last document closed on shared bytes, until the next request.
  struct Parked {
    std::weak_ptr<const void> owner;
    std::span<const std::uint8_t> bytes;
    std::unique_ptr<workers::Helpers> helpers;
  };
  std::optional<Parked> parked_;
  std::atomic<DocHandle> next_handle_{1};
};

}  // namespace velmora_engine
