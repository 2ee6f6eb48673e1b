// A fixed set of threads that take items from a shared counter.
#include "os/softgpu/pool.h"

#include <chrono>

#include <fmt/core.h>
#include <immintrin.h>

#include "base/thread.h"

namespace os::softgpu {

WorkerPool::WorkerPool(unsigned threads) {
  // One per core it may run on: more would only take turns on them.
  if (threads == 0) threads = base::usable_cores();
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 1; i < threads; ++i) {
    auto t = base::spawn_named(fmt::format("softgpu {}", i), [this, i] { work(i); });
    if (t) workers_.push_back(std::move(*t));
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_)
    t.join();
}

template <typename Ready>
bool WorkerPool::spin_until(Ready ready) {
  // Long enough to bridge the serial steps between a pass's stages (tens of microseconds);
  // longer spins only take the core from other processes on a busy machine.
  constexpr auto kSpin = std::chrono::microseconds(50);
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      _mm_pause();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

void WorkerPool::drain() {
  std::unique_lock lock(mutex_);
  while (next_ < count_) {
    size_t i = next_++;
    const auto* body = body_;
    lock.unlock();
    (*body)(i);
    lock.lock();
    if (++finished_ == count_) {
      all_finished_.store(true, std::memory_order_release);
      done_.notify_all();
    }
  }
}

void WorkerPool::work(unsigned) {
  uint64_t seen = 0;
  const auto called = [&] {
    return stop_.load(std::memory_order_relaxed) ||
           generation_.load(std::memory_order_relaxed) != seen;
  };
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!called()) {
      lock.unlock();
      spin_until(called);
      lock.lock();
    }
    wake_.wait(lock, called);
    if (stop_) return;
    seen = generation_;
    lock.unlock();
    drain();
    lock.lock();
  }
}

void WorkerPool::parallel_for(size_t count, const std::function<void(size_t)>& body) {
  if (count == 0) return;
  if (workers_.empty() || count == 1) {
    for (size_t i = 0; i < count; ++i)
      body(i);
    return;
  }
  std::lock_guard run(run_mutex_);
  {
    std::lock_guard lock(mutex_);
    body_ = &body;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    all_finished_.store(false, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_relaxed);
  }
  wake_.notify_all();
  drain();
  spin_until([&] { return all_finished_.load(std::memory_order_acquire); });
  std::unique_lock lock(mutex_);
  // A worker reads body_ only for an item it takes, and every item taken is finished here: a
  // worker that wakes late (the machine busy) finds nothing left and is not waited for.
  done_.wait(lock, [&] { return finished_ == count_; });
  body_ = nullptr;
  count_ = 0;
}

}  // namespace os::softgpu
