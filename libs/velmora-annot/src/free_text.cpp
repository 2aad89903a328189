// Measuring, wrapping and fitting the Helvetica text of a free-text box.

#include <algorithm>
#include <string>

#include <velmora_metrics/widths.hpp>
#include <velmora_metrics/winansi.hpp>
#include <velmora_utf/utf.hpp>

#include "numbers.hpp"
#include "velmora_annot/annot.hpp"

namespace velmora_annot {

namespace {

// The table is built on the first call and shared by later ones. Dereferencing the lookup relies
// on the name being one the metrics library has built in.
const velmora_metrics::GlyphWidths& helvetica_widths() {
  // Helvetica is one of the standard 14, whose widths are built in.
  static const velmora_metrics::GlyphWidths widths = *velmora_metrics::standard_font_widths("Helvetica");
  return widths;
}

using velmora_utf::is_white_space;

// Splits at runs of white space, so several spaces in a row act as one break and a paragraph of
// nothing but white space gives no words.
std::vector<std::u32string> words_of(std::u32string_view paragraph) {
  std::vector<std::u32string> words;
  std::u32string word;
  for (char32_t c : paragraph) {
    if (is_white_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before the next word
      // starts.
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

float width_of(const std::u32string& text, float size) {
  return text_width(velmora_utf::to_utf8(text), size);
}

// Fills lines greedily and appends them to out. Words are joined by one space whatever separated
// them before, and a paragraph without words appends nothing.
void wrap_paragraph(std::u32string_view paragraph, float max_width, float size,
                    std::vector<std::string>& out) {
  std::u32string line;
  auto emit = [&] {
    out.push_back(velmora_utf::to_utf8(line));
    line.clear();
  };
  for (const std::u32string& word : words_of(paragraph)) {
    std::u32string candidate = line.empty() ? word : line + U' ' + word;
    if (width_of(candidate, size) <= max_width) {
      line = std::move(candidate);
      continue;
    }
    if (!line.empty()) emit();
    // The word did not fit after the current line, so it starts a new one and is broken between
    // characters if it is too wide even alone. Its tail stays in line, where the next word may
    // still join it.
    for (char32_t c : word) {
      // An empty line takes a character whatever its width; otherwise one wider than max_width
      // would emit an empty line before itself.
      if (line.empty() || width_of(line + c, size) <= max_width) {
        line.push_back(c);
      } else {
        emit();
        line.push_back(c);
      }
    }
  }
  if (!line.empty()) emit();
}

}  // namespace

// Gives exactly one byte per code point, with '?' for what WinAnsi lacks, so the byte count equals
// the character count.
std::string winansi_lossy(std::string_view text) {
  std::string out;
  std::string one;
  for (char32_t c : velmora_utf::decode_utf8(text)) {
    one.clear();
    velmora_utf::append_utf8(one, c);
    auto encoded = velmora_metrics::winansi_encode(one);
    out.push_back(encoded && !encoded->empty() ? (*encoded)[0] : '?');
  }
  return out;
}

float text_width(std::string_view text, float size) {
  const std::string bytes = winansi_lossy(text);
  auto thousandths = helvetica_widths().width(bytes);
  // Without a width from the table each byte counts as 556 thousandths: ten bytes at size 12
  // measure 5560 * 12 / 1000 = 66.72.
  const double sum = thousandths ? *thousandths : static_cast<double>(bytes.size()) * 556.0;
  return static_cast<float>(sum) * size / 1000.0f;
}

std::vector<std::string> wrap_text(std::string_view text, float max_width, float size) {
  std::vector<std::string> lines;
  const std::u32string chars = velmora_utf::decode_utf8(text);
  std::u32string_view rest = chars;
  while (!rest.empty()) {
    const std::size_t end = rest.find(U'\n');
    std::u32string_view paragraph = rest.substr(0, end);
    // Only a carriage return directly before a line feed is dropped here, as part of the line
    // ending.
    if (!paragraph.empty() && paragraph.back() == U'\r' && end != std::u32string_view::npos)
      paragraph.remove_suffix(1);
    wrap_paragraph(paragraph, max_width, size, lines);
    if (end == std::u32string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Callers get at least one line, even for empty text.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// Wraps at the requested width, shrinks the box to the widest line, then moves it to stay 8 units
// inside the page. The top edge is the anchor, so the height grows downwards.
Rect fit_free_text(const Rect& requested, const Rect& page, std::string_view text, float size) {
  // Never below size, which keeps the clamp's lower bound from exceeding its upper one on a very
  // narrow page.
  const float widest_allowed = std::max(page.x1 - page.x0 - 16, size);
  const float w = detail::clamp(requested.x1 - requested.x0, size, widest_allowed);
  const std::vector<std::string> lines = wrap_text(text, w - 10, size);
  float widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, text_width(line, size));
  const float box_width = std::min(widest + 11, w);
  const float further = lines.empty() ? 0.0f : static_cast<float>(lines.size() - 1);
  // Three lines at size 12 give 2.52 + (2 * 14.4 + 12) + 10 = 53.32.
  const float height = size * 0.21f + (further * size * 1.2f + size) + 10;

  float left = requested.x0;
  if (left + box_width > page.x1 - 8) left = page.x1 - 8 - box_width;
  // Tested after the right edge, so a box too wide for the page keeps its left margin.
  if (left < page.x0 + 8) left = page.x0 + 8;
  float top = requested.y1;
  if (top - height < page.y0 + 8) top = page.y0 + 8 + height;
  // Tested last, so a box too tall for the page keeps its top margin and runs over at the bottom.
  if (top > page.y1 - 8) top = page.y1 - 8;
  return {left, top - height, left + box_width, top};
}

}  // namespace velmora_annot
