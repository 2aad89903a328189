#pragma once
// Text set in the font and style of a page's run: the codes it shows and how
// far it advances. Where the run's own font cannot show the text, a standard
// Helvetica face of the same weight and slant takes over (only named here;
// registering it on the page is the caller's business).

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velmora_textedit/error.hpp>
#include <velmora_textedit/font.hpp>
#include <velmora_textedit/runs.hpp>

namespace velmora_textedit {

// A character tagged with the index of the run whose face sets it.
using CharRun = std::pair<char32_t, std::size_t>;

// One piece of text ready to be shown.
struct Shaped {
  std::string bytes;
  std::size_t run = 0;
  // Absent: the codes are the run's own font's. Present: WinAnsi codes of this standard face.
  std::optional<std::string> standard_font;
  // The advance in page units.
  double width = 0;
};

// One run's setting. Refers to its run: the run list must outlive it unchanged.
struct Face {
  font::FontInfo font;
  // A copy of the run's style; paragraph re-flow may change its word spacing.
  TextStyle style;
  const TextRun* run = nullptr;

  // The text set in this face; none when its advance cannot be measured.
  // `run_index` is only copied into the result. Fails only with NotInWinAnsi.
  TextEditResult<std::optional<Shaped>> shape(std::size_t run_index, std::string_view text) const;
};

// One face per run of a page, keyed by run index.
class Faces {
 public:
  Faces(std::span<const TextRun> runs, const std::map<std::string, font::FontInfo>& fonts);

  const Face* find(std::size_t run_index) const;
  Face* find(std::size_t run_index);
  // The advance of the characters set in the faces of their runs; none when
  // some part cannot be set or measured. The empty list measures 0.
  std::optional<double> measure(std::span<const CharRun> chars) const;

 private:
  std::map<std::size_t, Face> faces_;
};

}  // namespace velmora_textedit
