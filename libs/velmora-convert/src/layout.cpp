// The page analysis: text lines of every page, running headers and footers
// set apart, two-column pages read column by column, tables, document
// metrics, then each page's blocks in reading order.

#include <velmora_convert/bidi.hpp>
#include <velmora_convert/layout.hpp>
#include <velmora_convert/raster.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

#include "numeric.hpp"
#include "unicode.hpp"

namespace velmora_convert::layout {
namespace {

using velmora_engine::PageContent;
using velmora_engine::PageImageData;

bool in_header_zone(const Line& l, float height) { return l.bottom <= 0.15f * height; }
bool in_footer_zone(const Line& l, float height) { return l.top >= 0.85f * height; }

float picture_width(const PagePicture& p) { return std::fabs(p.right - p.left); }
float picture_height(const PagePicture& p) { return std::fabs(p.top - p.bottom); }

bool covers_page(float w, float h, float page_width, float page_height) {
  return w * h >= 0.85f * page_width * page_height;
}

std::vector<Line> page_lines(const PageContent& content, const Rules& rules) {
  Segments segs = segments(content);
  std::vector<Line> lines = lines_of(split_at_rules(std::move(segs.upright), rules.vertical), rules.vertical);
  for (Seg& seg : segs.rotated) {
    const float top = seg.top, bottom = seg.bottom, baseline = seg.baseline;
    lines.push_back(Line{{std::move(seg)}, top, bottom, baseline});
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return total_less(a.baseline, b.baseline); });
  return lines;
}

// --- running header and footer -------------------------------------------

struct Candidate {
  SegRef ref;
  float x0 = 0;
  float x1 = 0;
  float top = 0;
};

bool same_place(const Candidate& c, const Candidate& q) {
  if (!within(c.top, q.top, 3.0f)) return false;
  return within(c.x0, q.x0, 3.0f) || within(c.x1, q.x1, 3.0f) ||
         within((c.x0 + c.x1) / 2.0f, (q.x0 + q.x1) / 2.0f, 3.0f);
}

std::size_t repeat_threshold(std::size_t page_count) {
  const float t = std::ceil(static_cast<float>(page_count) * 0.6f);
  return t < 3.0f ? 2 : static_cast<std::size_t>(t);
}

std::vector<SegRef> running_segments(const std::vector<PageLines>& pages) {
  std::vector<SegRef> running;
  if (pages.size() < 2) return running;
  const std::size_t threshold = repeat_threshold(pages.size());
  std::map<std::string, std::vector<Candidate>> groups;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const PageLines& page = pages[p];
    for (std::size_t l = 0; l < page.lines.size(); ++l) {
      const Line& line = page.lines[l];
      if (!in_header_zone(line, page.height) && !in_footer_zone(line, page.height)) continue;
      for (std::size_t s = 0; s < line.segs.size(); ++s) {
        const Seg& seg = line.segs[s];
        std::string key = furniture_key(seg.text());
        if (key.empty()) continue;
        groups[std::move(key)].push_back({{p, l, s}, seg.x0, seg.x1, seg.top});
      }
    }
  }
  // A candidate runs when pages enough have one in the same place. Places
  // match only within 3 points of height, so each candidate looks only at
  // the candidates of its group that lie that near, found in height order,
  // and stops counting pages once they are enough.
  std::vector<std::size_t> by_top;
  std::vector<std::size_t> counted_for(pages.size(), std::numeric_limits<std::size_t>::max());
  std::size_t asking = 0;
  for (const auto& [key, group] : groups) {
    by_top.resize(group.size());
    std::iota(by_top.begin(), by_top.end(), std::size_t{0});
    std::ranges::stable_sort(
        by_top, [&](std::size_t a, std::size_t b) { return total_less(group[a].top, group[b].top); });
    const auto top_at = [&](std::size_t i) { return group[i].top; };
    for (const Candidate& c : group) {
      ++asking;
      if (!std::isfinite(c.top)) continue;  // within 3 points of nothing
      // A point wider than the 3 the places allow, for rounding; same_place decides.
      auto at = std::ranges::lower_bound(by_top, c.top - 4.0f, total_less, top_at);
      const auto end = std::ranges::upper_bound(by_top, c.top + 4.0f, total_less, top_at);
      std::size_t pages_seen = 0;
      for (; at != end && pages_seen < threshold; ++at) {
        const Candidate& q = group[*at];
        if (counted_for[q.ref.page] == asking || !same_place(c, q)) continue;
        counted_for[q.ref.page] = asking;
        ++pages_seen;
      }
      if (pages_seen >= threshold) running.push_back(c.ref);
    }
  }
  return running;
}

