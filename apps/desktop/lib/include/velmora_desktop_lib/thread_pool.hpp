#pragma once
// The async run time: a small fixed pool of worker threads for the commands
// that run off the main thread. Tasks that share a key (the document a
// command works on) run one at a time, in the order they were posted.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora_desktop_lib {

class ThreadPool {
 public:
  explicit ThreadPool(unsigned threads);
  /// Finishes the queued tasks (those waiting behind a key too), then joins
  /// the workers. A task must not throw.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  /// Runs `task` on a free worker; with a key, only once every task posted
  /// earlier with the same key has finished. Keys never wait for each other.
  void post(std::optional<std::uint64_t> key, std::function<void()> task);

 private:
  void work();
  // Runs one keyed task, then hands the key's next task to the pool.
  void run_keyed(std::uint64_t key, std::function<void()>& task);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  // A key is present while one of its tasks is queued or runs; the deque
  // holds the tasks posted behind it.
  std::map<std::uint64_t, std::deque<std::function<void()>>> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace velmora_desktop_lib
