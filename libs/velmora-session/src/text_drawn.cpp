/*
 * Judges a text edit by the characters the engine reports for a page and by the pixels it renders.
 * find_ink yields indices into a character list, and unpainted takes such indices to see which
 * characters left no mark. rest_in_place uses run_chars to set the edited run aside, then matches
 * the other characters between the lists from before and after. Indices hold only for the list
 * they were computed from. Positions are compared in page units; only unpainted converts to
 * pixels.
 */
#include "text_drawn.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace velmora_session::textedit::detail {
namespace {

bool leaves_ink(const velmora_engine::StyledChar& c) {
  return !c.generated && !u_hasBinaryProperty(static_cast<UChar32>(c.ch), UCHAR_WHITE_SPACE);
}

// Lets a search text with a plain hyphen match one the engine marks as ending a line.
char32_t shown_as(char32_t c) { return c == velmora_engine::kLineEndHyphen ? U'-' : c; }

// Along the run's baseline from its start, and how far off it.
std::pair<double, double> along(const RunArea& run, double x, double y) {
  const double dx = x - run.x, dy = y - run.y;
  // Dot and cross product with the baseline direction, which are distances only because it has
  // unit length. From a start of (100, 200) along (1, 0), the point (130, 203) gives 30 along and
  // 3 off. The first value is negative before the start.
  return {dx * run.ux + dy * run.uy, std::abs(dy * run.ux - dx * run.uy)};
}

}  // namespace

std::vector<std::size_t> find_ink(const Chars& chars, std::u32string_view ink, double x, double y) {
  // Grows in step with `text`: inked[k] is the index in `chars` of text[k], which maps a match
  // back over skipped characters.
  std::vector<std::size_t> inked;
  std::u32string text;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!leaves_ink(chars[i])) continue;
    inked.push_back(i);
    text.push_back(shown_as(chars[i].ch));
  }
  std::vector<std::size_t> best;
  double nearest = std::numeric_limits<double>::infinity();
  // An empty string would match even at text.size(), where `inked` has no entry.
  if (ink.empty()) return best;
  // Stepping by one also tries overlapping showings: "aa" in "aaa" is found at 0 and 1.
  for (std::size_t at = text.find(ink); at != std::u32string::npos; at = text.find(ink, at + 1)) {
    const auto& first = chars[inked[at]];
    const double distance = std::hypot(first.origin_x - x, first.origin_y - y);
    if (distance < nearest) {
      nearest = distance;
      best.assign(inked.begin() + static_cast<std::ptrdiff_t>(at),
                  inked.begin() + static_cast<std::ptrdiff_t>(at + ink.size()));
    }
  }
  return best;
}

