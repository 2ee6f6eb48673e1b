// The soft GPU's worker threads. Work is split into numbered items; which thread runs an item
// never changes what the item computes, so results do not depend on the thread count.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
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

 private:
  void work(unsigned id);
  void drain();
  // Whether ready() came true within a short spin: a pass's stages follow one another within
  // microseconds, far sooner than a sleeping thread is woken.
  template <typename Ready>
  static bool spin_until(Ready ready);

  std::mutex run_mutex_;  // one parallel_for at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(size_t)>* body_ = nullptr;
  size_t count_ = 0;
  size_t next_ = 0;
  size_t finished_ = 0;
  // Written under mutex_, read without it while spinning.
  std::atomic<uint64_t> generation_ = 0;
  std::atomic<bool> all_finished_ = false;
  std::atomic<bool> stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace os::softgpu
