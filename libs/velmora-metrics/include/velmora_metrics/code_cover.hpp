#pragma once
// Assignments to 16-bit character codes in which a later assignment replaces
// an earlier one (W arrays, ToUnicode ranges). Visiting them newest first and
// filling only what is not yet covered writes every code once, so a hostile
// list of many overlapping full-width ranges costs time in proportion to its
// length, not to the codes it names.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

namespace velmora_metrics {

class CodeCover {
 public:
  // Calls fill(lo, hi) for each maximal stretch of [first, last] that no
  // earlier call covered, in ascending order, then covers [first, last].
  template <class Fill>
  void cover(std::uint32_t first, std::uint32_t last, Fill&& fill) {
    if (first > last) return;
    auto it = covered_.upper_bound(first);
    if (it != covered_.begin() && std::prev(it)->second >= first) it = std::prev(it);
    std::uint32_t lo = first;
    std::uint32_t hi = last;
    std::uint64_t cursor = first;
    while (it != covered_.end() && it->first <= last) {
      if (it->first > cursor) fill(static_cast<std::uint32_t>(cursor), it->first - 1);
      cursor = std::max<std::uint64_t>(cursor, std::uint64_t{it->second} + 1);
      lo = std::min(lo, it->first);
      hi = std::max(hi, it->second);
      it = covered_.erase(it);
    }
    if (cursor <= last) fill(static_cast<std::uint32_t>(cursor), last);
    covered_.emplace(lo, hi);
  }

 private:
  std::map<std::uint32_t, std::uint32_t> covered_;  // first -> last, disjoint
};

}  // namespace velmora_metrics
