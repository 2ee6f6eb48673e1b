// The soft GPU's worker threads. Work is split into numbered items; which thread runs an item
// never changes what the item computes, so results do not depend on the thread count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace os::softgpu {

class WorkerPool {
 public:
  // 0 threads: one per core the calling thread may run on.
  explicit WorkerPool(unsigned threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned thread_count() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Runs body(i) for every i in [0, count) on the workers and the calling thread; returns when
  // all are done. Calls from several threads at once take turns.
  void parallel_for(size_t count, const std::function<void(size_t)>& body);

  // Wakes the workers ahead of a call the caller is about to make: they wait for it spinning,
  // rather than asleep, for a short while. Runs nothing; harmless while a call runs.
  void wake();

 private:
  void work();
  // Takes and runs the current call's items while any are left.
  void drain();
  void run_call(uint32_t count, const std::function<void(size_t)>& body);
  // Whether ready() came true within a short spin: a pass's stages follow one another within
  // microseconds, far sooner than a sleeping thread is woken.
  template <typename Ready>
  static bool spin_until(Ready ready);

  std::mutex run_mutex_;  // one call at a time
  // The current call: its number in the high half, its next item in the low half. An item is
  // taken by moving the next item on only while the number is still the call's, so a thread
  // that looks late takes nothing of the call after.
  std::atomic<uint64_t> claim_ = 0;
  std::atomic<uint32_t> count_ = 0;     // written once the call is numbered, before it opens
  std::atomic<uint32_t> finished_ = 0;  // items of the current call done
  const std::function<void(size_t)>* body_ = nullptr;  // read only by a thread holding an item
  // Moved on for every call and for the stop, after claim_: the workers sleep on it, woken all
  // at once rather than one after another through a lock.
  std::atomic<uint32_t> wake_ = 0;
  std::atomic<bool> stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace os::softgpu
