#pragma once
// Paragraphs of a page: lines of upright text that share a left edge, a size
// and a regular line pitch and whose breaks are soft (the next line's first
// word would not have fitted on the line before), found among the page's
// runs; and re-writing one paragraph with new text, wrapped again into its
// own column and pitch, the text below it moved down when it grows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_textedit/error.hpp>
#include <velmora_textedit/faces.hpp>
#include <velmora_textedit/runs.hpp>

namespace velmora_textedit::paragraph {

// One detected paragraph. It names runs by their index in the page's run
// list, so it is good only for the page state it was found on.
struct Paragraph {
  // Every run, line by line from the top.
  std::vector<std::size_t> run_indices;
  std::string text;
  // `chars` cut into stretches of one run each.
  std::vector<std::pair<std::string, std::size_t>> pieces;
  std::vector<CharRun> chars;
  // Parallel to run_indices: the operation index of each run's first show operator.
  std::vector<std::size_t> first_ops;
  Rect rect = {0, 0, 0, 0};
  double left = 0;
  double first_baseline = 0;
  double leading = 0;
  // The wrap width that reproduces the paragraph's line breaks.
  double width = 0;
  std::size_t line_count = 0;
  double font_size = 0;
  std::uint32_t page_index = 0;
};

// The paragraphs of a page in the order of their first lines. Only reads the document.
TextEditResult<std::vector<Paragraph>> list_paragraphs_in_page(const velmora_doc::Document& doc,
                                                               std::uint32_t page);

// The pairs without leading and trailing whitespace.
std::span<const CharRun> trimmed(std::span<const CharRun> chars);

// [start, end) ranges covering `chars`: stretches of whitespace, stretches of
// letters and digits, and every other character alone.
std::vector<std::pair<std::size_t, std::size_t>> tokens(std::span<const char32_t> chars);

// The lowest ink bottom of the runs (box bottom less a quarter of the drawn size); +inf for none.
double runs_bottom(std::span<const TextRun> runs);

// Replaces the paragraph's text by `new_text` (line feeds are hard breaks),
// keeping each old word's run style, and answers the new line count and how
// far the content below moved down. The page is only written when the whole
// edit can be made: NoRoom when a growing paragraph would collide or pass the
// bottom margin, RunMoved when the page changed since the paragraph was found.
TextEditResult<std::pair<std::size_t, double>> edit_paragraph(velmora_doc::Document& doc,
                                                              const Paragraph& paragraph,
                                                              std::string_view new_text);

// The runs that move down with a growing paragraph: the column of text
// directly below it, up to the first gap of more than three lines.
std::vector<std::size_t> flow_below(std::span<const TextRun> runs, const Paragraph& paragraph);

// Whether the paragraph can grow to `new_lines` lines, `growth` lower, with
// the `moved` runs moved down by as much: NoRoom on a collision with other
// text, images, drawings or annotations, or below the bottom margin.
TextEditResult<void> check_room(const velmora_doc::Document& doc, std::span<const TextRun> runs,
                                const Paragraph& paragraph, std::size_t new_lines, double growth,
                                std::span<const std::size_t> moved);

// One bounding box per painted path of the content; empty when it does not decode.
std::vector<Rect> drawing_boxes(std::span<const std::uint8_t> content);

// The /Rect of every annotation of the page that has a usable one.
std::vector<Rect> annotation_boxes(const velmora_doc::Document& doc, std::uint32_t page);

}  // namespace velmora_textedit::paragraph
