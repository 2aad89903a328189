// Finding paragraphs among a page's runs: runs into lines, lines into groups
// of one left edge, size and pitch joined by soft breaks.

#include <velmora_textedit/paragraph.hpp>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <optional>

#include <velmora_utf/utf.hpp>

#include "char_class.hpp"

namespace velmora_textedit::paragraph {
namespace {

// Runs that share a baseline, joined from left to right. The characters can include spaces that no
// run holds; each is credited to the run before the gap.
struct Line {
  // The first run's drawn size; none once a run of another size joined.
  std::optional<double> size;
  std::vector<std::size_t> runs;
  std::vector<CharRun> chars;
  double x0 = 0;
  double x1 = 0;
  double baseline = 0;

  double width() const { return x1 - x0; }
};

double baseline_of(const TextRun& run) { return run.matrix[5]; }

// Rotated, skewed and mirrored runs are kept out, because the line and column arithmetic reads
// plain x and y positions.
bool upright(const TextRun& run) {
  const Matrix& m = run.matrix;
  return m[0] > 0 && m[3] > 0 && std::fabs(m[1]) < 1e-6 && std::fabs(m[2]) < 1e-6;
}

std::u32string chars_of(const std::string& text) { return velmora_utf::decode_utf8(text); }

bool blank(const std::string& text) {
  return std::ranges::all_of(chars_of(text), [](char32_t c) { return detail::is_white_space(c); });
}

void append_run_chars(std::vector<CharRun>& out, const TextRun& run, std::size_t index) {
  for (char32_t c : chars_of(run.text)) out.emplace_back(c, index);
}

// Sorts the usable runs from top to bottom and left to right, then makes one pass in which each
// run either extends the last line or starts a new one. A wide gap therefore splits one baseline
// into several lines, which keeps table cells and columns apart.
std::vector<Line> lines_of(std::span<const TextRun> runs) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (upright(runs[i]) && !blank(runs[i].text)) order.push_back(i);
  // The swapped arguments put higher baselines first, as y grows upwards. strong_order ranks even
  // NaN, which a plain less-than would not, and the sort needs a consistent order.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    const auto by_baseline = std::strong_order(baseline_of(runs[b]), baseline_of(runs[a]));
    if (by_baseline != 0) return by_baseline < 0;
    return std::strong_order(runs[a].rect[0], runs[b].rect[0]) < 0;
  });

  std::vector<Line> lines;
  for (std::size_t index : order) {
    const TextRun& run = runs[index];
    const double size = drawn_size(run);
    if (!lines.empty()) {
      Line& last = lines.back();
      // Tolerances scale with the larger of the two sizes and never with less than 1, so tiny text
      // still gets a usable margin.
      double s = last.size ? std::fmax(*last.size, size) : size;
      s = std::fmax(s, 1.0);
      const double gap = run.rect[0] - last.x1;
      // At size 10 a run may overlap the line by 5 or stand up to 10 away from it; a gap of 12
      // starts a new line.
      if (std::fabs(last.baseline - baseline_of(run)) < 0.05 && -0.5 * s <= gap && gap <= s) {
        const std::u32string text = chars_of(run.text);
        // Many files separate words by position alone. At size 10 a gap above 1.2 becomes a space,
        // unless either side already has white space there.
        if (gap > 0.12 * s && !last.chars.empty() && !detail::is_white_space(last.chars.back().first) &&
            !(text.size() > 0 && detail::is_white_space(text.front())))
          last.chars.emplace_back(U' ', last.runs.back());
        for (char32_t c : text) last.chars.emplace_back(c, index);
        last.runs.push_back(index);
        // A run lying inside the line's extent must not pull the right edge back.
        last.x1 = std::fmax(last.x1, run.rect[2]);
        // Once cleared, the size stays empty for this line. Such a line cannot be followed by
        // another in a paragraph, nor follow one.
        if (last.size && std::fabs(*last.size - size) > 0.05) last.size.reset();
        continue;
      }
    }
    Line line;
    line.size = size;
    line.runs = {index};
    append_run_chars(line.chars, run, index);
    line.x0 = run.rect[0];
    line.x1 = run.rect[2];
    line.baseline = baseline_of(run);
    lines.push_back(std::move(line));
  }
  return lines;
}

