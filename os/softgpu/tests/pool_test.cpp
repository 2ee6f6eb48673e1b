// The worker pool: every item of a call runs once, its results are seen by the caller, and
// calls one right after another or from several threads at once do not mix.
#include "os/softgpu/pool.h"

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace os::softgpu {
namespace pool_test {

// Runs calls of the given sizes back to back (workers still spinning from the call before find
// the next one) and checks that each item ran exactly once and wrote what the caller reads.
void run_calls(WorkerPool& pool, const std::vector<size_t>& sizes, uint32_t tag) {
  for (size_t round = 0; round < sizes.size(); ++round) {
    const size_t count = sizes[round];
    std::vector<uint32_t> written(count, 0);  // plain stores: read after the call returns
    std::vector<std::atomic<uint32_t>> runs(count);
    pool.parallel_for(count, [&](size_t i) {
      runs[i].fetch_add(1, std::memory_order_relaxed);
      written[i] = tag + static_cast<uint32_t>(i * 7 + round);
    });
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(runs[i].load(), 1u) << "item " << i << " of " << count << ", call " << round;
      ASSERT_EQ(written[i], tag + i * 7 + round) << "item " << i << " of " << count;
    }
  }
}

std::vector<size_t> mixed_sizes(size_t rounds) {
  std::vector<size_t> sizes;
  const size_t pattern[] = {0, 1, 2, 3, 7, 8, 9, 64, 511, 1000};
  for (size_t r = 0; r < rounds; ++r)
    sizes.push_back(pattern[r % std::size(pattern)]);
  return sizes;
}

TEST(WorkerPool, RunsEveryItemOnceForAnyCountAndThreadCount) {
  for (unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    WorkerPool pool(threads);
    EXPECT_EQ(pool.thread_count(), threads);
    run_calls(pool, mixed_sizes(300), 0);
  }
}

// By default one thread per core the creating thread may run on: a process pinned to two cores
// gets two, not one per core of the machine, which would only take turns on them.
TEST(WorkerPool, DefaultsToOneThreadPerCoreItMayRunOn) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  }
  for (size_t n : {size_t{1}, size_t{2}}) {
    if (cpus.size() < n) continue;
    SCOPED_TRACE(testing::Message() << n << " cores");
    unsigned made = 0;
    std::thread([&] {
      cpu_set_t narrow;
      CPU_ZERO(&narrow);
      for (size_t i = 0; i < n; ++i)
        CPU_SET(cpus[i], &narrow);
      ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
      WorkerPool pool;
      made = pool.thread_count();
      run_calls(pool, mixed_sizes(20), 0);
    }).join();
    EXPECT_EQ(made, n);
  }
}

TEST(WorkerPool, CallsFromSeveralThreadsTakeTurns) {
  WorkerPool pool(4);
  std::vector<std::thread> callers;
  for (uint32_t c = 0; c < 3; ++c)
    callers.emplace_back([&pool, c] { run_calls(pool, mixed_sizes(200), c << 24); });
  for (auto& t : callers)
    t.join();
}

// Workers woken ahead of a call, just before it, long before it, or by another thread while
// calls run, take no item twice and leave none: every call after is run whole.
TEST(WorkerPool, WakesAheadOfCallsLeaveEveryCallWhole) {
  for (unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    WorkerPool pool(threads);
    pool.wake();
    pool.wake();
    const std::vector<size_t> sizes = mixed_sizes(100);
    for (size_t round = 0; round < sizes.size(); ++round) {
      if (round % 3 != 2) pool.wake();
      run_calls(pool, {sizes[round]}, static_cast<uint32_t>(round) << 20);
    }
    std::atomic<bool> done{false};
    std::thread waker([&] {
      while (!done.load())
        pool.wake();
    });
    run_calls(pool, mixed_sizes(300), 1u << 30);
    done.store(true);
    waker.join();
  }
}

// An item may itself wait for another item of the same call: every item is taken by some
// thread while others are still running.
TEST(WorkerPool, ItemsOfOneCallRunAtOnceOnSeveralThreads) {
  WorkerPool pool(2);
  std::atomic<int> arrived{0};
  pool.parallel_for(2, [&](size_t) {
    arrived.fetch_add(1);
    while (arrived.load() < 2) {
    }
  });
  EXPECT_EQ(arrived.load(), 2);
}

}  // namespace pool_test
}  // namespace os::softgpu
