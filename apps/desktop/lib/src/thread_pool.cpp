/*
 * Runs posted tasks on a fixed set of threads, and runs tasks that share a key one at a time in
 * the order they were posted. A key's entry in waiting_ exists while one of its tasks is queued or
 * running; later ones wait there, and run_keyed moves them on singly. One mutex guards both
 * queues.
 */
#include "velmora_desktop_lib/thread_pool.hpp"

namespace velmora_desktop_lib {

ThreadPool::ThreadPool(unsigned threads) {
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ThreadPool::post(std::optional<std::uint64_t> key, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (!key) {
      tasks_.push_back(std::move(task));
    } else if (auto busy = waiting_.find(*key); busy != waiting_.end()) {
      busy->second.push_back(std::move(task));
      return;
    } else {
      // The empty queue marks the key as busy.
      waiting_.emplace(*key, std::deque<std::function<void()>>{});
      tasks_.push_back([this, key = *key, task = std::move(task)]() mutable { run_keyed(key, task); });
    }
  }
  wake_.notify_one();
}

void ThreadPool::run_keyed(std::uint64_t key, std::function<void()>& task) {
  task();
  {
    std::lock_guard lock(mutex_);
    auto entry = waiting_.find(key);
    if (entry->second.empty()) {
      waiting_.erase(entry);
      return;
    }
    // To the back of the pool's queue, so one busy document cannot hold a
    // worker while others wait.
    tasks_.push_back(
        [this, key, next = std::move(entry->second.front())]() mutable { run_keyed(key, next); });
    entry->second.pop_front();
  }
  wake_.notify_one();
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Reached only when stopping with nothing queued, so tasks already queued still run before
      // the threads end.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace velmora_desktop_lib