// The lines sorted by left edge and by baseline, so that the questions asked
// of every line (which lines start near it, which lie between two baselines)
// look at the few lines concerned, not the whole page: a page of thousands of
// small pieces would otherwise take the square of their number. Each visit
// takes a slightly wider range and leaves the exact test to the caller.
class LineIndex {
 public:
  // Lines are kept by index, so the span given here must be the one the callers look up. NaN keys
  // are left out because they would break the sorting and the binary search.
  explicit LineIndex(std::span<const Line> lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!std::isnan(lines[i].x0)) by_x0_.emplace_back(lines[i].x0, i);
      if (!std::isnan(lines[i].baseline)) by_baseline_.emplace_back(lines[i].baseline, i);
    }
    std::ranges::sort(by_x0_);
    std::ranges::sort(by_baseline_);
  }

  // Calls `visit` with every line whose left edge is within 1 of `x0` (and a few more).
  template <class Visit>
  void near_x0(double x0, Visit&& visit) const {
    visit_range(by_x0_, x0 - 2.0, x0 + 2.0, visit);
  }
  // Calls `visit` with every line whose baseline lies in [low, high] (and a few more).
  template <class Visit>
  void baselines_between(double low, double high, Visit&& visit) const {
    visit_range(by_baseline_, low - 1.0, high + 1.0, visit);
  }

 private:
  using Keyed = std::vector<std::pair<double, std::size_t>>;
  template <class Visit>
  static void visit_range(const Keyed& keyed, double low, double high, Visit& visit) {
    if (std::isnan(low) || std::isnan(high)) return;
    auto it = std::ranges::lower_bound(keyed, low, {}, &Keyed::value_type::first);
    for (; it != keyed.end() && it->first <= high; ++it) visit(it->second);
  }

  Keyed by_x0_;
  Keyed by_baseline_;
};

// The widest line whose left edge is within a point of `x0`; 0 when none.
double widest_at(std::span<const Line> lines, const LineIndex& index, double x0) {
  double widest = 0;
  index.near_x0(x0, [&](std::size_t i) {
    if (std::fabs(lines[i].x0 - x0) <= 1.0) widest = std::fmax(widest, lines[i].width());
  });
  return widest;
}

// The result is a view into the given characters, and is empty when they are all white space.
std::span<const CharRun> first_word(std::span<const CharRun> chars) {
  const auto t = trimmed(chars);
  const auto end = std::ranges::find_if(t, [](const CharRun& c) { return detail::is_white_space(c.first); });
  return t.first(static_cast<std::size_t>(end - t.begin()));
}

// The width of `above` with a space and the first word of `below` added, as
// the wrap would have set them; none when it cannot be measured.
std::optional<double> width_with_next_word(const Faces& faces, const Line& above, const Line& below) {
  // The added space is measured in the face of the last visible character of the upper line, which
  // is where the wrap would have set it.
  const auto tail = trimmed(above.chars);
  if (tail.empty()) return std::nullopt;
  const CharRun space[] = {{U' ', tail.back().second}};
  const auto space_width = faces.measure(space);
  const auto word_width = faces.measure(first_word(below.chars));
  if (!space_width || !word_width) return std::nullopt;
  return above.width() + (*space_width + *word_width);
}

bool is_alpha_at(std::span<const CharRun> chars, std::size_t i) {
  return detail::is_alphabetic(chars[i].first);
}

