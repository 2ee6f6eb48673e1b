// A value that is only reached with its mutex held. `with` runs a function on the value under
// the lock and gives back the function's result by value, so no reference into the value
// leaves the lock; `lock` holds the mutex for longer work, such as a condition-variable wait
// or stepping out of the lock around a callback.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace base {

template <typename T, typename Mutex = std::mutex>
class Guarded {
 public:
  template <typename... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <typename F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::invoke(std::forward<F>(f), value_);
  }
  template <typename F>
  auto with(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::invoke(std::forward<F>(f), std::as_const(value_));
  }

  // The value with the mutex held for as long as this lives.
  class Locked {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    // What a condition variable waits with, and what unlocks and relocks around a callback.
    std::unique_lock<Mutex>& held() { return lock_; }

   private:
    friend class Guarded;
    Locked(Mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<Mutex> lock_;
    T* value_;
  };
  Locked lock() { return Locked(mutex_, value_); }

 private:
  mutable Mutex mutex_;
  T value_;
};

}  // namespace base
