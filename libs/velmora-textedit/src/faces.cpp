/*
 * Measures text in the fonts of a page's runs. Faces makes one Face for each run, keyed by the
 * run's index, and measure cuts a list of characters into stretches of one run, has Face::shape
 * encode each and adds up the widths. A Face points to its TextRun, so the runs must outlive it.
 */
#include <velmora_textedit/faces.hpp>

#include <velmora_utf/utf.hpp>

#include "new_text.hpp"

namespace velmora_textedit {

// Has three outcomes: an error when the text can't be encoded, an empty optional when its width is
// unknown, and otherwise the bytes with their width.
TextEditResult<std::optional<Shaped>> Face::shape(std::size_t run_index, std::string_view text) const {
  auto encoded = detail::encode_text(font, text);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  const auto width = detail::text_width(font, *encoded);
  if (!width) return std::optional<Shaped>();
  // Upright text: the advance along the run's x axis, scaled to the page.
  const double advance = detail::text_advance(font, *encoded, *width, run->font_size, style) * run->matrix[0];
  Shaped shaped;
  shaped.run = run_index;
  if (encoded->fallback) shaped.standard_font = std::string(*encoded->fallback);
  shaped.bytes = std::move(encoded->bytes);
  shaped.width = advance;
  return shaped;
}

Faces::Faces(std::span<const TextRun> runs, const std::map<std::string, font::FontInfo>& fonts) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto found = fonts.find(runs[i].font);
    // A run whose font is not in the map still gets a Face, with a default FontInfo.
    faces_.emplace(i, Face{found == fonts.end() ? font::FontInfo{} : found->second, runs[i].style, &runs[i]});
  }
}

const Face* Faces::find(std::size_t run_index) const {
  const auto found = faces_.find(run_index);
  return found == faces_.end() ? nullptr : &found->second;
}

Face* Faces::find(std::size_t run_index) {
  const auto found = faces_.find(run_index);
  return found == faces_.end() ? nullptr : &found->second;
}

std::optional<double> Faces::measure(std::span<const CharRun> chars) const {
  if (chars.empty()) return 0.0;
  if (faces_.empty()) return std::nullopt;
  double sum = 0;
  // Characters of runs 0, 0, 1 give the stretches 0 to 2 and 2 to 3, end excluded.
  for (std::size_t start = 0; start < chars.size();) {
    std::size_t end = start + 1;
    while (end < chars.size() && chars[end].second == chars[start].second) ++end;
    const Face* face = find(chars[start].second);
    if (!face) return std::nullopt;
    std::string text;
    for (std::size_t i = start; i < end; ++i) velmora_utf::append_utf8(text, chars[i].first);
    auto shaped = face->shape(chars[start].second, text);
    // One stretch without a width makes the whole sum unknown, not merely smaller.
    if (!shaped || !*shaped) return std::nullopt;
    sum += (*shaped)->width;
    start = end;
  }
  return sum;
}

}  // namespace velmora_textedit