void reset_extent(Line& line) {
  line.top = line.segs.front().top;
  line.bottom = line.segs.front().bottom;
  for (const Seg& s : line.segs) {
    line.top = std::fmin(line.top, s.top);
    line.bottom = std::fmax(line.bottom, s.bottom);
  }
}

void remove_segments(std::vector<PageLines>& pages, std::vector<SegRef> running) {
  std::sort(running.begin(), running.end());
  for (auto it = running.rbegin(); it != running.rend(); ++it) {
    auto& segs = pages[it->page].lines[it->line].segs;
    segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(it->seg));
  }
  for (PageLines& page : pages) {
    std::erase_if(page.lines, [](const Line& l) { return l.segs.empty(); });
    for (Line& line : page.lines) reset_extent(line);
  }
}

// --- two-column pages -----------------------------------------------------

Line line_from(std::vector<Seg> segs) {
  Line line{std::move(segs), 0, 0, 0};
  reset_extent(line);
  line.baseline = line.segs.front().baseline;
  return line;
}

// The gutter by the original test: lines of two long segments whose gap
// midpoints agree.
std::optional<float> paired_gutter(const PageLines& page) {
  std::vector<float> midpoints;
  for (const Line& line : page.lines) {
    if (line.segs.size() == 2 && line.segs[0].chars.size() > 14 && line.segs[1].chars.size() > 14) {
      midpoints.push_back((line.segs[0].x1 + line.segs[1].x0) / 2.0f);
    }
  }
  const std::size_t n = midpoints.size();
  if (n < 4) return std::nullopt;
  std::stable_sort(midpoints.begin(), midpoints.end(), total_less);
  const float gutter = midpoints[n / 2];
  const auto near = static_cast<std::size_t>(
      std::count_if(midpoints.begin(), midpoints.end(), [&](float m) { return within(m, gutter, 12.0f); }));
  if (5 * near < 4 * n) return std::nullopt;
  return gutter;
}

// A run of characters of one segment with no wide gap inside.
struct Piece {
  float x0 = 0;
  float x1 = 0;
  std::size_t chars = 0;
};

bool wide_gap(const SChar& before, const SChar& after) {
  return after.x0 - before.x1 > 0.8f * std::fmin(before.size, after.size);
}

// The segments of a line cut where two visible characters stand further apart
// than 0.8 of the smaller size: a narrow gutter is no wider than that, so two
// columns' lines on one baseline may have been joined into one segment.
void add_pieces(const Line& line, std::vector<Piece>& out) {
  for (const Seg& seg : line.segs) {
    const SChar* previous = nullptr;
    Piece piece;
    for (const SChar& c : seg.chars) {
      if (c.ch == U' ') {
        if (piece.chars > 0) ++piece.chars;
        continue;
      }
      if (previous && wide_gap(*previous, c)) {
        out.push_back(piece);
        piece = {};
      }
      if (piece.chars == 0) piece.x0 = c.x0;
      piece.x1 = std::fmax(piece.x1, c.x1);
      ++piece.chars;
      previous = &c;
    }
    if (piece.chars > 0) out.push_back(piece);
  }
}

