/*
 * Gives the system clock's time as whole Unix seconds, answering 0 for a clock set before 1970.
 */
#include "velmora_session/clock.hpp"

#include <chrono>

namespace velmora_session::clock {

std::uint64_t now_unix_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace velmora_session::clock