std::optional<std::vector<char32_t>> unpainted(const velmora_engine::Engine& engine,
                                               velmora_engine::DocHandle handle, std::uint32_t page,
                                               const velmora_doc::PageView& view, const Chars& chars,
                                               const std::vector<std::size_t>& which) {
  const double page_width = view.visible.x1 - view.visible.x0;
  // No value means it cannot tell, while an empty list means each character was painted. The
  // negated comparison also turns away a NaN width.
  if (view.rotation != 0 || which.empty() || !(page_width > 0)) return std::nullopt;
  auto tile = engine.render_page_once(handle, page, 800);
  if (!tile || tile->width == 0 || tile->height == 0) return std::nullopt;
  const double scale = tile->width / page_width;
  struct Area {
    long x0, y0, x1, y1;
  };
  const auto area_of = [&](double l, double b, double r, double t) {
    const auto cx = [&](double v) {
      // Clamping keeps the pixel loops inside the tile; a box wholly off the page becomes empty.
      return std::clamp(static_cast<long>(v), 0L, static_cast<long>(tile->width));
    };
    const auto cy = [&](double v) {
      return std::clamp(static_cast<long>(v), 0L, static_cast<long>(tile->height));
    };
    // Page y grows upwards and pixel rows downwards, so the top edge gives the first row. The far
    // edges are exclusive, and the added 1 takes in a partly covered pixel: at scale 2 with x0 =
    // 0, a box from 10 to 15.2 covers columns 20 to 30.
    return Area{cx((l - view.visible.x0) * scale), cy((view.visible.y1 - t) * scale),
                cx((r - view.visible.x0) * scale + 1), cy((view.visible.y1 - b) * scale + 1)};
  };
  const auto box_of = [&](const velmora_engine::StyledChar& c) {
    return area_of(std::min(c.left, c.right), std::min(c.top, c.bottom), std::max(c.left, c.right),
                   std::max(c.top, c.bottom));
  };
  const auto pixel = [&](long x, long y) {
    const std::size_t at = (static_cast<std::size_t>(y) * tile->width + static_cast<std::size_t>(x)) * 4;
    return std::array<int, 3>{tile->rgba[at], tile->rgba[at + 1], tile->rgba[at + 2]};
  };
  // The background: the colour most pixels of the text's boxes have.
  std::map<std::uint32_t, std::size_t> colours;
  for (std::size_t i : which) {
    const Area a = box_of(chars[i]);
    for (long y = a.y0; y < a.y1; ++y)
      for (long x = a.x0; x < a.x1; ++x) {
        const auto p = pixel(x, y);
        ++colours[static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2])];
      }
  }
  if (colours.empty()) return std::nullopt;
  // On a tie the lowest packed colour wins, as the map is ordered by key.
  const std::uint32_t bg =
      std::ranges::max_element(colours, {}, [](const auto& e) { return e.second; })->first;
  const int back[3] = {static_cast<int>(bg >> 16), static_cast<int>(bg >> 8 & 0xFF),
                       static_cast<int>(bg & 0xFF)};
  std::vector<char32_t> blank;
  for (std::size_t i : which) {
    const Area a = box_of(chars[i]);
    std::size_t ink = 0;
    for (long y = a.y0; y < a.y1 && ink < 2; ++y)
      for (long x = a.x0; x < a.x1 && ink < 2; ++x) {
        const auto p = pixel(x, y);
        // Channel differences are summed: on white, grey 225 gives 90 and does not count, 224
        // gives 93 and does. Two such pixels make a character painted, so a single stray one is
        // not enough.
        if (std::abs(p[0] - back[0]) + std::abs(p[1] - back[1]) + std::abs(p[2] - back[2]) > 90) ++ink;
      }
    // One blank occurrence lists the character, once, even if it is painted elsewhere. An empty
    // box counts as blank.
    if (ink < 2 && std::ranges::find(blank, chars[i].ch) == blank.end()) blank.push_back(chars[i].ch);
  }
  return blank;
}

std::vector<bool> run_chars(const Chars& before, const RunArea& run) {
  std::vector<bool> own(before.size(), false);
  // A quarter of the size, but at least 1: size 12 allows 3 units around the box.
  const double margin = std::max(1.0, 0.25 * run.size);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const auto& c = before[i];
    own[i] = c.origin_x >= run.rect[0] - margin && c.origin_x <= run.rect[2] + margin &&
             c.origin_y >= run.rect[1] - margin && c.origin_y <= run.rect[3] + margin;
  }
  const double tolerance = std::max(0.5, 0.25 * run.size);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].generated) continue;
    const auto [d, off] = along(run, before[i].origin_x, before[i].origin_y);
    if (std::abs(d) >= tolerance || off >= tolerance) continue;
    // Counts on from the start in list order, which also claims characters drawn outside the box.
    // Generated ones are skipped without using up a code.
    for (std::size_t k = i, n = 0; k < before.size() && n < run.codes; ++k) {
      if (before[k].generated) continue;
      own[k] = true;
      ++n;
    }
    // Only the first character near the start begins the count; a second one there would claim too
    // many.
    break;
  }
  return own;
}

bool rest_in_place(const Chars& before, const Chars& after, const RunArea& run) {
  const std::vector<bool> own = run_chars(before, run);
  const double tolerance = std::max(0.5, 0.25 * run.size);
  std::map<char32_t, std::vector<std::size_t>> by_char;
  for (std::size_t j = 0; j < after.size(); ++j) by_char[after[j].ch].push_back(j);
  // Each character of `after` can answer for one of `before`, so two equal ones at the same spot
  // need two partners.
  std::vector<bool> used(after.size(), false);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const auto& c = before[i];
    if (own[i] || !leaves_ink(c)) continue;
    if (run.line_moves) {
      const auto [d, off] = along(run, c.origin_x, c.origin_y);
      // Only what lies past the start on the same baseline may move; characters ahead of the start
      // must still match.
      if (off < tolerance && d > 0) continue;
    }
    bool found = false;
    const auto same = by_char.find(c.ch);
    if (same == by_char.end()) return false;
    for (std::size_t j : same->second) {
      if (found) break;
      if (used[j]) continue;
      if (std::abs(after[j].origin_x - c.origin_x) < 0.5 && std::abs(after[j].origin_y - c.origin_y) < 0.5)
        found = used[j] = true;
    }
    if (!found) return false;
  }
  // Additional characters in `after` do not matter, since only those of `before` are looked up.
  return true;
}

}  // namespace velmora_session::textedit::detail
