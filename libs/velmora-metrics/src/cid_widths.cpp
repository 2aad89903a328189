/*
 * Reads a CIDFont's W array into a map from code to width in two passes. The first walks the array
 * and records its entries, either a start code with a list of widths or a first and last code with
 * one width, as assignments in array order. The second hands them to CodeCover from the back, so a
 * code keeps the width of the last assignment that names it.
 */
#include <vector>

#include <velmora_metrics/code_cover.hpp>
#include <velmora_metrics/widths.hpp>

#include "numbers.hpp"

namespace velmora_metrics {
namespace {

struct Assignment {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  double width = 0;
};

}  // namespace

std::optional<std::unordered_map<std::uint16_t, double>> cid_widths(const Resolve& doc,
                                                                    const pdfobj::Array& w,
                                                                    WidthArrayEdges edges) {
  const bool glyph = edges == WidthArrayEdges::Glyph;
  std::vector<Assignment> assignments;
  std::size_t e = 0;
  while (e < w.size()) {
    const double first_number = number(doc.resolve(w[e]));
    if (e + 1 >= w.size()) break;
    const std::uint32_t first = detail::to_u32(first_number);
    const pdfobj::Object& next = doc.resolve(w[e + 1]);
    if (const pdfobj::Array* list = next.if_array()) {
      for (std::size_t k = 0; k < list->size(); ++k) {
        const std::uint64_t code = std::uint64_t{first} + k;
        if (!glyph && code > 0xFFFF) break;
        const auto kept = static_cast<std::uint32_t>(code & 0xFFFF);
        assignments.push_back({kept, kept, number(doc.resolve((*list)[k]))});
      }
      e += 2;
      continue;
    }
    if (e + 2 >= w.size()) {
      if (glyph) return std::nullopt;
      break;
    }
    const std::uint32_t last = detail::to_u32(number(next));
    const double width = number(doc.resolve(w[e + 2]));
    const bool too_long = !glyph && (last < first || last - first > 0xFFFF);
    // Under the Glyph rules an inverted range gets through here and CodeCover then ignores it; a
    // range from 65530 to 70000 is stored as 65530 to 65535.
    if (!too_long && first <= 0xFFFF)
      assignments.push_back({first, std::min<std::uint32_t>(last, 0xFFFF), width});
    e += 3;
  }

  std::unordered_map<std::uint16_t, double> widths;
  CodeCover cover;
  for (auto it = assignments.rbegin(); it != assignments.rend(); ++it) {
    cover.cover(it->first, it->last, [&](std::uint32_t lo, std::uint32_t hi) {
      // The counter is 32 bits wide because hi can be 65535, a value a 16-bit counter could never
      // pass.
      for (std::uint32_t code = lo; code <= hi; ++code)
        widths.emplace(static_cast<std::uint16_t>(code), it->width);
    });
  }
  return widths;
}

}  // namespace velmora_metrics
