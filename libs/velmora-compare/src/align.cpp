// The alignment of two run lists and its grouping into changes.

#include <algorithm>
#include <limits>

#include <velmora_compare/compare.hpp>

namespace velmora_compare {
namespace {

// (n + 1) x (m + 1), saturating instead of overflowing.
std::uint64_t table_cells(std::size_t n, std::size_t m) {
  const std::uint64_t rows = std::uint64_t{n} + 1;
  const std::uint64_t cols = std::uint64_t{m} + 1;
  // Dividing first finds an overflow before the product is formed, and the test on rows keeps the
  // divisor from being zero. A saturated count is larger than every smaller budget, so align_runs
  // then takes its cheaper path.
  if (rows != 0 && cols > std::numeric_limits<std::uint64_t>::max() / rows) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return rows * cols;
}

// An agreement carries index 0 instead of a position, because group_changes reads the index of
// deletions and insertions only.
void push_equal(std::vector<Step>& steps, std::size_t count) {
  steps.insert(steps.end(), count, Step{Step::Kind::Equal, 0});
}

// The exact alignment of a[0, n) and b[0, m); indices in the steps are offset
// by `first`, the position of both lists' first run in the caller's lists.
void lcs_steps(std::span<const ComparedRun> a, std::span<const ComparedRun> b, std::size_t first,
               std::vector<Step>& steps) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  const std::size_t cols = m + 1;
  // cell(i, j) holds the length of the longest common subsequence of a from i on and b from j on.
  // The extra last row and column stay zero, so the fill can read i + 1 and j + 1 without a bounds
  // check.
  std::vector<std::uint32_t> cell((n + 1) * cols, 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return cell[i * cols + j]; };
  // Each cell reads its neighbours below and to the right, so both loops must run from the end.
  // Testing before the decrement lets the unsigned counters stop at 0 without wrapping.
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      at(i, j) = a[i].text == b[j].text ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::size_t i = 0, j = 0;
  while (i < n && j < m) {
    // Matching equal heads at once costs no length: no alignment that skips one of them is longer.
    if (a[i].text == b[j].text) {
      steps.push_back({Step::Kind::Equal, 0});
      ++i;
      ++j;
    } else if (at(i, j + 1) <= at(i + 1, j)) {
      // On equal lengths the deletion wins. For p q against q p both neighbours of the first cell
      // hold 1, so p is deleted, q agrees and the second p is inserted.
      steps.push_back({Step::Kind::Delete, first + i++});
    } else {
      steps.push_back({Step::Kind::Insert, first + j++});
    }
  }
  // The walk stops once either list is used up, so at most one of these two loops adds steps.
  for (; i < n; ++i) steps.push_back({Step::Kind::Delete, first + i});
  for (; j < m; ++j) steps.push_back({Step::Kind::Insert, first + j});
}

}  // namespace

std::vector<Step> align_runs(std::span<const ComparedRun> a, std::span<const ComparedRun> b,
                             std::uint64_t max_cells) {
  std::vector<Step> steps;
  // Leading runs that agree are matched by the walk anyway; leaving them out
  // of the table changes nothing but its size.
  std::size_t lead = 0;
  while (lead < a.size() && lead < b.size() && a[lead].text == b[lead].text) ++lead;
  push_equal(steps, lead);
  auto rest_a = a.subspan(lead);
  auto rest_b = b.subspan(lead);
  if (table_cells(rest_a.size(), rest_b.size()) <= max_cells) {
    lcs_steps(rest_a, rest_b, lead, steps);
    return steps;
  }
  // Too large for the exact table: match the trailing runs that agree and
  // align only the middle, or, when even that is too large, report the whole
  // middle as replaced.
  std::size_t tail = 0;
  // Counting within what follows the leading match keeps a run from being matched at both ends.
  // This match keeps the common length but can pick another partner: for p y against y q y the
  // exact walk keeps the first y of the second list, the tail match the last. Hence it is left to
  // the oversized case.
  while (tail < rest_a.size() && tail < rest_b.size() &&
         rest_a[rest_a.size() - 1 - tail].text == rest_b[rest_b.size() - 1 - tail].text) {
    ++tail;
  }
  auto mid_a = rest_a.first(rest_a.size() - tail);
  auto mid_b = rest_b.first(rest_b.size() - tail);
  if (table_cells(mid_a.size(), mid_b.size()) <= max_cells) {
    // Both middles start at position lead of the caller's lists, so one offset serves both.
    lcs_steps(mid_a, mid_b, lead, steps);
  } else {
    for (std::size_t i = 0; i < mid_a.size(); ++i) steps.push_back({Step::Kind::Delete, lead + i});
    for (std::size_t j = 0; j < mid_b.size(); ++j) steps.push_back({Step::Kind::Insert, lead + j});
  }
  // The trailing agreements come last, which keeps the steps in page order and closes a change
  // left open by the middle.
  push_equal(steps, tail);
  return steps;
}