// The gutter as an empty band in the middle half of the page: among the
// positions there with long pieces (over 14 characters) wholly on each side,
// at least two on each and eight in all, the one that the fewest long pieces
// cross (the widest such stretch, at its middle); at most one in ten of the
// pieces beside it, or one, may cross. Short pieces across the middle (a page
// number, an author's name, a short centred title) do not count against it.
// This finds columns whose lines do not share baselines, or whose right
// column holds little text beside a table, which the paired test cannot see.
std::optional<float> band_gutter(const PageLines& page) {
  std::vector<Piece> pieces;
  for (const Line& line : page.lines) add_pieces(line, pieces);
  std::vector<float> starts, ends;
  for (const Piece& p : pieces) {
    if (p.chars > 14) starts.push_back(p.x0), ends.push_back(p.x1);
  }
  if (starts.size() < 8) return std::nullopt;
  std::sort(starts.begin(), starts.end(), total_less);
  std::sort(ends.begin(), ends.end(), total_less);
  const auto before = [](const std::vector<float>& v, float x) {  // values < x
    return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), x, total_less) - v.begin());
  };
  const auto up_to = [](const std::vector<float>& v, float x) {  // values <= x
    return static_cast<std::size_t>(std::upper_bound(v.begin(), v.end(), x, total_less) - v.begin());
  };
  const float lo = 0.25f * page.width, hi = 0.75f * page.width;
  std::vector<float> edges{lo, hi};
  for (const Piece& p : pieces) {
    for (float x : {p.x0, p.x1}) {
      if (p.chars > 14 && lo < x && x < hi) edges.push_back(x);
    }
  }
  std::sort(edges.begin(), edges.end(), total_less);
  std::optional<float> best;
  std::size_t best_crossing = 0, best_sides = 0;
  float best_width = -1;
  for (std::size_t i = 1; i < edges.size(); ++i) {
    const float width = edges[i] - edges[i - 1];
    if (!(width > 0)) continue;
    const float x = (edges[i - 1] + edges[i]) / 2.0f;
    const std::size_t left = up_to(ends, x);
    const std::size_t right = starts.size() - before(starts, x);
    if (left < 2 || right < 2 || left + right < 8) continue;
    const std::size_t crossing = before(starts, x) - up_to(ends, x);  // started before x, not ended by it
    if (!best || crossing < best_crossing || (crossing == best_crossing && width > best_width)) {
      best = x, best_crossing = crossing, best_width = width, best_sides = left + right;
    }
  }
  if (!best || best_crossing > std::max<std::size_t>(1, best_sides / 10)) return std::nullopt;
  return best;
}

// The gutter between a column of text and a table beside it (a slide's body
// beside its figures): a band in the middle half of the page that no piece
// crosses, with long pieces of text on the left, rows of two or more cells on
// the right, and most of those rows on baselines of their own. A table whose
// first column holds long labels has a label on the baseline of every row,
// and is no column of text.
std::optional<float> beside_gutter(const PageLines& page) {
  std::vector<std::vector<Piece>> by_line;
  std::vector<float> edges{0.25f * page.width, 0.75f * page.width};
  for (const Line& line : page.lines) {
    add_pieces(line, by_line.emplace_back());
    for (const Piece& p : by_line.back()) {
      for (float x : {p.x0, p.x1}) {
        if (edges.front() < x && x < edges[1]) edges.push_back(x);
      }
    }
  }
  std::sort(edges.begin(), edges.end(), total_less);
  std::optional<float> best;
  float best_width = 0;
  for (std::size_t i = 1; i < edges.size(); ++i) {
    const float width = edges[i] - edges[i - 1];
    if (!(width > best_width)) continue;
    const float x = (edges[i - 1] + edges[i]) / 2.0f;
    std::size_t text_lines = 0, rows = 0, shared_rows = 0;
    bool crossed = false;
    for (const auto& pieces : by_line) {
      std::size_t left_long = 0, left = 0, right = 0;
      for (const Piece& p : pieces) {
        crossed = crossed || (p.x0 < x && x < p.x1);
        if (p.x1 <= x) ++left, left_long += p.chars > 14;
        if (p.x0 >= x) ++right;
      }
      text_lines += left_long > 0;
      if (right >= 2) ++rows, shared_rows += left > 0;
    }
    if (crossed || text_lines < 3 || rows < 3 || 2 * shared_rows >= rows) continue;
    best = x, best_width = width;
  }
  return best;
}

