/*
 * Cuts a shown string into character codes and finds the width of each, plus its advance and
 * origin in vertical writing. cut walks the bytes. With a code map, code_length decides how many
 * bytes form a code and cid_of turns it into the key for the width lookups; without one, each code
 * has a fixed size and is its own key. codes builds on cut but refuses a string holding a code of
 * unknown width, and width sums what codes returns.
 */
#include <velmora_metrics/widths.hpp>

namespace velmora_metrics {
namespace {

// The length of the code at the start of `bytes` by the CMap's code spaces,
// the shortest that matches first; 0 when none matches.
std::size_t code_length(const CodeMap& map, std::string_view bytes) {
  for (std::size_t n = 1; n <= 4 && n <= bytes.size(); ++n) {
    for (const CodeMap::Space& space : map.spaces) {
      if (space.bytes != n) continue;
      bool inside = true;
      for (std::size_t k = 0; k < n && inside; ++k) {
        const unsigned shift = 8 * static_cast<unsigned>(n - 1 - k);
        const unsigned b = static_cast<unsigned char>(bytes[k]);
        // Each byte is held to its own byte of low and high, not the code as one number: from
        // <8140> to <9FFC>, 8230 is outside because 30 is below 40.
        inside = ((space.low >> shift) & 0xFF) <= b && b <= ((space.high >> shift) & 0xFF);
      }
      if (inside) return n;
    }
  }
  return 0;
}

// The byte count must match too, so <41> and <0041> stay apart. The search runs backwards, so the
// later of two overlapping ranges wins. With <41> <42> mapped from CID 1, code 42 gives 1 + 1 = 2.
std::uint32_t cid_of(const CodeMap& map, std::uint32_t code, std::size_t bytes) {
  for (auto it = map.cids.rbegin(); it != map.cids.rend(); ++it)
    if (it->bytes == bytes && it->first <= code && code <= it->last) return it->cid + (code - it->first);
  return 0;  // .notdef
}

}  // namespace

std::optional<std::vector<Code>> GlyphWidths::cut(std::string_view shown) const {
  const std::size_t size = two_byte ? 2 : 1;
  if (!code_map && shown.size() % size != 0) return std::nullopt;
  std::vector<Code> out;
  out.reserve(shown.size() / size);
  for (std::size_t start = 0; start < shown.size();) {
    std::size_t n = size;
    if (code_map) {
      n = code_length(*code_map, shown.substr(start));
      if (n == 0) return std::nullopt;
    }
    std::uint32_t code = 0;
    for (std::size_t k = 0; k < n; ++k) code = code << 8 | static_cast<unsigned char>(shown[start + k]);
    const auto key = static_cast<std::uint16_t>(code_map ? cid_of(*code_map, code, n) : code);
    // Word space depends on the code as written, not its CID: one byte of value 32, so a two-byte
    // 0020 does not count.
    Code c{start, start + n, 0, n == 1 && code == 32, true};
    if (auto it = widths.find(key); it != widths.end()) {
      c.width = it->second;
    } else if (default_width) {
      c.width = *default_width;
    } else {
      c.known = false;
    }
    if (vertical) {
      auto v = vertical_metrics.find(key);
      const VerticalMetric& m = v != vertical_metrics.end() ? v->second : default_vertical;
      c.advance_y = m.advance_y;
      c.origin_x = m.origin_x.value_or(c.width / 2);
      c.origin_y = m.origin_y;
    }
    out.push_back(c);
    start += n;
  }
  return out;
}

std::optional<std::vector<Code>> GlyphWidths::codes(std::string_view shown) const {
  auto out = cut(shown);
  if (!out) return std::nullopt;
  for (const Code& c : *out)
    if (!c.known) return std::nullopt;
  return out;
}

// An empty string gives 0, not nullopt.
std::optional<double> GlyphWidths::width(std::string_view shown) const {
  auto cut = codes(shown);
  if (!cut) return std::nullopt;
  double sum = 0;
  for (const Code& c : *cut) sum += c.width;
  return sum;
}

}  // namespace velmora_metrics
