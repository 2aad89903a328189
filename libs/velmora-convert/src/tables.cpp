// Table detection: a scan for candidate runs of lines, then one table built
// from each run when its segments keep to common columns.

#include <velmora_convert/tables.hpp>

#include <velmora_convert/blocks.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>

#include "numeric.hpp"
#include "unicode.hpp"

#include <velmora_utf/utf.hpp>

namespace velmora_convert::layout {
namespace {

// Finds tables among a page's lines and returns each as rows of cells, with column extents,
// alignments and a header count. A scan gathers a run of line indices, starting at a line of two
// segments or more, and hands it to the builder. The builder grows columns from the segments'
// horizontal extents, turns away running text and lists, then groups the accepted lines into rows.
// Indices refer to the caller's span throughout, so the scan can resume just after the last line a
// table took. Vertical positions grow downwards, so lines must come from top to bottom.
bool multi(const Line& line) { return line.segs.size() >= 2; }
float gap(const Line& a, const Line& b) { return b.top - a.bottom; }
float pitch(const Line& a, const Line& b) { return b.baseline - a.baseline; }

// Enclosed by a vertical rule on each side at the line's middle height.
bool boxed(const Line& m, const Rules& rules) {
  if (rules.vertical.empty()) return false;
  const float mid = (m.top + m.bottom) / 2.0f;
  // A rule may cut 0.5 into the text's edge and still count: for text from 100 to 200, a rule at
  // 100.5 bounds the left and one at 199.5 the right.
  const float left_limit = m.segs.empty() ? 0.5f : m.segs.front().x0 + 0.5f;
  const float right_limit = m.segs.empty() ? -0.5f : m.segs.back().x1 - 0.5f;
  bool left = false, right = false;
  for (const Rule& r : rules.vertical) {
    if (!(r.from <= mid && mid <= r.to)) continue;
    left = left || r.pos <= left_limit;
    right = right || r.pos >= right_limit;
  }
  return left && right;
}

// Touching edges count as overlap. A segment over several columns gets the leftmost, since the
// columns run from left to right; one lying wholly in a gap gets none.
std::optional<std::size_t> column_of(const Seg& seg, std::span<const Extent> columns) {
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].x1 >= seg.x0 && seg.x1 >= columns[c].x0) return c;
  }
  return std::nullopt;
}

// Each segment must claim a column of its own, so two segments in one column fail. A wide segment
// claims only the first column it overlaps and leaves the others free.
bool fits(const Line& line, std::span<const Extent> columns) {
  std::vector<bool> used(columns.size(), false);
  for (const Seg& seg : line.segs) {
    auto c = column_of(seg, columns);
    if (!c || used[*c]) return false;
    used[*c] = true;
  }
  return true;
}

// A row of header cells merged over columns: it fits the columns, at least
// one of its cells spans two columns or more, and every cell is a label (has
// a letter), not figures that merely run together.
bool merged_head(const Line& line, std::span<const Extent> columns) {
  if (!fits(line, columns)) return false;
  bool spans = false;
  for (const Seg& seg : line.segs) {
    const auto covered = std::count_if(columns.begin(), columns.end(),
                                       [&](const Extent& c) { return c.x1 >= seg.x0 && seg.x1 >= c.x0; });
    spans = spans || covered >= 2;
    if (std::none_of(seg.chars.begin(), seg.chars.end(), [](const SChar& c) { return is_letter(c.ch); })) {
      return false;
    }
  }
  return spans;
}

// Blank pieces do not count, so a plain space between bold pieces does not stop a row from being a
// header.
bool visible(const Inline& piece) {
  if (!piece.is_text()) return false;
  const std::u32string text = velmora_utf::decode_utf8(piece.text);
  return !trim(text).empty();
}

