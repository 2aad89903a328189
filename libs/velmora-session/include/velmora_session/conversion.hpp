#pragma once
// Conversions of an open document, read through the engine.

#include <velmora_convert/from_images.hpp>
#include <velmora_convert/layout.hpp>
#include <velmora_convert/raster.hpp>
#include <velmora_convert/xlsx.hpp>
#include <velmora_engine/engine.hpp>
#include <velmora_session/error.hpp>

namespace velmora_session::convert {

/// Whether a layout takes in the pages' pictures: only DOCX shows them.
enum class LayoutPictures { Read, LeftOut };

/// The analysed layout of every page. Each page is read (its pictures
/// encoded) as soon as the engine gives it, so only one page's decoded
/// pictures are held at a time; with LeftOut no picture is decoded or
/// encoded and the layout has none. The engine's first error is returned.
SessionResult<velmora_convert::layout::Document> layout_of(const velmora_engine::Engine& engine,
                                                           velmora_engine::DocHandle handle,
                                                           LayoutPictures pictures);

using velmora_convert::from_images::ImagePageSize;
using velmora_convert::raster::PageImageFormat;
using velmora_convert::xlsx::SheetsBy;

/// The DOCX package of the document.
SessionResult<std::vector<std::uint8_t>> export_docx(const velmora_engine::Engine& engine,
                                                     velmora_engine::DocHandle handle);
/// The XLSX package of the document, or none when no sheet would have a row.
SessionResult<std::optional<std::vector<std::uint8_t>>> export_xlsx(const velmora_engine::Engine& engine,
                                                                    velmora_engine::DocHandle handle,
                                                                    SheetsBy by);

/// One page rendered at `dpi` (held between 36 and 600) without the tile
/// cache, encoded as PNG or JPEG.
SessionResult<std::vector<std::uint8_t>> page_image(const velmora_engine::Engine& engine,
                                                    velmora_engine::DocHandle handle, std::uint32_t page,
                                                    std::uint32_t dpi, PageImageFormat format);
/// "{stem}-page-{number}.{png|jpg}", the number zero-padded to at least two
/// digits and to the digits of `page_count`.
std::string page_image_name(std::string_view stem, std::uint32_t page, std::uint32_t page_count,
                            PageImageFormat format);

/// A new PDF of one page per picture.
SessionResult<std::vector<std::uint8_t>> images_to_pdf(std::span<const std::vector<std::uint8_t>> pictures,
                                                       ImagePageSize page_size, float margin);

}  // namespace velmora_session::convert
