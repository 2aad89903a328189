#pragma once
// Whole-file undo and redo of one working copy.

#include <cstddef>
#include <deque>

#include <velmora_session/working_store.hpp>

namespace velmora_session {

struct DocHistory {
  /// Each stack keeps the newest this many snapshots.
  static constexpr std::size_t kMaxSteps = 20;

  /// Snapshots taken before each commit or redo, newest last.
  std::deque<Bytes> undo;
  /// Snapshots taken before each undo, newest last.
  std::deque<Bytes> redo;

  /// Appends to `stack`, dropping the oldest snapshot beyond kMaxSteps.
  static void push_bounded(std::deque<Bytes>& stack, Bytes snapshot);
};

}  // namespace velmora_session