// 1 when every filled cell of the first row is visible bold text and a later
// row has a filled cell that is not.
unsigned header_rows(const std::vector<std::vector<Cell>>& rows) {
  if (rows.size() < 2) return 0;
  for (const Cell& cell : rows.front()) {
    if (cell.inlines.empty()) continue;
    bool any_visible = false;
    for (const Inline& piece : cell.inlines) {
      if (!visible(piece)) continue;
      any_visible = true;
      if (!piece.bold) return 0;
    }
    if (!any_visible) return 0;
  }
  for (std::size_t r = 1; r < rows.size(); ++r) {
    for (const Cell& cell : rows[r]) {
      if (cell.inlines.empty()) continue;
      bool any_visible = false, plain = false;
      for (const Inline& piece : cell.inlines) {
        if (!visible(piece)) continue;
        any_visible = true;
        plain = plain || !piece.bold;
      }
      if (plain || !any_visible) return 1;
    }
  }
  // A table that is bold throughout has no header, as nothing sets its first row apart.
  return 0;
}

float spread(const std::vector<float>& values) {
  // The iterators are dereferenced, so `values` must not be empty; `column_align` returns early
  // for fewer than two extents.
  const auto [lo, hi] =
      std::minmax_element(values.begin(), values.end(), [](float a, float b) { return total_less(a, b); });
  return *hi - *lo;
}

// The first edge that agrees within 1.5 wins, in the order left, right, centre. Extents 100 to 120
// and 90 to 120 differ by 10 on the left and 0 on the right, giving Right; cells of equal extent
// give Left.
Align column_align(const std::vector<Extent>& extents) {
  if (extents.size() <= 1) return Align::Left;
  std::vector<float> lefts, rights, centres;
  for (const Extent& e : extents) {
    lefts.push_back(e.x0);
    rights.push_back(e.x1);
    centres.push_back((e.x0 + e.x1) / 2.0f);
  }
  if (spread(lefts) <= 1.5f) return Align::Left;
  if (spread(rights) <= 1.5f) return Align::Right;
  if (spread(centres) <= 1.5f) return Align::Center;
  return Align::Left;
}

// A segment over several columns cut at each gap wider than half its size:
// header labels set close ("Reused  First cold") that the figures below show
// to be cells of their own. A label centred over columns has no such gap
// and stays whole.
std::vector<Seg> cells_of(const Line& line, std::span<const Extent> columns) {
  std::vector<Seg> out;
  for (const Seg& seg : line.segs) {
    const auto covered = std::count_if(columns.begin(), columns.end(),
                                       [&](const Extent& c) { return c.x1 >= seg.x0 && seg.x1 >= c.x0; });
    if (covered < 2) {
      out.push_back(seg);
      continue;
    }
    const auto piece = [&](std::size_t from, std::size_t to) {
      // The copy keeps the whole segment's size, font, baseline and height; only the characters
      // and the horizontal extent are narrowed.
      Seg part = seg;
      part.chars.assign(seg.chars.begin() + static_cast<std::ptrdiff_t>(from),
                        seg.chars.begin() + static_cast<std::ptrdiff_t>(to));
      while (!part.chars.empty() && part.chars.back().ch == U' ') part.chars.pop_back();
      if (part.chars.empty()) return;
      part.x0 = part.chars.front().x0;
      part.x1 = part.chars.back().x1;
      out.push_back(std::move(part));
    };
    std::size_t start = 0;
    const SChar* previous = nullptr;
    for (std::size_t i = 0; i < seg.chars.size(); ++i) {
      const SChar& c = seg.chars[i];
      // Spaces leave `previous` alone, so the gap is measured between visible characters. At size
      // 10, a letter ending at 50 and the next starting at 56 are cut apart, while a start at 54
      // keeps them together.
      if (c.ch == U' ') continue;
      if (previous && c.x0 - previous->x1 > 0.5f * seg.size) {
        piece(start, i);
        start = i;
      }
      previous = &c;
    }
    piece(start, seg.chars.size());
  }
  return out;
}

