#pragma once
// Whole-file undo and redo of one working copy.

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <optional>
#include <utility>

#include <velmora_doc/document.hpp>
#include <velmora_session/held_bytes.hpp>
#include <velmora_session/working_store.hpp>

namespace velmora_session {

/// One state of a working copy kept for undo or redo.
struct HistoryStep {
  Snapshot bytes;
  /// The model of `bytes` when it was at hand as the step was taken; without
  /// it, the bytes are parsed again when the step is restored.
  std::optional<velmora_doc::Document> model;
};

struct DocHistory {
  /// Each stack keeps the newest this many steps.
  static constexpr std::size_t kMaxSteps = 20;
  /// How many objects the models kept on each stack may hold together: the
  /// newest steps keep theirs, older ones keep their bytes only and are parsed
  /// again when restored, so a document of many objects holds few models.
  std::size_t model_object_budget = 250'000;

  /// States before each commit or redo, newest last.
  std::deque<HistoryStep> undo;
  /// States before each undo, newest last.
  std::deque<HistoryStep> redo;

  /// Appends to `stack`, dropping the oldest step beyond kMaxSteps.
  template <class T>
  static void push_bounded(std::deque<T>& stack, T step) {
    stack.push_back(std::move(step));
    while (stack.size() > kMaxSteps) stack.pop_front();
  }

  /// Drops the models of each stack's oldest steps beyond the budget.
  void trim_models() {
    for (std::deque<HistoryStep>* stack : {&undo, &redo}) {
      std::size_t kept = 0;
      for (auto step = stack->rbegin(); step != stack->rend(); ++step) {
        if (!step->model) continue;
        kept += step->model->edited_graph().size();
        if (kept > model_object_budget) step->model.reset();
      }
    }
  }
};

}  // namespace velmora_session