// Cuts a segment that runs across the gutter where a wide gap between two
// visible characters holds the gutter; a segment without such a gap is kept.
void cut_at(std::vector<Seg>& segs, float gutter) {
  std::vector<Seg> out;
  for (Seg& seg : segs) {
    if (!(seg.x0 < gutter && gutter < seg.x1)) {
      out.push_back(std::move(seg));
      continue;
    }
    std::size_t cut = 0;
    const SChar* previous = nullptr;
    for (std::size_t i = 0; i < seg.chars.size() && cut == 0; ++i) {
      const SChar& c = seg.chars[i];
      if (c.ch == U' ') continue;
      if (previous && previous->x1 <= gutter && gutter <= c.x0 && wide_gap(*previous, c)) cut = i;
      previous = &c;
    }
    if (cut == 0) {
      out.push_back(std::move(seg));
      continue;
    }
    Seg right = seg;
    right.chars.erase(right.chars.begin(), right.chars.begin() + static_cast<std::ptrdiff_t>(cut));
    seg.chars.resize(cut);
    // Characters of two columns on nearly one baseline may have been joined
    // into one segment; the right part keeps the baseline of its own text.
    right.baseline = right.chars.front().baseline;
    for (Seg* part : {&seg, &right}) {
      while (!part->chars.empty() && part->chars.back().ch == U' ') part->chars.pop_back();
      while (!part->chars.empty() && part->chars.front().ch == U' ') part->chars.erase(part->chars.begin());
      part->x0 = part->chars.front().x0;
      part->x1 = part->chars.front().x1;
      for (const SChar& c : part->chars)
        part->x1 = std::fmax(part->x1, c.x1), part->x0 = std::fmin(part->x0, c.x0);
    }
    out.push_back(std::move(seg));
    out.push_back(std::move(right));
  }
  segs = std::move(out);
}

// The lines of a table set across both columns (a benchmark table at the top
// of a paper's page): runs of three or more lines with two or more cells on
// each side of the gutter, and the lines with text on both sides that stand
// closer to such a run than 1.8 of its row pitch (a header whose labels are
// set close together) and are no lines of the two columns: pieces at both
// columns' starts. A line of two columns' text has one segment on each side;
// a table in one column has its cells on that side only.
std::vector<bool> table_rows_across(const std::vector<Line>& lines, float gutter,
                                    std::optional<float> left_start, std::optional<float> right_start) {
  std::vector<bool> across(lines.size(), false);
  const auto sides = [&](const Line& line) {
    const auto left =
        std::count_if(line.segs.begin(), line.segs.end(), [&](const Seg& s) { return s.x1 <= gutter; });
    const auto right =
        std::count_if(line.segs.begin(), line.segs.end(), [&](const Seg& s) { return s.x0 >= gutter; });
    return std::pair{left, right};
  };
  const auto row = [&](const Line& line) {
    const auto [left, right] = sides(line);
    return left >= 2 && right >= 2;
  };
  const auto both = [&](const Line& line) {
    const auto [left, right] = sides(line);
    const auto at_start = [&](std::optional<float> start, bool left_side) {
      return start && std::any_of(line.segs.begin(), line.segs.end(), [&](const Seg& s) {
               return (left_side ? s.x1 <= gutter : s.x0 >= gutter) && s.x0 >= *start - 1.5f &&
                      s.x0 <= *start + 1.6f * s.size;
             });
    };
    const bool columns = at_start(left_start, true) && at_start(right_start, false);
    return left >= 1 && right >= 1 && !columns;
  };
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t begin = i, end = i;
    while (end < lines.size() && row(lines[end])) ++end;
    if (end - begin < 3) {
      i = end == i ? i + 1 : end;
      continue;
    }
    const float pitch =
        (lines[end - 1].baseline - lines[begin].baseline) / static_cast<float>(end - begin - 1);
    while (begin > 0 && both(lines[begin - 1]) &&
           lines[begin].baseline - lines[begin - 1].baseline < 1.8f * pitch)
      --begin;
    while (end < lines.size() && both(lines[end]) &&
           lines[end].baseline - lines[end - 1].baseline < 1.8f * pitch)
      ++end;
    for (std::size_t k = begin; k < end; ++k) across[k] = true;
    i = end;
  }
  return across;
}

// The dominant size of the page's characters other than spaces.
float page_body_size(const PageLines& page) {
  HalfMode sizes;
  for (const Line& line : page.lines) {
    for (const Seg& s : line.segs) {
      for (const SChar& c : s.chars) {
        if (c.ch != U' ') sizes.add(c.size);
      }
    }
  }
  return sizes.value().value_or(11.0f);
}

