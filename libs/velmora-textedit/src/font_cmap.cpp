/*
 * Turns the text of a ToUnicode CMap into a two-way lookup between codes and Unicode text.
 * ToUnicodeMap::parse cuts out the section bodies, tokenizes them and collects mappings in reading
 * order, then drops what later mappings replace and hands the remaining stretches to the
 * constructor. The constructor sorts them by code, which text needs for its binary search, and
 * derives the character index that code_of searches. Tokens are views into the CMap text while
 * mappings own their units, so the finished map does not point back into that text.
 */
#include "font_cmap.hpp"

#include <velmora_textedit/to_unicode.hpp>

#include <algorithm>

#include <velmora_metrics/code_cover.hpp>
#include <velmora_utf/utf.hpp>

#include "font_text.hpp"

namespace velmora_textedit::font::detail {
namespace {

using velmora_utf::trim;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An empty string gives 0, and more than eight digits would push the top ones out, so the length
// has to be checked before the call.
std::optional<std::uint32_t> hex_value(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  return value;
}

// A source code: 1 to 8 digits, kept to its low 16 bits, so <41> and <0041>
// name the same code, as decoding looks codes up.
std::optional<std::uint32_t> source_code(const Token& token) {
  if (token.kind != Token::Kind::Hex || token.hex.empty() || token.hex.size() > 8) return std::nullopt;
  auto value = hex_value(token.hex);
  if (!value) return std::nullopt;
  return *value & 0xFFFF;
}

// Well-formed UTF-16 of a destination string; none for anything else.
std::optional<std::vector<std::uint16_t>> destination_units(std::string_view hex) {
  auto units = utf16be_hex_to_units(hex);
  // An empty string converts to an empty list rather than to none, so it is refused here.
  if (!units || units->empty() || !strict_utf16_to_utf8(*units)) return std::nullopt;
  return units;
}

// One mapping of the CMap: codes first..last get `units`, with the last unit
// counting up from `first` when `counts_up`.
struct Mapping {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::vector<std::uint16_t> units;
  bool counts_up = false;
};

std::vector<std::uint16_t> units_at(const Mapping& m, std::uint32_t code) {
  std::vector<std::uint16_t> units = m.units;
  // With first 0x10 and last unit 0x0041, code 0x13 gets 0x0044. parse asks for the units at the
  // start of each surviving stretch, so a piece cut from the middle of a range still begins at the
  // right unit.
  if (m.counts_up) units.back() = static_cast<std::uint16_t>(units.back() + (code - m.first));
  return units;
}

void read_bfchar(std::string_view body, std::vector<Mapping>& out) {
  const std::vector<Token> tokens = tokenize(body);
  // Tokens are taken in pairs, so a bad pair is dropped without shifting those after it, and an
  // odd last token is ignored.
  for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
    if (tokens[i + 1].kind != Token::Kind::Hex) continue;
    auto code = source_code(tokens[i]);
    auto units = code ? destination_units(tokens[i + 1].hex) : std::nullopt;
    if (units) out.push_back({*code, *code, std::move(*units)});
  }
}

// A range whose destination is one string: the last unit counts up with the
// code. Which codes give well-formed UTF-16 changes only where that unit
// crosses a surrogate boundary, so the range is split there and only the
// well-formed stretches are kept.
void read_string_range(std::uint32_t low, std::uint32_t high, const std::vector<std::uint16_t>& units,
                       std::vector<Mapping>& out) {
  const std::uint32_t count = high - low;
  std::uint32_t k = 0;
  while (k <= count) {
    // For the single unit 0xD7FE and count 5, the first pass keeps k 0 to 1, and the second starts
    // at 0xD800 and is dropped through k 5. The mask wraps past 0xFFFF to 0, and the 0x10000
    // boundary splits there, so no kept stretch wraps. The boundary is above unit, so end is at
    // least k and the loop advances.
    const std::uint32_t unit = (units.back() + k) & 0xFFFF;
    const std::uint32_t boundary = unit < 0xD800   ? 0xD800
                                   : unit < 0xDC00 ? 0xDC00
                                   : unit < 0xE000 ? 0xE000
                                                   : 0x10000;
    const std::uint32_t end = std::min(count, k + (boundary - unit) - 1);
    std::vector<std::uint16_t> start = units;
    start.back() = static_cast<std::uint16_t>(unit);
    if (strict_utf16_to_utf8(start)) out.push_back({low + k, low + end, std::move(start), true});
    k = end + 1;
  }
}

void read_bfrange(std::string_view body, std::vector<Mapping>& out) {
  const std::vector<Token> tokens = tokenize(body);
  if (tokens.size() < 3) return;
  std::size_t j = 0;
  while (j + 2 < tokens.size()) {
    if (tokens[j].kind != Token::Kind::Hex || tokens[j + 1].kind != Token::Kind::Hex) {
      ++j;
      continue;
    }
    const auto low = source_code(tokens[j]);
    const auto high = source_code(tokens[j + 1]);
    const Token& destination = tokens[j + 2];
    // Advancing before the checks skips a rejected range whole, destination included.
    j += 3;
    if (!low || !high || *low > *high) continue;
    if (destination.kind == Token::Kind::Hex) {
      // The strict check of destination_units would be too early here: a range may start
      // ill-formed and become well-formed further on, as 0xDFFF does at 0xE000. read_string_range
      // sorts that out, but needs at least one unit to count from.
      auto units = utf16be_hex_to_units(destination.hex);
      if (units && !units->empty()) read_string_range(*low, *high, *units, out);
      continue;
    }
    // String k belongs to code low + k. A short array leaves the remaining codes unmapped, surplus
    // strings are ignored, and a bad string loses only its own code.
    for (std::size_t k = 0; k < destination.items.size() && *low + k <= *high; ++k) {
      const auto code = static_cast<std::uint32_t>(*low + k);
      if (auto units = destination_units(destination.items[k]))
        out.push_back({code, code, std::move(*units)});
    }
  }
}

// The one character of well-formed UTF-16 units, if they hold exactly one.
std::optional<char32_t> single_char(std::span<const std::uint16_t> units) {
  if (units.size() == 1) return units[0];
  // The second unit needs no check because the input is well-formed. 0xD83D 0xDE00 gives 0x10000 +
  // 0xF400 + 0x200 = 0x1F600.
  if (units.size() == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF)
    return 0x10000 + ((char32_t{units[0]} - 0xD800) << 10) + (char32_t{units[1]} - 0xDC00);
  return std::nullopt;
}

}  // namespace

