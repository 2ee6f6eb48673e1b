// A fixed set of threads that take items from a shared counter.
#include "os/softgpu/pool.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/core.h>
#include <immintrin.h>

#include "base/thread.h"

namespace os::softgpu {

namespace {

constexpr uint64_t kItemMask = 0xffffffffu;

}  // namespace

WorkerPool::WorkerPool(unsigned threads) {
  // One per core it may run on: more would only take turns on them.
  if (threads == 0) threads = base::usable_cores();
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 1; i < threads; ++i) {
    auto t = base::spawn_named(fmt::format("softgpu {}", i), [this] { work(); });
    if (t) workers_.push_back(std::move(*t));
  }
}

WorkerPool::~WorkerPool() {
  stop_.store(true, std::memory_order_relaxed);
  wake_.fetch_add(1);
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
  uint64_t claim = claim_.load(std::memory_order_acquire);
  for (;;) {
    // A count written after claim was read belongs to a later call, whose number (stored
    // before the count) fails the exchange below.
    const uint32_t count = count_.load(std::memory_order_acquire);
    if ((claim & kItemMask) >= count) return;
    if (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_acquire,
                                      std::memory_order_acquire)) {
      continue;
    }
    // The call cannot end while this item is unfinished: its body stays.
    (*body_)(claim & kItemMask);
    if (finished_.fetch_add(1) + 1 == count) finished_.notify_all();
    claim = claim_.load(std::memory_order_acquire);
  }
}

void WorkerPool::work() {
  uint32_t seen = 0;
  for (;;) {
    const auto called = [&] { return wake_.load(std::memory_order_acquire) != seen; };
    if (!spin_until(called)) {
      while (!called())
        wake_.wait(seen, std::memory_order_acquire);
    }
    seen = wake_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_relaxed)) return;
    drain();
  }
}

void WorkerPool::run_call(uint32_t count, const std::function<void(size_t)>& body) {
  // No item of the call before is held by anyone: every one was finished. A thread may still
  // hold the call before's claim: the new number goes in first, with no item left, so that
  // one that then reads this call's count fails its exchange instead of taking an item.
  const uint64_t number = (claim_.load(std::memory_order_relaxed) >> 32) + 1;
  claim_.store(number << 32 | kItemMask, std::memory_order_relaxed);
  body_ = &body;
  finished_.store(0, std::memory_order_relaxed);
  count_.store(count, std::memory_order_release);
  claim_.store(number << 32, std::memory_order_release);
  wake_.fetch_add(1);
  wake_.notify_all();
  drain();
  const auto done = [&] { return finished_.load(std::memory_order_acquire) == count; };
  if (!spin_until(done)) {
    // A worker that wakes late (the machine busy) finds nothing left and is not waited for.
    for (uint32_t f; (f = finished_.load(std::memory_order_acquire)) != count;)
      finished_.wait(f, std::memory_order_acquire);
  }
  body_ = nullptr;
}

void WorkerPool::wake() {
  if (workers_.empty()) return;
  // A worker woken with no call open finds no item to take and spins for the next call.
  wake_.fetch_add(1);
  wake_.notify_all();
}

void WorkerPool::parallel_for(size_t count, const std::function<void(size_t)>& body) {
  if (count == 0) return;
  if (workers_.empty() || count == 1) {
    for (size_t i = 0; i < count; ++i)
      body(i);
    return;
  }
  std::lock_guard run(run_mutex_);
  // Item numbers fit the low half of claim_: larger calls are made of several.
  constexpr size_t kMost = std::numeric_limits<uint32_t>::max();
  if (count <= kMost) return run_call(static_cast<uint32_t>(count), body);
  for (size_t first = 0; first < count; first += kMost) {
    const std::function<void(size_t)> part = [&](size_t i) { body(first + i); };
    run_call(static_cast<uint32_t>(std::min(kMost, count - first)), part);
  }
}

}  // namespace os::softgpu