bool opens_with_mark(const Line& line) {
  for (const Seg& s : line.segs) {
    for (const SChar& c : s.chars) {
      if (c.ch == U' ') continue;
      return (c.ch >= U'0' && c.ch <= U'9') || c.ch == U'*' || c.ch == U'\u2020' || c.ch == U'\u2021' ||
             c.ch == U'\u00A7' || c.ch == U'\u00B6';
    }
  }
  return false;
}

// Reorders a two-column page's lines column by column; gives the gutter when
// the page has one.
std::optional<float> read_columns(PageLines& page) {
  std::optional<float> found = paired_gutter(page);
  if (!found) found = band_gutter(page);
  if (!found) found = beside_gutter(page);
  if (!found) return std::nullopt;
  const float gutter = *found;
  const float body = page_body_size(page);

  // Notes at the foot of a column (lines smaller than the body after its last
  // body line) are read after both columns, so that no sentence of the body
  // is cut by them.
  // The notes start at a line that opens with a mark (a figure or a sign): a
  // listing in a smaller face at the foot of a column is still its body.
  const auto notes_from = [&](const std::vector<Line>& side) {
    std::size_t from = side.size();
    while (from > 0 && side[from - 1].size() < 0.9f * body) --from;
    while (from < side.size() && !opens_with_mark(side[from])) ++from;
    return from;
  };
  std::vector<Line> ordered, left, right;
  const auto flush = [&] {
    const std::size_t left_notes = notes_from(left), right_notes = notes_from(right);
    const auto take = [&](std::vector<Line>& side, std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) ordered.push_back(std::move(side[i]));
    };
    take(left, 0, left_notes);
    take(right, 0, right_notes);
    take(left, left_notes, left.size());
    take(right, right_notes, right.size());
    left.clear();
    right.clear();
  };
  // Short lines above the left column's first line (an author, a date
  // centred a little right of the gutter) belong to the title, not to the top
  // of the right column.
  bool left_seen = false;
  for (Line& line : page.lines) cut_at(line.segs, gutter);
  // Where each column's long lines start. Until a line starts at its
  // column's start (or a paragraph's indent from it), the lines are the title block
  // across the page, set in halves (two authors side by side): both halves
  // are read before the columns.
  HalfMode left_starts, right_starts, left_ends, right_ends;
  for (const Line& line : page.lines) {
    for (const Seg& s : line.segs) {
      if (s.chars.size() <= 14) continue;
      if (s.x1 <= gutter) left_starts.add(std::round(s.x0)), left_ends.add(std::round(s.x1));
      if (s.x0 >= gutter) right_starts.add(std::round(s.x0)), right_ends.add(std::round(s.x1));
    }
  }
  const std::vector<bool> across =
      table_rows_across(page.lines, gutter, left_starts.value(), right_starts.value());
  // A line at its column's start, or a paragraph's first line: indented from
  // the start, out to the column's end, in the body's size or smaller (an
  // affiliation in a larger face may happen to fill a column's width).
  const auto starts_column = [&](const Seg& s) {
    const bool left_side = s.x1 <= gutter;
    const auto start = (left_side ? left_starts : right_starts).value();
    const auto end = (left_side ? left_ends : right_ends).value();
    if (!start) return false;
    if (within(s.x0, *start, 1.5f)) return true;
    return end && s.x0 > *start && s.x0 <= *start + 1.6f * s.size && within(s.x1, *end, 1.5f) &&
           s.size <= body + 0.5f;
  };
  // Only halves set side by side make such a block: a line with text on the
  // right alone (a table or heading at the top of the right column) is the
  // column's own.
  bool body_seen = false, halves = true;
  for (std::size_t i = 0; i < page.lines.size(); ++i) {
    Line& line = page.lines[i];
    if (!body_seen && std::any_of(line.segs.begin(), line.segs.end(), starts_column)) {
      body_seen = true;
      if (halves) flush();
    }
    if (!body_seen) {
      const bool has_left =
          std::any_of(line.segs.begin(), line.segs.end(), [&](const Seg& s) { return s.x1 <= gutter; });
      const bool has_right =
          std::any_of(line.segs.begin(), line.segs.end(), [&](const Seg& s) { return s.x0 >= gutter; });
      halves = halves && (has_left || !has_right);
    }
    const bool straddles = std::any_of(line.segs.begin(), line.segs.end(),
                                       [&](const Seg& s) { return s.x0 < gutter && gutter < s.x1; });
    const bool title = !left_seen && std::all_of(line.segs.begin(), line.segs.end(), [&](const Seg& s) {
      return s.x0 >= gutter && s.chars.size() <= 14;
    });
    left_seen = left_seen ||
                std::any_of(line.segs.begin(), line.segs.end(), [&](const Seg& s) { return s.x1 <= gutter; });
    if (straddles || title || across[i]) {
      flush();
      ordered.push_back(std::move(line));
      continue;
    }
    std::vector<Seg> left_segs, right_segs;
    for (Seg& s : line.segs) (s.x1 <= gutter ? left_segs : right_segs).push_back(std::move(s));
    if (!left_segs.empty()) left.push_back(line_from(std::move(left_segs)));
    if (!right_segs.empty()) right.push_back(line_from(std::move(right_segs)));
  }
  flush();
  page.lines = std::move(ordered);
  return gutter;
}

