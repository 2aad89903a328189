// Work over many independent items shared between this thread and helpers.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace pdfobj::detail {

// Calls `work(from, to)` once for each of `parts` consecutive ranges that
// together cover [0, n): the first range on this thread, the others on helper
// threads, each waited for before this returns. A range no thread could be
// started for is worked on this thread too. `work` must not throw and may
// touch only what its own range owns, besides what no one changes meanwhile.
template <class Work>
void split_work(std::size_t n, unsigned parts, const Work& work) {
  const auto range_from = [&](unsigned part) { return n * part / parts; };
  std::vector<std::jthread> helpers;  // waited for however this thread leaves
  unsigned handed = 1;                // ranges handed out, the first being this thread's
  try {
    for (; handed < parts; ++handed) helpers.emplace_back(work, range_from(handed), range_from(handed + 1));
  } catch (const std::system_error&) {
    // No more threads: this one takes the ranges no helper took.
  }
  work(range_from(0), range_from(1));
  if (handed < parts) work(range_from(handed), n);
  for (std::jthread& helper : helpers) helper.join();
}

}  // namespace pdfobj::detail
