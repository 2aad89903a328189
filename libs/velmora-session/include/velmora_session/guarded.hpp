#pragma once
// A value that can be reached only while its mutex is held.

#include <mutex>
#include <utility>

namespace velmora_session {

template <class T>
class Guarded {
 public:
  class Locked {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Locked(std::mutex& m, T& value) : lock_(m), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  /// Blocks until the mutex is free; the value is reachable while the result lives.
  Locked lock() { return Locked(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace velmora_session