// --- document metrics -----------------------------------------------------

// A page's lines outside tables, with their indices in the page's lines.
struct BodyLines {
  std::vector<Line> lines;
  std::vector<std::size_t> index;
};

struct DocumentFacts {
  Metrics metrics;
  std::vector<WideLine> wide_lines;
  std::vector<float> heading_sizes;
  bool bold_heading = false;
  std::optional<std::string> font;
};

Metrics measure(const std::vector<BodyLines>& body) {
  Metrics m;
  HalfMode sizes, lefts;
  std::optional<float> right;
  for (const BodyLines& page : body) {
    for (const Line& line : page.lines) {
      for (const Seg& s : line.segs) {
        for (const SChar& c : s.chars) {
          if (c.ch != U' ') sizes.add(c.size);
        }
      }
      // Line starts count in whole points; a line without segments counts as 0.
      lefts.add(line.segs.empty() ? 0.0f : std::round(line.segs.front().x0));
    }
  }
  m.body = sizes.value().value_or(11.0f);
  m.left = lefts.value().value_or(72.0f);
  for (const BodyLines& page : body) {
    for (const Line& line : page.lines) {
      if (line.char_count() > 20)
        right = right ? std::fmax(*right, line.segs.back().x1) : line.segs.back().x1;
    }
  }
  m.right = right && *right > m.left ? *right : m.left + 400.0f;

  HalfMode pitches;
  for (const BodyLines& page : body) {
    for (std::size_t i = 1; i < page.lines.size(); ++i) {
      const Line& a = page.lines[i - 1];
      const Line& b = page.lines[i];
      const float d = b.baseline - a.baseline;
      if (within(a.size(), m.body, 0.5f) && d < 3.0f * a.size() && within(b.size(), m.body, 0.5f) && d > 0) {
        pitches.add(d);
      }
    }
  }
  m.pitch = pitches.value();
  return m;
}

DocumentFacts document_facts(const std::vector<BodyLines>& body, const std::vector<PageInput>& pages,
                             const std::vector<std::optional<float>>& gutters) {
  DocumentFacts facts;
  facts.metrics = measure(body);
  for (std::size_t p = 0; p < body.size(); ++p) {
    for (const Line& line : body[p].lines) {
      if (line.char_count() <= 20) continue;
      // On a page read in columns, a line across the gutter (a title, a note
      // at the foot of the page) tells nothing of where a column's lines end.
      const float x0 = line.segs.front().x0, x1 = line.segs.back().x1;
      if (gutters[p] && x0 < *gutters[p] && *gutters[p] < x1) continue;
      facts.wide_lines.push_back({p, x0, x1});
    }
  }
  for (const BodyLines& page : body) {
    for (std::size_t i = 0; i < page.lines.size(); ++i) {
      const auto kind = heading_kind(page.lines, i, facts.metrics);
      if (!kind) continue;
      if (kind->kind == HeadingKind::Kind::Bold) {
        facts.bold_heading = true;
        continue;
      }
      const bool known = std::any_of(facts.heading_sizes.begin(), facts.heading_sizes.end(),
                                     [&](float e) { return within(e, kind->size, 0.6f); });
      if (!known) facts.heading_sizes.push_back(kind->size);
    }
  }
  std::stable_sort(facts.heading_sizes.begin(), facts.heading_sizes.end(),
                   [](float a, float b) { return total_less(b, a); });
  if (facts.heading_sizes.size() > 5) facts.heading_sizes.resize(5);

  std::map<std::string, std::size_t> families;
  for (std::size_t p = 0; p < body.size(); ++p) {
    for (const Line& line : body[p].lines) {
      for (const Seg& s : line.segs) {
        if (s.font >= pages[p].fonts.size()) continue;
        std::string family = family_name(pages[p].fonts[s.font]);
        if (!family.empty()) families[std::move(family)] += s.chars.size();
      }
    }
  }
  std::size_t best = 0;
  for (const auto& [family, count] : families) {
    if (count > best) facts.font = family, best = count;
  }
  return facts;
}