std::vector<std::string_view> split_sections(std::string_view text, std::string_view begin,
                                             std::string_view end) {
  std::vector<std::string_view> bodies;
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = text.find(begin, pos);
    if (start == std::string_view::npos) break;
    const std::size_t body = start + begin.size();
    const std::size_t stop = text.find(end, body);
    // A section without its end marker is dropped, and the bodies found before it are kept.
    if (stop == std::string_view::npos) break;
    bodies.push_back(text.substr(body, stop - body));
    pos = stop + end.size();
  }
  return bodies;
}

std::vector<Token> tokenize(std::string_view body) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] == '<') {
      const std::size_t close = body.find('>', i + 1);
      // An unclosed string ends the scan, as an unclosed array does below; earlier tokens stay.
      if (close == std::string_view::npos) break;
      tokens.push_back({Token::Kind::Hex, trim(body.substr(i + 1, close - i - 1)), {}});
      i = close + 1;
    } else if (body[i] == '[') {
      const std::size_t close = body.find(']', i + 1);
      if (close == std::string_view::npos) break;
      Token array{Token::Kind::Array, {}, {}};
      const std::string_view inside = body.substr(i + 1, close - i - 1);
      std::size_t k = 0;
      while ((k = inside.find('<', k)) != std::string_view::npos) {
        const std::size_t end = inside.find('>', k + 1);
        if (end == std::string_view::npos) break;
        array.items.push_back(trim(inside.substr(k + 1, end - k - 1)));
        k = end + 1;
      }
      tokens.push_back(std::move(array));
      i = close + 1;
    } else {
      ++i;
    }
  }
  return tokens;
}

