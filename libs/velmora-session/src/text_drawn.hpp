#pragma once
// What PDFium draws of a page before and after a text edit: where a text's
// characters are, whether it paints them, and whether the characters outside
// the edited run stay where they were.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_engine/engine.hpp>

namespace velmora_session::textedit::detail {

using Chars = std::vector<velmora_engine::StyledChar>;

// Where the edited run was: its box, its start and baseline direction, its
// drawn size, and whether the rest of its line may move along with the new text.
struct RunArea {
  std::array<double, 4> rect{};  // left, bottom, right, top
  double x = 0, y = 0;           // start
  double ux = 1, uy = 0;         // along the baseline, unit length
  double size = 1;
  std::size_t codes = 0;  // character codes its operators show
  bool line_moves = false;
};

// The indices in `chars` of the characters that show `ink` (a text without
// white space) one after another, the showing nearest to (x, y); empty when
// PDFium shows it nowhere.
std::vector<std::size_t> find_ink(const Chars& chars, std::u32string_view ink, double x, double y);

// The characters among `which` that PDFium paints nothing for on the page
// (in its box no pixel stands out from the colour most of the text's area
// has); none when it cannot tell (a turned page, a page it cannot draw).
std::optional<std::vector<char32_t>> unpainted(const velmora_engine::Engine& engine,
                                               velmora_engine::DocHandle handle, std::uint32_t page,
                                               const velmora_doc::PageView& view, const Chars& chars,
                                               const std::vector<std::size_t>& which);

// The characters of `before` that the run drew: those starting in its box,
// and the `codes` from the one at its start on.
std::vector<bool> run_chars(const Chars& before, const RunArea& run);

// Whether every character of `before` that is not the run's (nor, where the
// line moves, on its line after its start) is still drawn at its place in `after`.
bool rest_in_place(const Chars& before, const Chars& after, const RunArea& run);

}  // namespace velmora_session::textedit::detail
