#pragma once

#include <cstdint>

namespace velmora_session::clock {

/// Whole seconds since the Unix epoch; 0 when the system clock reads earlier.
std::uint64_t now_unix_seconds();

}  // namespace velmora_session::clock