// --- blocks ---------------------------------------------------------------

Align picture_align(float x, float w, float page_width) {
  if (std::fabs(w / 2.0f + x - page_width / 2.0f) < 0.05f * page_width) return Align::Center;
  if (x > page_width / 2.0f) return Align::Right;
  return Align::Left;
}

// The edges of the two columns of a page read in columns: the right edge of
// the left column's longest lines and the most frequent start (in whole
// points) of the right column's lines; none when a column has no such line.
std::optional<ColumnEdges> column_edges(const BodyLines& body, std::optional<float> gutter) {
  if (!gutter) return std::nullopt;
  std::optional<float> left_right;
  HalfMode right_starts;
  for (const Line& line : body.lines) {
    if (line.char_count() <= 20) continue;
    const float x0 = line.segs.front().x0, x1 = line.segs.back().x1;
    if (x1 <= *gutter) left_right = left_right ? std::fmax(*left_right, x1) : x1;
    if (x0 >= *gutter) right_starts.add(std::round(x0));
  }
  const auto right_left = right_starts.value();
  if (!left_right || !right_left) return std::nullopt;
  return ColumnEdges{*gutter, *left_right, *right_left};
}

Page page_blocks(std::size_t p, PageInput& input, const std::vector<FoundTable>& tables,
                 const BodyLines& body, const DocumentFacts& facts, std::optional<float> gutter) {
  const auto& lines = input.lines.lines;
  const float page_width = input.lines.width, page_height = input.lines.height;
  std::vector<std::pair<float, Block>> entries;
  for (const FoundTable& t : tables) {
    entries.emplace_back(static_cast<float>(t.lines.front()), Table{t.columns, t.rows, t.header});
  }
  for (auto& [key, block] : text_blocks({p, body.lines, body.index, facts.metrics, facts.heading_sizes,
                                         facts.wide_lines, column_edges(body, gutter)})) {
    std::visit([&, key = key](auto& b) { entries.emplace_back(key, std::move(b)); }, block);
  }
  for (PagePicture& picture : input.pictures) {
    const float w = picture_width(picture), h = picture_height(picture);
    if (!lines.empty() && input.text_shows && covers_page(w, h, page_width, page_height)) continue;
    if (h < 4.0f || w < 4.0f) continue;
    const float top = page_height - std::fmax(picture.top, picture.bottom);
    const auto first_below =
        std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return l.top >= top; });
    const float key = static_cast<float>(first_below - lines.begin()) - 0.5f;
    const float x = std::fmin(picture.left, picture.right);
    entries.emplace_back(key, Image{picture.format, std::move(picture.data), w, h, picture.pixel_width,
                                    picture.pixel_height, picture_align(x, w, page_width)});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
  Page page{{}, page_width, page_height};
  page.blocks.reserve(entries.size());
  for (auto& entry : entries) page.blocks.push_back(std::move(entry.second));
  return page;
}

float margin(float value) { return std::fmax(18.0f, std::fmin(value, 144.0f)); }

}  // namespace

