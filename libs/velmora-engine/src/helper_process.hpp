#pragma once
// A text helper's process and the time it is given. Kept apart from how the
// helpers are asked and read, so that however they come to be started, each
// one is tied to this program and ended with everything it started.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velmora_engine::workers {

using Clock = std::chrono::steady_clock;

/// How long a helper may take before it counts as failed (and is ended, its
/// pages read by the engine itself): its start-up, and a share per page of its
/// stretch.
struct Allowance {
  std::chrono::milliseconds start{8000};
  std::chrono::milliseconds page{250};

  /// The time by which a helper that still has `pages` to read from `from` on
  /// must have read them.
  Clock::time_point deadline(Clock::time_point from, std::uint32_t pages) const {
    return from + start + page * pages;
  }
};

/// A program running in a process group of its own. It is sent SIGKILL when
/// the thread that started it ends, however that ends (so none outlives this
/// program); ending it kills its whole group and waits for it.
class HelperProcess {
 public:
  HelperProcess() = default;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess() { end(); }

  /// Starts `program` with `arguments`, with `descriptors[i]` as its
  /// descriptor i (standard output and errors to /dev/null where they are
  /// -1) and no other descriptor of this process. False when it could not
  /// be started.
  bool start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             std::span<const int> descriptors);
  /// Kills the process and its group and waits for it; nothing when none runs.
  void end();
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace velmora_engine::workers
