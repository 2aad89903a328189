#pragma once
// Whole-file undo and redo of one working copy.

#include <cstddef>
#include <deque>
#include <utility>

#include <velmora_session/held_bytes.hpp>
#include <velmora_session/working_store.hpp>

namespace velmora_session {

struct DocHistory {
  /// Each stack keeps the newest this many snapshots.
  static constexpr std::size_t kMaxSteps = 20;

  /// Snapshots taken before each commit or redo, newest last.
  std::deque<Snapshot> undo;
  /// Snapshots taken before each undo, newest last.
  std::deque<Snapshot> redo;

  /// Appends to `stack`, dropping the oldest snapshot beyond kMaxSteps.
  template <class T>
  static void push_bounded(std::deque<T>& stack, T snapshot) {
    stack.push_back(std::move(snapshot));
    while (stack.size() > kMaxSteps) stack.pop_front();
  }
};

}  // namespace velmora_session