// Builds the paragraph from its lines in top-to-bottom order, or gives none when some run cannot
// be edited or measured. The group needs at least two lines, because the pitch is divided by the
// line count less one.
std::optional<Paragraph> paragraph_from(std::span<const TextRun> runs, const Faces& faces,
                                        std::span<const Line> lines, const LineIndex& index,
                                        std::span<const std::size_t> group, std::uint32_t page) {
  Paragraph p;
  for (std::size_t l : group)
    for (std::size_t r : lines[l].runs) p.run_indices.push_back(r);
  for (std::size_t r : p.run_indices) {
    if (!runs[r].editable) return std::nullopt;
    for (const RunSegment& segment : runs[r].segments)
      if (!segment.start_exact) return std::nullopt;
  }

  for (std::size_t l : group) {
    const auto t = trimmed(lines[l].chars);
    if (!p.chars.empty()) {
      // Copied rather than referenced, since the branches below change the vector that holds the
      // pair.
      const auto [c, r] = p.chars.back();
      const std::size_t n = p.chars.size();
      // "well-" followed by "known" gives "well-known" without a space. The letter before the
      // hyphen is required so that a free-standing dash, as in "a -" and "b", still gets its
      // space.
      if (c == U'-' && n >= 2 && is_alpha_at(p.chars, n - 2) && !t.empty() && is_alpha_at(t, 0)) {
        // A word hyphenated across the break is joined, keeping its hyphen.
      } else if (c == U'\u00AD') {
        // A soft hyphen shows just at a line break, so it is dropped and the two halves of the
        // word meet.
        p.chars.pop_back();
      } else {
        p.chars.emplace_back(U' ', r);
      }
    }
    p.chars.insert(p.chars.end(), t.begin(), t.end());
  }
  if (!faces.measure(p.chars)) return std::nullopt;

  const Line& first = lines[group.front()];
  const Line& last = lines[group.back()];
  p.left = first.x0;
  p.first_baseline = first.baseline;
  p.font_size = first.size.value_or(0);
  p.line_count = group.size();
  // The mean pitch over the whole group: baselines 700, 688 and 676 give (700 - 676) / 2 = 12.
  p.leading = (first.baseline - last.baseline) / static_cast<double>(p.line_count - 1);
  double right = p.left, top = p.first_baseline, w_own = 0;
  for (std::size_t l : group) {
    right = std::fmax(right, lines[l].x1);
    w_own = std::fmax(w_own, lines[l].width());
  }
  for (std::size_t r : p.run_indices) top = std::fmax(top, runs[r].rect[3]);
  p.rect = {p.left, last.baseline - 0.25 * p.font_size, right, top};

  // Each soft break proves that the next word did not fit, so the column is narrower than that
  // line with the word added. The smallest such width is the upper limit, and it stays infinite
  // when none can be measured.
  double w_fit = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k + 1 < group.size(); ++k)
    if (auto fit = width_with_next_word(faces, lines[group[k]], lines[group[k + 1]]))
      w_fit = std::fmin(w_fit, *fit);
  // With own lines up to 200, a tightest fit of 215 and a neighbour 230 wide at the same left
  // edge, the limit is 214.99 and so is the width. The limit never falls below the paragraph's own
  // widest line.
  const double upper = std::fmax(w_fit - 0.01, w_own);
  p.width = std::fmin(upper, std::fmax(w_own, widest_at(lines, index, p.left)));

  // A new piece starts whenever the run changes, so joining the pieces gives the full text.
  for (const auto& [c, r] : p.chars) {
    if (p.pieces.empty() || p.pieces.back().second != r) p.pieces.emplace_back(std::string(), r);
    velmora_utf::append_utf8(p.pieces.back().first, c);
    velmora_utf::append_utf8(p.text, c);
  }
  // Kept so that a later edit can tell whether the run indices still point at the same operators.
  for (std::size_t r : p.run_indices) p.first_ops.push_back(runs[r].segments.front().op_index);
  p.page_index = page;
  return p;
}

// Whether line `n` may follow line `c` of the group, `drop` below it.
bool continues(std::span<const Line> lines, const LineIndex& index, const Faces& faces, std::size_t c,
               std::size_t n, double size, double drop, std::optional<double> previous_drop) {
  const Line& above = lines[c];
  const Line& below = lines[n];
  // The negated comparisons here and below also turn away NaN.
  if (!below.size || !(std::fabs(*below.size - size) <= 0.05)) return false;
  if (previous_drop && !(std::fabs(drop - *previous_drop) <= 0.5)) return false;
  // Another line standing between the two baselines and overlapping their horizontal extent means
  // they are not neighbours. The 0.05 margin leaves out pieces on either baseline.
  const double reach = std::fmax(above.x1, below.x1);
  bool crossed = false;
  index.baselines_between(below.baseline, above.baseline, [&](std::size_t k) {
    const Line& between = lines[k];
    if (k != n && below.baseline + 0.05 < between.baseline && between.baseline < above.baseline - 0.05 &&
        between.x0 < reach && between.x1 > above.x0)
      crossed = true;
  });
  if (crossed) return false;
  const auto with_word = width_with_next_word(faces, above, below);
  // The break counts as soft when the next word would have overrun the column. With the widest
  // line at 200, a line of 180 plus 30 for space and word gives 210 and continues; plus 12 gives
  // 192, so the writer ended the line there.
  return with_word && *with_word > widest_at(lines, index, above.x0) - 0.5;
}

}  // namespace

