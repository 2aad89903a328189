// Running headers and footers, and font family names.

#include <velmora_convert/furniture.hpp>
#include <velmora_utf/utf.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "unicode.hpp"

namespace velmora_convert::layout {
namespace {

bool ascii_digit(char32_t ch) { return ch >= U'0' && ch <= U'9'; }

// The whole line must lie in the top or bottom 15% of the page, with y growing downwards. At
// height 800 a header line ends by about 120 and a footer line starts from about 680.
bool in_band(const PageLines& page, const Line& line, bool header) {
  return header ? line.bottom <= 0.15f * page.height : line.top >= 0.85f * page.height;
}

// Indices are not checked, so `ref` must belong to these `pages`; the result points into them.
const Seg& seg_of(std::span<const PageLines> pages, const SegRef& ref) {
  return pages[ref.page].lines[ref.line].segs[ref.seg];
}

// The centre test goes first, or a centred piece would count as left. At width 600, a middle less
// than 30 from 300 is centred; otherwise only a segment starting beyond 300 is right-aligned.
Align placement(const Seg& seg, float page_width) {
  if (std::fabs((seg.x0 + seg.x1) / 2.0f - page_width / 2.0f) < 0.05f * page_width) return Align::Center;
  if (seg.x0 > page_width / 2.0f) return Align::Right;
  return Align::Left;
}

}  // namespace

// Makes texts that differ only in numbers or spacing compare equal: "Page 9 of 12" and "Page  10
// of 12" both give "Page # of #". Only ASCII digits are folded.
std::string furniture_key(std::string_view text) {
  std::string key;
  bool in_digits = false, in_space = false;
  for (char32_t ch : velmora_utf::decode_utf8(text)) {
    const bool digit = ascii_digit(ch);
    const bool space = !digit && is_white_space(ch);
    if (digit && !in_digits) key += '#';
    if (space && !in_space) key += ' ';
    if (!digit && !space) velmora_utf::append_utf8(key, ch);
    in_digits = digit, in_space = space;
  }
  const auto first = key.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return key.substr(first, key.find_last_not_of(' ') - first + 1);
}

// Ends a run of digits, as a field or as plain text in `buffer`. On page 3 of 12, a varying "3 of
// 12" becomes page number, " of ", page count. The page number wins when both match, as on the
// last page. A number too big for 64 bits stays text.
void furniture_parts(std::string& digits, std::string& buffer, std::vector<FurniturePart>& parts, bool varies,
                     std::size_t page_number, std::size_t page_count) {
  if (digits.empty()) return;
  std::uint64_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  const bool parsed = ec == std::errc() && end == digits.data() + digits.size();
  std::optional<FurniturePart::Kind> field;
  if (varies && parsed) {
    if (number == page_number) {
      field = FurniturePart::Kind::PageNumber;
    } else if (number == page_count) {
      field = FurniturePart::Kind::PageCount;
    }
  }
  if (field) {
    if (!buffer.empty()) parts.push_back({FurniturePart::Kind::Literal, std::move(buffer)});
    // The caller goes on filling `buffer`, so the moved-from string needs a known state.
    buffer.clear();
    parts.push_back({*field, {}});
  } else {
    buffer += digits;
  }
  digits.clear();
}

// Takes one page as the model: the one with the most segments in the band, the earliest on a tie.
// Numbers are matched against that page, and the result stays empty if no segment lies in the
// band.
Furniture furniture_lines(std::span<const PageLines> pages, std::span<const SegRef> segs, bool header) {
  std::map<std::size_t, std::vector<SegRef>> by_page;
  for (const SegRef& ref : segs) {
    if (in_band(pages[ref.page], pages[ref.page].lines[ref.line], header)) by_page[ref.page].push_back(ref);
  }
  Furniture result;
  if (by_page.empty()) return result;

  auto reference = by_page.begin();
  for (auto it = by_page.begin(); it != by_page.end(); ++it) {
    if (it->second.size() > reference->second.size()) reference = it;
  }
  const std::size_t page_index = reference->first;
  std::vector<SegRef> chosen = reference->second;
  // Segments of one line must be neighbours, because a new output line starts below whenever
  // `ref.line` changes.
  std::sort(chosen.begin(), chosen.end());

  // The texts of every running segment by key, read once: a part of one
  // varies when another text shares its key.
  std::map<std::string, std::set<std::string>> texts_by_key;
  for (const SegRef& other : segs) {
    std::string other_text = seg_of(pages, other).text();
    std::string other_key = furniture_key(other_text);
    auto& texts = texts_by_key[std::move(other_key)];
    // Two different texts are enough: whichever text is compared later, at least one of them
    // differs from it.
    if (texts.size() < 2) texts.insert(std::move(other_text));
  }

  std::optional<std::size_t> previous_line;
  for (const SegRef& ref : chosen) {
    const Seg& seg = seg_of(pages, ref);
    const std::string text = seg.text();
    if (result.band) {
      result.band->first = std::fmin(result.band->first, seg.top);
      result.band->second = std::fmax(result.band->second, seg.bottom);
    } else {
      result.band = std::pair{seg.top, seg.bottom};
    }

    const auto texts = texts_by_key.find(furniture_key(text));
    // A number that reads the same everywhere, such as a year, stays literal even if it happens to
    // equal the page number.
    const bool varies = texts != texts_by_key.end() &&
                        std::ranges::any_of(texts->second, [&](const std::string& t) { return t != text; });

    FurniturePiece piece;
    std::string digits, buffer;
    for (char32_t ch : velmora_utf::decode_utf8(text)) {
      if (ascii_digit(ch)) {
        digits += static_cast<char>(ch);
        continue;
      }
      furniture_parts(digits, buffer, piece.parts, varies, page_index + 1, pages.size());
      velmora_utf::append_utf8(buffer, ch);
    }
    // A text such as "Page 12" ends in digits that no later character has flushed.
    furniture_parts(digits, buffer, piece.parts, varies, page_index + 1, pages.size());
    if (!buffer.empty()) piece.parts.push_back({FurniturePart::Kind::Literal, std::move(buffer)});

    // The first character decides the style of the whole piece; without characters only the size
    // is known.
    if (seg.chars.empty()) {
      piece.size = seg.size;
    } else {
      piece.size = seg.chars.front().size, piece.bold = seg.chars.front().bold;
      piece.italic = seg.chars.front().italic;
    }
    piece.align = placement(seg, pages[page_index].width);

    if (!previous_line || *previous_line != ref.line) result.lines.emplace_back();
    result.lines.back().push_back(std::move(piece));
    previous_line = ref.line;
  }
  return result;
}

// Drops a subset prefix of six capitals and a plus, then the style after a comma or hyphen.
// "ABCDEF+TimesNewRomanPS-BoldMT" becomes "TimesNewRomanPS", which contains "times" and gives
// "Times New Roman". An unlisted "FooPSMT" loses "MT", then "PS", and gives "Foo".
std::string family_name(std::string_view name) {
  if (name.size() > 6 && name.find('+') == 6 &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    name.remove_prefix(7);
  }
  name = name.substr(0, name.find_first_of(",-"));
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::pair<std::string_view, std::string_view> kFamilies[] = {
      {"helvetica", "Arial"},     {"arial", "Arial"},     {"times", "Times New Roman"},
      {"courier", "Courier New"}, {"calibri", "Calibri"}, {"cambria", "Cambria"},
      {"georgia", "Georgia"},     {"verdana", "Verdana"}, {"tahoma", "Tahoma"},
      {"garamond", "Garamond"},   {"symbol", "Symbol"},
  };
  for (const auto& [pattern, family] : kFamilies) {
    if (lower.find(pattern) != std::string::npos) return std::string(family);
  }
  while (name.ends_with("MT")) name.remove_suffix(2);
  while (name.ends_with("PS")) name.remove_suffix(2);
  return std::string(name);
}

}  // namespace velmora_convert::layout