// The column of a cell's segment: the first it overlaps, else the nearest.
std::size_t cell_column(const Seg& seg, std::span<const Extent> columns) {
  if (const auto c = column_of(seg, columns)) return *c;
  std::size_t best = 0;
  float best_distance = std::numeric_limits<float>::infinity();
  for (std::size_t k = 0; k < columns.size(); ++k) {
    // Without overlap only one difference is positive, and it is the gap. For columns 0 to 40 and
    // 100 to 140, a segment from 60 to 80 is 20 from both, and the strict comparison keeps the
    // left one.
    const float d = std::fmax(columns[k].x0 - seg.x1, seg.x0 - columns[k].x1);
    if (d < best_distance) best = k, best_distance = d;
  }
  return best;
}

// `run` holds ascending indices into `page`. The accepted lines are always a leading part of it,
// because growth stops at the first line that does not fit and trimming works from the end.
std::optional<FoundTable> build_table(std::span<const Line> page, const std::vector<std::size_t>& run,
                                      const Rules& rules) {
  const auto multi_count = [&](const std::vector<std::size_t>& lines) {
    return std::count_if(lines.begin(), lines.end(), [&](std::size_t i) { return multi(page[i]); });
  };
  if (multi_count(run) < 2) return std::nullopt;

  // Grows the table line by line while every accepted line keeps to the
  // columns. With `spanning_head`, the run's first line is a row of merged
  // header cells: its segments may each span several columns (a title centred
  // over two columns of figures), so they take no part in making the columns
  // and need only fit the finished ones as labels (`merged_head`), each in the
  // first column it overlaps.
  struct Growth {
    std::vector<std::size_t> accepted;
    std::vector<Extent> extents;
  };
  const auto grow = [&](bool spanning_head) {
    Growth g;
    const std::size_t exempt = spanning_head ? 1 : 0;
    for (std::size_t r : run) {
      if (g.accepted.size() < exempt) {
        g.accepted.push_back(r);
        continue;
      }
      // The new extents are tried on a copy, so a line that is refused leaves the columns of the
      // accepted lines as they were.
      std::vector<Extent> candidate = g.extents;
      // A line of one segment adds nothing to the columns, since a wide one would bridge them, but
      // it must still fit.
      if (multi(page[r])) {
        for (const Seg& s : page[r].segs) candidate.push_back({s.x0, s.x1});
      }
      const std::vector<Extent> columns = column_extents(candidate);
      if (columns.size() < 2) break;
      // Earlier lines are tested again because a new segment can merge columns. With columns 0 to
      // 40, 60 to 90 and 120 to 150, a segment from 30 to 70 leaves 0 to 90 and 120 to 150, and an
      // earlier line with three segments no longer fits.
      const bool all_fit =
          fits(page[r], columns) &&
          std::all_of(g.accepted.begin() + static_cast<std::ptrdiff_t>(exempt), g.accepted.end(),
                      [&](std::size_t a) { return fits(page[a], columns); });
      if (!all_fit) break;
      g.accepted.push_back(r);
      g.extents = std::move(candidate);
    }
    // The merged row can be judged only against the finished columns. Clearing the lines makes
    // this growth lose the comparison with the plain one.
    if (spanning_head && !merged_head(page[run.front()], column_extents(g.extents))) g.accepted.clear();
    return g;
  };
  Growth growth = grow(false);
  // The second attempt is made only when the first left lines over, and it must take strictly more
  // lines to replace it.
  if (multi(page[run.front()]) && growth.accepted.size() < run.size()) {
    Growth spanning = grow(true);
    if (spanning.accepted.size() > growth.accepted.size()) growth = std::move(spanning);
  }
  std::vector<std::size_t> accepted = std::move(growth.accepted);
  const std::vector<Extent> extents = std::move(growth.extents);
  // Text just below a table often fits one of its columns, so trailing lines of one segment are
  // dropped unless vertical rules enclose them.
  while (!accepted.empty() && !multi(page[accepted.back()]) && !boxed(page[accepted.back()], rules)) {
    accepted.pop_back();
  }
  if (accepted.empty() || multi_count(accepted) < 2) return std::nullopt;
  const std::vector<Extent> columns = column_extents(extents);

  std::size_t chars = 0, seg_count = 0;
  for (std::size_t i : accepted) {
    for (const Seg& s : page[i].segs) chars += s.chars.size(), ++seg_count;
  }
  // Two columns averaging more than 30 characters a segment are taken as running text: ten lines
  // of two 45-character segments average 45. At least two lines of several segments remain here,
  // so the divisor is not zero.
  if (columns.size() == 2 && static_cast<double>(chars) / static_cast<double>(seg_count) > 30.0)
    return std::nullopt;
  // Bullets or numbers set apart from their text are a list, not a table of
  // two columns: its items are paragraphs.
  if (columns.size() == 2 && std::all_of(accepted.begin(), accepted.end(), [&](std::size_t i) {
        // Lines of one segment pass as continued item text; the first segments of the other lines
        // decide.
        return !multi(page[i]) || is_list_marker(page[i].segs.front().text() + " x");
      })) {
    return std::nullopt;
  }

  std::vector<float> pitches;
  for (std::size_t k = 1; k < accepted.size(); ++k) {
    const Line& a = page[accepted[k - 1]];
    const Line& b = page[accepted[k]];
    if (multi(a) && multi(b)) pitches.push_back(pitch(a, b));
  }
  std::stable_sort(pitches.begin(), pitches.end(), total_less);
  const float row_pitch =
      0.75f * (pitches.empty() ? std::numeric_limits<float>::max() : pitches[pitches.size() / 2]);

  const auto rule_between = [&](const Line& a, const Line& b) {
    return std::any_of(rules.horizontal.begin(), rules.horizontal.end(), [&](const Rule& r) {
      // The rule must clear the lower line's text and cross the table's width. For baselines 100
      // and 120 and a lower size of 10, it must lie between 100 and 115.
      return a.baseline < r.pos && r.pos < b.baseline - 0.5f * b.size() && r.from < columns.back().x1 &&
             r.to > columns.front().x0;
    });
  };
  std::size_t ruled_pairs = 0;
  for (std::size_t k = 1; k < accepted.size(); ++k) {
    if (rule_between(page[accepted[k - 1]], page[accepted[k]])) ++ruled_pairs;
  }
  // A lone rule under a header does not make rules the row borders. Five lines have four pairs, so
  // two ruled pairs are enough; seven lines need three.
  const bool ruled = ruled_pairs >= 2 && 2 * ruled_pairs >= accepted.size() - 1;

  FoundTable table;
  std::vector<std::vector<std::optional<Extent>>> row_extents;
  for (std::size_t k = 0; k < accepted.size(); ++k) {
    const Line& line = page[accepted[k]];
    bool starts = k == 0;
    if (!starts) {
      const Line& before = page[accepted[k - 1]];
      // In a ruled table the pitch is ignored, so wrapped text stays in its row. Otherwise a line
      // with a segment for every column starts a row, however close it is.
      starts = ruled ? rule_between(before, line)
                     : pitch(before, line) >= row_pitch || line.segs.size() >= columns.size();
    }
    if (starts) {
      table.rows.emplace_back(columns.size());
      row_extents.emplace_back(columns.size());
    }
    assert(!table.rows.empty() && "a row was pushed");
    assert(row_extents.size() == table.rows.size() && "pushed with the row");
    auto& cells = table.rows.back();
    const std::vector<Seg> segs = cells_of(line, columns);
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const Seg& seg = segs[i];
      // A piece cut from a wide segment may fall between columns and then goes to the nearest;
      // uncut segments go by overlap.
      const auto c = segs.size() == line.segs.size() ? column_of(seg, columns)
                                                     : std::optional(cell_column(seg, columns));
      if (!c) continue;
      auto& pieces = cells[*c].inlines;
      // Only the row's first line sets a cell's extent, so wrapped text does not affect alignment.
      if (starts && !row_extents.back()[*c]) {
        row_extents.back()[*c] = Extent{seg.x0, seg.x1};
      } else if (!pieces.empty() && !seg.chars.empty()) {
        const SChar& first = seg.chars.front();
        // The space takes the style of the character after it, so `merge_inlines` can fold it into
        // that text.
        pieces.push_back(Inline::text_piece(" ", first.size, first.bold, first.italic));
      }
      auto more = seg.inlines();
      pieces.insert(pieces.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
  }
  for (auto& row : table.rows) {
    for (Cell& cell : row) cell.inlines = merge_inlines(std::move(cell.inlines));
  }
  assert(!table.rows.empty() && "a table has rows");
  table.header = header_rows(table.rows);

  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::vector<Extent> known;
    // Header rows are left out, as their labels may be aligned differently from the figures below.
    for (std::size_t r = table.header; r < row_extents.size(); ++r) {
      if (row_extents[r][c]) known.push_back(*row_extents[r][c]);
    }
    table.columns.push_back({columns[c].x0, columns[c].x1, column_align(known)});
  }
  table.lines = std::move(accepted);
  return table;
}

}  // namespace