PageInput read_page(PageContent content) {
  PageInput page;
  page.rules = Rules::of(content);
  page.lines = {content.width, content.height, page_lines(content, page.rules)};
  page.fonts = std::move(content.fonts);

  // Text outside the header and footer zones is never taken away as running
  // furniture, so a page picture under it will not be shown: no need to encode it.
  // A scanned page's text is an invisible layer under the picture, which is
  // the page: it is kept.
  page.text_shows =
      std::any_of(content.chars.begin(), content.chars.end(), [](const velmora_engine::StyledChar& c) {
        // Spaces and line ends PDFium adds belong to no text object.
        return !c.invisible && !c.generated && !is_white_space(c.ch);
      });
  const bool keeps_text =
      page.text_shows && std::any_of(page.lines.lines.begin(), page.lines.lines.end(), [&](const Line& l) {
        return !in_header_zone(l, content.height) && !in_footer_zone(l, content.height);
      });
  for (auto& image : content.images) {
    PagePicture picture{ImageFormat::Jpeg, {},           image.left,  image.top,
                        image.right,       image.bottom, image.width, image.height};
    const float w = picture_width(picture), h = picture_height(picture);
    if (h < 4.0f || w < 4.0f) continue;
    if (keeps_text && covers_page(w, h, content.width, content.height)) continue;
    if (image.data.kind == PageImageData::Kind::Jpeg) {
      picture.data = std::move(image.data.bytes);
    } else {
      auto png = raster::png_from_rgba(image.data.bytes, image.width, image.height);
      image.data.bytes = {};
      if (!png) continue;
      picture.format = ImageFormat::Png;
      picture.data = std::move(*png);
    }
    page.pictures.push_back(std::move(picture));
  }
  return page;
}

Document analyse(std::span<const PageContent> pages) {
  std::vector<PageInput> inputs;
  inputs.reserve(pages.size());
  for (const PageContent& content : pages) inputs.push_back(read_page(content));
  return analyse(std::move(inputs));
}

Document analyse(std::vector<PageInput> pages) {
  Document doc;
  std::vector<PageLines> lines;
  lines.reserve(pages.size());
  for (PageInput& page : pages) lines.push_back(std::move(page.lines));

  const std::vector<SegRef> running = running_segments(lines);
  Furniture header = furniture_lines(lines, running, true);
  Furniture footer = furniture_lines(lines, running, false);
  remove_segments(lines, running);
  std::vector<std::optional<float>> gutters;
  for (PageLines& page : lines) {
    gutters.push_back(read_columns(page));
    for (Line& line : page.lines) {
      if (!bidi::mostly_right_to_left(line)) continue;
      for (Seg& seg : line.segs) bidi::to_written_order(seg.chars);
    }
  }

  std::vector<std::vector<FoundTable>> tables;
  std::vector<BodyLines> body(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    tables.push_back(find_tables(lines[p].lines, pages[p].rules));
    std::vector<bool> in_table(lines[p].lines.size(), false);
    for (const FoundTable& t : tables.back()) {
      for (std::size_t i : t.lines) in_table[i] = true;
    }
    // The body takes its lines' text; what stays behind keeps only the
    // heights, which is all the page's pictures are placed by.
    for (std::size_t i = 0; i < lines[p].lines.size(); ++i) {
      if (in_table[i]) continue;
      body[p].lines.push_back(std::move(lines[p].lines[i]));
      body[p].index.push_back(i);
    }
  }
  const DocumentFacts facts = document_facts(body, pages, gutters);

  std::optional<float> top_line;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (const Line& l : lines[p].lines) top_line = top_line ? std::fmin(*top_line, l.top) : l.top;
    pages[p].lines = std::move(lines[p]);
    doc.pages.push_back(page_blocks(p, pages[p], tables[p], body[p], facts, gutters[p]));
  }

  doc.headers = std::move(header.lines);
  doc.footers = std::move(footer.lines);
  doc.heading_sizes = facts.heading_sizes;
  if (facts.bold_heading) doc.heading_sizes.push_back(facts.metrics.body);
  doc.font = facts.font;
  doc.body_size = facts.metrics.body;

  const float first_width = pages.empty() ? 612.0f : pages.front().lines.width;
  const float first_height = pages.empty() ? 792.0f : pages.front().lines.height;
  doc.margins.left = margin(facts.metrics.left);
  doc.margins.right = margin(first_width - facts.metrics.right);
  doc.margins.top = margin(top_line ? *top_line - 4.0f : 68.0f);
  doc.margins.bottom = doc.margins.top;
  doc.header_distance = header.band ? std::fmax(header.band->first, 9.0f) : 36.0f;
  doc.footer_distance = footer.band ? std::fmax(first_height - footer.band->second, 9.0f) : 36.0f;
  return doc;
}

}  // namespace velmora_convert::layout