std::optional<std::vector<std::uint16_t>> utf16be_hex_to_units(std::string_view hex) {
  std::vector<std::uint16_t> units;
  if (hex.size() == 2) {
    auto value = hex_value(hex);
    if (!value) return std::nullopt;
    units.push_back(static_cast<std::uint16_t>(*value));
    return units;
  }
  // No digits at all pass this test and give an empty list, which callers must check for; six
  // digits fail.
  if (hex.size() % 4 != 0) return std::nullopt;
  for (std::size_t i = 0; i < hex.size(); i += 4) {
    auto value = hex_value(hex.substr(i, 4));
    if (!value) return std::nullopt;
    units.push_back(static_cast<std::uint16_t>(*value));
  }
  return units;
}

}  // namespace velmora_textedit::font::detail

namespace velmora_textedit::font {

ToUnicodeMap::ToUnicodeMap(std::vector<Stretch> stretches) : stretches_(std::move(stretches)) {
  // The order also carries over to char_runs_, and since emplace keeps an existing entry, a
  // character with several fixed codes gets its lowest one.
  std::ranges::sort(stretches_, {}, &Stretch::first);
  for (const Stretch& s : stretches_) {
    const auto c = detail::single_char(s.units);
    if (!c) continue;
    if (!s.counts_up) {
      fixed_chars_.emplace(*c, s.first);
    } else {
      // Ranges were split at the surrogate boundaries, so the characters of a run are consecutive
      // even when the counting unit is a low surrogate.
      char_runs_.push_back({*c, *c + (s.last - s.first), s.first});
    }
  }
}

ToUnicodeMap ToUnicodeMap::parse(std::string_view cmap) {
  // Every mapping in reading order: bfchar sections first, then bfrange.
  std::vector<detail::Mapping> mappings;
  for (std::string_view body : detail::split_sections(cmap, "beginbfchar", "endbfchar"))
    detail::read_bfchar(body, mappings);
  for (std::string_view body : detail::split_sections(cmap, "beginbfrange", "endbfrange"))
    detail::read_bfrange(body, mappings);

  // A later mapping replaces an earlier one: newest first, each code kept
  // once, as the stretches of each mapping that nothing newer covers.
  std::vector<Stretch> stretches;
  velmora_metrics::CodeCover cover;
  for (auto it = mappings.rbegin(); it != mappings.rend(); ++it) {
    const detail::Mapping& m = *it;
    // If 0x10 to 0x13 map to 'A' onwards and a later mapping sets 0x12, the older one leaves 0x10
    // to 0x11 and 0x13, the latter starting at 'D'. Source codes were masked to 16 bits, so the
    // casts lose nothing.
    cover.cover(m.first, m.last, [&](std::uint32_t lo, std::uint32_t hi) {
      stretches.push_back({static_cast<std::uint16_t>(lo), static_cast<std::uint16_t>(hi),
                           detail::units_at(m, lo), m.counts_up});
    });
  }
  return ToUnicodeMap(std::move(stretches));
}

std::optional<std::string> ToUnicodeMap::text(std::uint16_t code) const {
  auto it = std::ranges::upper_bound(stretches_, code, {}, &Stretch::first);
  // Stretches do not overlap, so only the last one starting at or below the code can hold it.
  // There is none when the code lies before the first stretch or the map is empty; a code in a gap
  // fails the test against last.
  if (it == stretches_.begin()) return std::nullopt;
  const Stretch& s = *std::prev(it);
  if (code > s.last) return std::nullopt;
  std::vector<std::uint16_t> units = s.units;
  if (s.counts_up) units.back() = static_cast<std::uint16_t>(units.back() + (code - s.first));
  return detail::strict_utf16_to_utf8(units);
}

std::optional<std::uint16_t> ToUnicodeMap::code_of(char32_t c) const {
  std::optional<std::uint16_t> best;
  if (auto it = fixed_chars_.find(c); it != fixed_chars_.end()) best = it->second;
  // Runs do not overlap and are in code order: the first that holds the
  // character has its lowest code among them.
  for (const CharRun& run : char_runs_) {
    // This run and those behind it could only give higher codes. With 'A' fixed at 0x20 and a run
    // from code 0x05 starting at '@', the run is still tried and the result is 0x06.
    if (best && run.first_code >= *best) break;
    if (c >= run.first_char && c <= run.last_char) {
      const auto code = static_cast<std::uint16_t>(run.first_code + (c - run.first_char));
      if (!best || code < *best) best = code;
      break;
    }
  }
  return best;
}

}  // namespace velmora_textedit::font
