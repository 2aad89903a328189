/*
 * Turns open engine documents into other formats, and pictures into a PDF. The Word and
 * spreadsheet exports both go through layout_of, which reads every page from the engine and
 * analyses them together, before a writer turns that layout into bytes. Page images skip the
 * layout: the page is rendered at a width worked out from its size and the resolution, then
 * encoded. The functions keep no state between calls, and each failure is returned as a session
 * error instead of a partial result.
 */
#include "velmora_session/conversion.hpp"

#include "velmora_session/convert.hpp"

namespace velmora_session::convert {

// Pages are read in order and analysed only once all are in, so one unreadable page fails the
// whole layout.
SessionResult<velmora_convert::layout::Document> layout_of(const velmora_engine::Engine& engine,
                                                           velmora_engine::DocHandle handle,
                                                           LayoutPictures pictures) {
  const auto count = engine.page_count(handle);
  if (!count) return std::unexpected(to_session_error(count.error()));
  std::vector<velmora_convert::layout::PageInput> pages;
  pages.reserve(*count);
  for (std::uint32_t page = 0; page < *count; ++page) {
    // As the text exports read them: what lies wholly off the page is not shown.
    auto content = pictures == LayoutPictures::Read ? engine.page_content_on_page(handle, page)
                                                    : engine.page_text_content_on_page(handle, page);
    if (!content) return std::unexpected(to_session_error(content.error()));
    pages.push_back(velmora_convert::layout::read_page(std::move(*content)));
  }
  return velmora_convert::layout::analyse(std::move(pages));
}

}  // namespace velmora_session::convert

#include <velmora_convert/docx.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace velmora_session::convert {

SessionResult<std::vector<std::uint8_t>> export_docx(const velmora_engine::Engine& engine,
                                                     velmora_engine::DocHandle handle) {
  auto laid = layout_of(engine, handle, LayoutPictures::Read);
  if (!laid) return std::unexpected(laid.error());
  auto bytes = velmora_convert::docx::to_docx(*laid);
  if (!bytes) return std::unexpected(doc_error(bytes.error()));
  return std::move(*bytes);
}

// An empty optional means the document had nothing to put in a sheet, which callers can tell apart
// from a failed export.
SessionResult<std::optional<std::vector<std::uint8_t>>> export_xlsx(const velmora_engine::Engine& engine,
                                                                    velmora_engine::DocHandle handle,
                                                                    SheetsBy by) {
  // A sheet holds text and numbers only.
  auto laid = layout_of(engine, handle, LayoutPictures::LeftOut);
  if (!laid) return std::unexpected(laid.error());
  auto bytes = velmora_convert::xlsx::to_xlsx(*laid, by);
  if (!bytes) {
    if (bytes.error().kind == velmora_convert::ConvertError::Kind::NothingToExport) return std::nullopt;
    return std::unexpected(doc_error(bytes.error()));
  }
  return std::move(*bytes);
}

SessionResult<std::vector<std::uint8_t>> page_image(const velmora_engine::Engine& engine,
                                                    velmora_engine::DocHandle handle, std::uint32_t page,
                                                    std::uint32_t dpi, PageImageFormat format) {
  const auto sizes = engine.page_sizes(handle);
  if (!sizes) return std::unexpected(to_session_error(sizes.error()));
  // The clamped value sets the width and is also handed to the encoder, so a request for 1200 dpi
  // is rendered and encoded as 600.
  dpi = std::clamp<std::uint32_t>(dpi, 36, 600);
  // Pages count from 0 but the message counts from 1. Widening before the addition keeps page
  // 4294967295 from being reported as page 0.
  if (page >= sizes->size())
    return std::unexpected(SessionError::engine(fmt::format("no page {}", std::uint64_t{page} + 1)));
  // Page widths are in points, 72 to the inch: 612 points at 150 dpi give 1275 pixels.
  const float wanted = std::round(static_cast<float>(dpi) * (*sizes)[page].width / 72.0f);
  // Converting a NaN or an out-of-range float to an integer is undefined, so those cases are
  // settled before the cast. The float literal 4294967295.0f is really 4294967296, so every value
  // below it fits. A very narrow page still gets one pixel.
  const std::uint32_t width = std::isnan(wanted) || wanted < 1.0f ? 1u
                              : wanted >= 4294967295.0f           ? 4294967295u
                                                                  : static_cast<std::uint32_t>(wanted);
  auto rendered = engine.render_page_once(handle, page, width);
  if (!rendered) return std::unexpected(to_session_error(rendered.error()));
  auto encoded =
      velmora_convert::raster::encode_page(rendered->rgba, rendered->width, rendered->height, format, dpi);
  if (!encoded) return std::unexpected(SessionError::doc("could not encode the page image"));
  return std::move(*encoded);
}

std::string page_image_name(std::string_view stem, std::uint32_t page, std::uint32_t page_count,
                            PageImageFormat format) {
  // Pads to the width of the page count, at least two digits, so names sort in page order: page
  // index 4 gives "05" of 12 pages and "005" of 120.
  const std::size_t digits =
      std::max<std::size_t>(2, std::to_string(std::max<std::uint32_t>(page_count, 1)).size());
  return fmt::format("{}-page-{:0{}}.{}", stem, std::uint64_t{page} + 1, digits,
                     velmora_convert::raster::extension(format));
}

SessionResult<std::vector<std::uint8_t>> images_to_pdf(std::span<const std::vector<std::uint8_t>> pictures,
                                                       ImagePageSize page_size, float margin) {
  auto bytes = velmora_convert::from_images::images_to_pdf(pictures, page_size, margin);
  if (!bytes) return std::unexpected(doc_error(bytes.error()));
  return std::move(*bytes);
}

}  // namespace velmora_session::convert
