#include <velmora_metrics/widths.hpp>

namespace velmora_metrics {

std::optional<std::vector<Code>> GlyphWidths::codes(std::string_view shown) const {
  const std::size_t size = two_byte ? 2 : 1;
  if (shown.size() % size != 0) return std::nullopt;
  std::vector<Code> out;
  out.reserve(shown.size() / size);
  for (std::size_t start = 0; start < shown.size(); start += size) {
    std::uint16_t code = static_cast<unsigned char>(shown[start]);
    if (two_byte) code = static_cast<std::uint16_t>(code << 8 | static_cast<unsigned char>(shown[start + 1]));
    double width = 0;
    if (auto it = widths.find(code); it != widths.end()) {
      width = it->second;
    } else if (default_width) {
      width = *default_width;
    } else {
      return std::nullopt;
    }
    out.push_back({start, start + size, width, !two_byte && code == 32});
  }
  return out;
}

std::optional<double> GlyphWidths::width(std::string_view shown) const {
  auto cut = codes(shown);
  if (!cut) return std::nullopt;
  double sum = 0;
  for (const Code& c : *cut) sum += c.width;
  return sum;
}

}  // namespace velmora_metrics
