#include <velmora_convert/bidi.hpp>

#include <unicode/uchar.h>

#include <algorithm>

namespace velmora_convert::bidi {
namespace {

enum class Dir { Left, Right, Number, Neutral };

Dir dir_of(char32_t ch) {
  switch (u_charDirection(static_cast<UChar32>(ch))) {
    case U_LEFT_TO_RIGHT:
      return Dir::Left;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
      return Dir::Right;
    case U_EUROPEAN_NUMBER:
    case U_ARABIC_NUMBER:
      return Dir::Number;
    default:
      return Dir::Neutral;
  }
}

char32_t mirror(char32_t ch) {
  return u_isMirrored(static_cast<UChar32>(ch))
             ? static_cast<char32_t>(u_charMirror(static_cast<UChar32>(ch)))
             : ch;
}

// Per position: true where the character belongs to a run set left to right
// inside the right-to-left line: Latin letters, figures, and what stands
// between two of them (the point of "3.75", the space of "New York").
template <class Chars, class Code>
std::vector<bool> left_to_right_runs(const Chars& chars, Code code) {
  const std::size_t n = chars.size();
  std::vector<bool> run(n, false);
  std::vector<Dir> dirs(n);
  for (std::size_t i = 0; i < n; ++i) dirs[i] = dir_of(code(chars[i]));
  const auto ltr = [](Dir d) { return d == Dir::Left || d == Dir::Number; };
  for (std::size_t i = 0; i < n; ++i) {
    if (ltr(dirs[i])) {
      run[i] = true;
      continue;
    }
    if (dirs[i] != Dir::Neutral) continue;
    std::size_t before = i, after = i + 1;
    while (before > 0 && dirs[before - 1] == Dir::Neutral) --before;
    while (after < n && dirs[after] == Dir::Neutral) ++after;
    run[i] = before > 0 && after < n && ltr(dirs[before - 1]) && ltr(dirs[after]);
  }
  return run;
}

bool same_box(const layout::SChar& a, const layout::SChar& b) {
  return a.ch != U' ' && b.ch != U' ' && a.x0 == b.x0 && a.x1 == b.x1;
}

}  // namespace

bool right_to_left(std::u32string_view text) {
  for (char32_t ch : text) {
    const Dir d = dir_of(ch);
    if (d == Dir::Left) return false;
    if (d == Dir::Right) return true;
  }
  return false;
}

bool mostly_right_to_left(const layout::Line& line) {
  std::size_t left = 0, right = 0;
  for (const layout::Seg& s : line.segs) {
    for (const layout::SChar& c : s.chars) {
      const Dir d = dir_of(c.ch);
      left += d == Dir::Left;
      right += d == Dir::Right;
    }
  }
  return right > left;
}

void to_written_order(std::vector<layout::SChar>& chars) {
  // Narrow letters given in written order may have joined their segment
  // right to left: the page's order is that of their places.
  std::stable_sort(chars.begin(), chars.end(),
                   [](const layout::SChar& a, const layout::SChar& b) { return a.x0 + a.x1 < b.x0 + b.x1; });
  const auto run = left_to_right_runs(chars, [](const layout::SChar& c) { return c.ch; });
  std::vector<layout::SChar> out;
  out.reserve(chars.size());
  for (std::size_t i = chars.size(); i > 0;) {
    if (!run[i - 1]) {
      // The characters of one glyph (an Arabic lam-alef) share its box and
      // are already in written order.
      std::size_t start = i - 1;
      while (start > 0 && !run[start - 1] && same_box(chars[start - 1], chars[i - 1])) --start;
      for (std::size_t k = start; k < i; ++k) {
        out.push_back(chars[k]);
        out.back().ch = mirror(out.back().ch);
      }
      i = start;
      continue;
    }
    std::size_t start = i - 1;
    while (start > 0 && run[start - 1]) --start;
    out.insert(out.end(), chars.begin() + static_cast<std::ptrdiff_t>(start),
               chars.begin() + static_cast<std::ptrdiff_t>(i));
    i = start;
  }
  chars = std::move(out);
}

std::u32string unmirrored(std::u32string_view line) {
  std::u32string out(line);
  if (!right_to_left(line) &&
      std::none_of(line.begin(), line.end(), [](char32_t c) { return dir_of(c) == Dir::Right; })) {
    return out;
  }
  const bool base_rtl = right_to_left(line);
  const std::size_t n = line.size();
  // A bracket takes the direction of the strong characters on both sides
  // when they agree (figures counting as right to left), else the line's.
  const auto strong = [](Dir d) { return d == Dir::Right || d == Dir::Number ? 1 : d == Dir::Left ? -1 : 0; };
  for (std::size_t i = 0; i < n; ++i) {
    if (!u_isMirrored(static_cast<UChar32>(line[i]))) continue;
    int before = 0, after = 0;
    for (std::size_t j = i; j > 0 && before == 0; --j) before = strong(dir_of(line[j - 1]));
    for (std::size_t j = i + 1; j < n && after == 0; ++j) after = strong(dir_of(line[j]));
    const bool rtl = before != 0 && before == after ? before > 0 : base_rtl;
    if (rtl) out[i] = mirror(line[i]);
  }
  return out;
}

}  // namespace velmora_convert::bidi