// Sorted by left edge, each extent either widens the last column or opens a new one: 0 to 30, 50
// to 80 and 20 to 40 give 0 to 40 and 50 to 80. Touching extents merge, so the result is disjoint
// and runs from left to right.
std::vector<Extent> column_extents(std::span<const Extent> extents) {
  std::vector<Extent> sorted(extents.begin(), extents.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Extent& a, const Extent& b) { return total_less(a.x0, b.x0); });
  std::vector<Extent> columns;
  for (const Extent& e : sorted) {
    if (!columns.empty() && e.x0 <= columns.back().x1) {
      columns.back().x1 = std::fmax(columns.back().x1, e.x1);
    } else {
      columns.push_back(e);
    }
  }
  return columns;
}

std::vector<FoundTable> find_tables(std::span<const Line> lines, const Rules& rules) {
  std::vector<FoundTable> tables;
  const std::size_t n = lines.size();
  std::size_t i = 0;
  while (i < n) {
    if (!multi(lines[i])) {
      ++i;
      continue;
    }
    std::vector<std::size_t> run{i};
    std::size_t k = i + 1;
    while (k < n) {
      assert(!run.empty() && "starts non-empty");
      const Line& last = lines[run.back()];
      const float s = std::fmax(lines[k].size(), last.size());
      if (gap(last, lines[k]) > 2.5f * s) break;
      if (multi(lines[k])) {
        run.push_back(k++);
        continue;
      }
      // Looks ahead over lines of one segment, stopping at the next line of several or at a pitch
      // of 1.6 sizes, which is 16 at size 10.
      std::size_t j = k;
      bool reconnects = false;
      while (j < n) {
        if (multi(lines[j])) {
          reconnects = gap(lines[j - 1], lines[j]) <= 2.5f * s;
          break;
        }
        if (pitch(lines[j - 1], lines[j]) >= 1.6f * s) break;
        ++j;
      }
      const bool all_boxed = std::all_of(lines.begin() + static_cast<std::ptrdiff_t>(k),
                                         lines.begin() + static_cast<std::ptrdiff_t>(j),
                                         [&](const Line& l) { return boxed(l, rules); });
      // The lines passed over are taken together or not at all. The test for `j == k` comes first
      // because `all_boxed` is true for an empty range, and without it the loop would not advance.
      if (j == k || !(reconnects || all_boxed)) break;
      for (; k < j; ++k) run.push_back(k);
    }
    if (auto table = build_table(lines, run, rules)) {
      // Resuming after the last accepted line, not the end of the run, lets the lines left over
      // start another table.
      i = table->lines.back() + 1;
      tables.push_back(std::move(*table));
    } else {
      // A failed run gives up only its first line, so a table beginning further down the same run
      // can still be found.
      ++i;
    }
  }
  return tables;
}

}  // namespace velmora_convert::layout
