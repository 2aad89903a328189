/*
 * Appends a snapshot to a history stack and drops the oldest ones beyond kMaxSteps.
 */
#include "velmora_session/history.hpp"

namespace velmora_session {

void DocHistory::push_bounded(std::deque<Bytes>& stack, Bytes snapshot) {
  stack.push_back(std::move(snapshot));
  while (stack.size() > kMaxSteps) stack.pop_front();
}

}  // namespace velmora_session