// The steps must come from align_runs on these same two lists, since their indices are used
// unchecked. Delete 0, Equal, Insert 1 gives two changes, one holding a[0] and one holding b[1].
std::vector<TextChange> group_changes(std::span<const Step> steps, std::span<const ComparedRun> a,
                                      std::span<const ComparedRun> b) {
  std::vector<TextChange> changes;
  TextChange open;
  auto close = [&] {
    // The test keeps a row of agreements from producing empty changes. The assignment after it
    // gives the moved-from change a known empty state before it is filled again.
    if (!open.removed.empty() || !open.added.empty()) changes.push_back(std::move(open));
    open = {};
  };
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Kind::Equal:
        close();
        break;
      case Step::Kind::Delete:
        open.removed.push_back(a[step.index]);
        break;
      case Step::Kind::Insert:
        open.added.push_back(b[step.index]);
        break;
    }
  }
  // A difference at the end of the lists has no agreement after it and would be lost without this
  // call.
  close();
  return changes;
}

namespace {

using Box = std::array<double, 4>;

// Needs at least one run, as it starts from the first box; the pairing loops test for an empty
// list before they call it.
Box box_of(const std::vector<ComparedRun>& runs) {
  Box box = runs.front().rect;
  for (const ComparedRun& run : runs) {
    box[0] = std::min(box[0], run.rect[0]);
    box[1] = std::min(box[1], run.rect[1]);
    box[2] = std::max(box[2], run.rect[2]);
    box[3] = std::max(box[3], run.rect[3]);
  }
  return box;
}

// The vertical overlap must reach half of the smaller height. Boxes at 700 to 710 and 705 to 715
// share 5 of 10 and pass; at 705.5 they share 4.5 and fail. A flat box is refused first, because
// with a height of 0 a mere touch would be enough.
bool same_line(const Box& x, const Box& y) {
  const double h = std::min(x[3] - x[1], y[3] - y[1]);
  if (!(h > 0)) return false;
  return std::min(x[3], y[3]) - std::max(x[1], y[1]) >= 0.5 * h;
}

// Boxes that overlap sideways would give a negative distance, which counts as 0. From 100..150 to
// 152..170 the gap is 2.
double horizontal_gap(const Box& x, const Box& y) {
  return std::max(0.0, std::max(x[0], y[0]) - std::min(x[2], y[2]));
}

}  // namespace

std::vector<TextChange> pair_replacements_made_elsewhere(std::vector<TextChange> changes) {
  std::vector<bool> taken(changes.size(), false);
  for (std::size_t x = 0; x < changes.size(); ++x) {
    // A replacement already has runs on both sides, so neither loop picks it up; this also holds
    // for a deletion that has just been given its partner.
    if (taken[x] || !changes[x].added.empty() || changes[x].removed.empty()) continue;
    const Box deleted = box_of(changes[x].removed);
    std::optional<std::size_t> best;
    double best_gap = 0;
    for (std::size_t y = 0; y < changes.size(); ++y) {
      if (taken[y] || !changes[y].removed.empty() || changes[y].added.empty()) continue;
      const Box inserted = box_of(changes[y].added);
      if (!same_line(deleted, inserted)) continue;
      const double gap = horizontal_gap(deleted, inserted);
      // The strict comparison leaves an equal gap with the insertion found earlier in the list.
      if (!best || gap < best_gap) {
        best = y;
        best_gap = gap;
      }
    }
    if (!best) continue;
    // The mark keeps the emptied insertion from being offered to a later deletion and from
    // reaching the result. The joined change stays at the deletion's place in the list.
    taken[*best] = true;
    changes[x].added = std::move(changes[*best].added);
  }
  std::vector<TextChange> kept;
  kept.reserve(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (!taken[i]) kept.push_back(std::move(changes[i]));
  }
  return kept;
}

}  // namespace velmora_compare
