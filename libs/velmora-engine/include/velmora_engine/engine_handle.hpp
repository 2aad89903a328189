#pragma once
// The engine thread and the handle through which every other thread reaches
// it. One thread, named "velmora-render", owns every PDFium call; each request
// carries its own reply. Copies of a handle share the thread, which ends when
// the last copy is dropped (closing the documents still open); that drop
// waits until it has ended.

#include <velmora_engine/engine.hpp>

#include <filesystem>
#include <memory>
#include <optional>

namespace velmora_engine {

namespace detail {
class Channel;
}

class EngineHandle final : public Engine {
 public:
  /// Starts the engine thread, binding PDFium from `folder` (or through the
  /// system's library search when none) and waits until it is ready. PDFium
  /// can be bound once per process: a second spawn fails with BindingFailed.
  static Result<EngineHandle> spawn(const std::optional<std::filesystem::path>& folder);

  EngineHandle(const EngineHandle& other);
  EngineHandle(EngineHandle&& other) noexcept;
  EngineHandle& operator=(EngineHandle other) noexcept;
  ~EngineHandle() override;

  /// The cached bitmap itself, shared with the tile cache and never changed.
  Result<std::shared_ptr<const RenderedTile>> render_page_shared(DocHandle handle, std::uint32_t page,
                                                                 std::uint32_t width) const;

  Result<DocHandle> open(const std::filesystem::path& path) const override;
  void close(DocHandle handle) const override;
  Result<std::uint32_t> page_count(DocHandle handle) const override;
  /// An owned copy of the cached bitmap (see `render_page_shared`).
  Result<RenderedTile> render_page(DocHandle handle, std::uint32_t page, std::uint32_t width) const override;
  Result<RenderedTile> render_page_once(DocHandle handle, std::uint32_t page,
                                        std::uint32_t width) const override;
  Result<std::vector<CharBox>> page_char_boxes(DocHandle handle, std::uint32_t page) const override;
  Result<std::vector<char32_t>> page_chars(DocHandle handle, std::uint32_t page) const override;
  Result<std::vector<std::vector<char32_t>>> pages_chars_on_page(DocHandle handle,
                                                                 PageRange pages) const override;
  Result<CharsAndBoxes> page_chars_and_boxes(DocHandle handle, std::uint32_t page,
                                             const BoxPicker& pick) const override;
  Result<void> scan_pages(DocHandle handle, PageRange pages, const ScanFinders& finders,
                          const TakeScannedPage& take) const override;
  Result<std::vector<bool>> areas_showing_text(DocHandle handle,
                                               std::span<const PageArea> areas) const override;
  Result<std::vector<PageSize>> page_sizes(DocHandle handle) const override;
  Result<std::vector<SearchHit>> search_document(DocHandle handle, std::string_view query, bool match_case,
                                                 bool whole_word, std::size_t max_hits,
                                                 PageRange pages = {}) const override;
  Result<PageContent> page_content(DocHandle handle, std::uint32_t page) const override;
  Result<PageContent> page_content_on_page(DocHandle handle, std::uint32_t page) const override;
  Result<PageContent> page_text_content_on_page(DocHandle handle, std::uint32_t page) const override;
  Result<DocHandle> open_bytes(Bytes bytes) const override;
  Result<DocHandle> open_shared(std::shared_ptr<const void> owner,
                                std::span<const std::uint8_t> bytes) const override;
  Result<DocHandle> open_bytes_with_password(Bytes bytes, std::string_view password) const override;
  Result<Bytes> save_to_bytes(DocHandle handle) const override;
  /// Writes the engine's whole serialisation of the document to `path`.
  Result<void> save_document(DocHandle handle, const std::filesystem::path& path) const;
  Result<std::vector<FormField>> list_form_fields(DocHandle handle) const override;
  Result<void> fill_form_fields(DocHandle handle, std::map<std::string, std::string> values) const override;

 private:
  explicit EngineHandle(std::shared_ptr<detail::Channel> channel);
  std::shared_ptr<detail::Channel> channel_;  // null only after a move
};

}  // namespace velmora_engine