std::span<const CharRun> trimmed(std::span<const CharRun> chars) {
  std::size_t start = 0, end = chars.size();
  while (start < end && detail::is_white_space(chars[start].first)) ++start;
  while (end > start && detail::is_white_space(chars[end - 1].first)) --end;
  return chars.subspan(start, end - start);
}

// Splits into half-open ranges that cover every character in order. White space and alphanumerics
// group into stretches, while any other character stands alone: "ab, c" gives [0,2), [2,3), [3,4)
// and [4,5).
std::vector<std::pair<std::size_t, std::size_t>> tokens(std::span<const char32_t> chars) {
  enum class Kind { Space, Word, Other };
  const auto kind = [](char32_t c) {
    if (detail::is_white_space(c)) return Kind::Space;
    return detail::is_alphanumeric(c) ? Kind::Word : Kind::Other;
  };
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t start = 0; start < chars.size();) {
    const Kind k = kind(chars[start]);
    std::size_t end = start + 1;
    if (k != Kind::Other)
      while (end < chars.size() && kind(chars[end]) == k) ++end;
    out.emplace_back(start, end);
    start = end;
  }
  return out;
}

// Takes a quarter of the drawn size below each rectangle as room for descenders. Without runs the
// result is infinity.
double runs_bottom(std::span<const TextRun> runs) {
  double bottom = std::numeric_limits<double>::infinity();
  for (const TextRun& run : runs) bottom = std::fmin(bottom, run.rect[1] - 0.25 * drawn_size(run));
  return bottom;
}

// Grows a group downwards from each unused line, taking the nearest fitting line below until none
// continues it, then hands the group to paragraph_from. Lines come sorted from the top, so a
// paragraph is normally met at its first line.
TextEditResult<std::vector<Paragraph>> list_paragraphs_in_page(const velmora_doc::Document& doc,
                                                               std::uint32_t page) {
  auto runs = list_text_runs_in_page(doc, page);
  if (!runs) return std::unexpected(std::move(runs.error()));
  const auto fonts = font::page_fonts(doc, page);
  const Faces faces(*runs, fonts);
  const std::vector<Line> lines = lines_of(*runs);
  const LineIndex index(lines);

  std::vector<Paragraph> paragraphs;
  std::vector<bool> used(lines.size(), false);
  for (std::size_t start = 0; start < lines.size(); ++start) {
    if (used[start]) continue;
    std::vector<std::size_t> group = {start};
    std::optional<double> previous_drop;
    while (true) {
      const Line& current = lines[group.back()];
      if (!current.size) break;
      const double s = *current.size;
      std::optional<std::size_t> candidate;
      double candidate_drop = 0;
      // The highest line below that starts where this one does; of equals, the first.
      index.near_x0(current.x0, [&](std::size_t j) {
        // Lines of the growing group are checked separately, as they are not marked used until the
        // paragraph is accepted.
        if (used[j] || std::ranges::find(group, j) != group.end()) return;
        if (!(std::fabs(lines[j].x0 - current.x0) <= 1.0)) return;
        const double drop = current.baseline - lines[j].baseline;
        // At size 10 the next baseline must lie more than 5 and at most 20 below.
        if (!(0.5 * s < drop && drop <= 2 * s)) return;
        if (!candidate || lines[j].baseline > lines[*candidate].baseline ||
            (lines[j].baseline == lines[*candidate].baseline && j < *candidate)) {
          candidate = j;
          candidate_drop = drop;
        }
      });
      if (!candidate ||
          !continues(lines, index, faces, group.back(), *candidate, s, candidate_drop, previous_drop))
        break;
      group.push_back(*candidate);
      previous_drop = candidate_drop;
    }
    if (group.size() < 2) continue;
    if (auto paragraph = paragraph_from(*runs, faces, lines, index, group, page)) {
      // Marked after success alone, so when a group is refused its lower lines can still start
      // groups of their own.
      for (std::size_t l : group) used[l] = true;
      paragraphs.push_back(std::move(*paragraph));
    }
  }
  return paragraphs;
}

}  // namespace velmora_textedit::paragraph
