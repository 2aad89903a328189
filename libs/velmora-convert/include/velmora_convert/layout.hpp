#pragma once
// The analysed layout of a document, built from what the engine extracts from
// its pages: per page its blocks in reading order (headings, paragraphs,
// tables, pictures), and for the whole document the running header and
// footer, heading sizes, body size, font family and margins. The writers of
// DOCX, XLSX and Markdown print this model.

#include <velmora_convert/blocks.hpp>
#include <velmora_convert/furniture.hpp>
#include <velmora_convert/tables.hpp>
#include <velmora_convert/text.hpp>
#include <velmora_engine/records.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace velmora_convert::layout {

enum class ImageFormat : std::uint8_t {
  Jpeg = 0,  // the JPEG stream stored in the PDF, unchanged
  Png = 1,   // made from the engine's pixels
};

/// The table of a table block: a found table without its lines.
struct Table {
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;
  unsigned header = 0;
};

struct Image {
  ImageFormat format = ImageFormat::Png;
  std::vector<std::uint8_t> data;
  float width = 0;  // on the page, in points
  float height = 0;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  Align align = Align::Left;  // Left, Center or Right
};

using Block = std::variant<Heading, Paragraph, Table, Image>;

struct Page {
  std::vector<Block> blocks;  // reading order
  float width = 0;
  float height = 0;
};

struct Margins {
  float left = 72;
  float right = 72;
  float top = 72;
  float bottom = 72;
};

/// The analysed document (not the PDF object model's Document).
struct Document {
  std::vector<Page> pages;
  std::vector<std::vector<FurniturePiece>> headers;
  std::vector<std::vector<FurniturePiece>> footers;
  std::vector<float> heading_sizes;  // level 1 first
  std::optional<std::string> font;   // office family of the body text
  Margins margins;
  float header_distance = 36;  // from the page's top edge to the running header
  float footer_distance = 36;  // from the page's bottom edge to the running footer
  float body_size = 11;
};

/// A picture of a page, encoded; bounds in PDF page space.
struct PagePicture {
  ImageFormat format = ImageFormat::Png;
  std::vector<std::uint8_t> data;
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
};

/// One page as the analysis reads it: its lines, rules and font names, and
/// its pictures already encoded, so that the decoded pixels of a page can be
/// dropped as soon as it has been read.
struct PageInput {
  PageLines lines;
  Rules rules;
  std::vector<std::string> fonts;
  std::vector<PagePicture> pictures;
  bool text_shows = true;  // false when all its text is invisible (a scan's text layer)
};

/// Reads one page: its text lines, its rules, and every picture that can
/// appear in the layout as JPEG bytes or PNG. Pictures too small to show, or
/// covering the page under text that stays, are left out unencoded.
PageInput read_page(velmora_engine::PageContent content);

/// The layout of a document from the contents of its pages, in page order.
Document analyse(std::span<const velmora_engine::PageContent> pages);
/// The same from pages already read.
Document analyse(std::vector<PageInput> pages);

}  // namespace velmora_convert::layout
