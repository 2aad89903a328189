#include "velmora_session/conversion.hpp"

#include "velmora_session/convert.hpp"

namespace velmora_session::convert {

SessionResult<velmora_convert::layout::Document> layout_of(const velmora_engine::Engine& engine,
                                                           velmora_engine::DocHandle handle) {
  const auto count = engine.page_count(handle);
  if (!count) return std::unexpected(to_session_error(count.error()));
  std::vector<velmora_convert::layout::PageInput> pages;
  pages.reserve(*count);
  for (std::uint32_t page = 0; page < *count; ++page) {
    auto content = engine.page_content(handle, page);
    if (!content) return std::unexpected(to_session_error(content.error()));
    pages.push_back(velmora_convert::layout::read_page(std::move(*content)));
  }
  return velmora_convert::layout::analyse(std::move(pages));
}

}  // namespace velmora_session::convert
