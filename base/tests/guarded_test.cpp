// A mutex-guarded value: results out of `with`, no lost updates across threads, and waits on a
// condition variable with the lock `lock` holds.
#include "base/guarded.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Guarded, WithChangesTheValueAndGivesTheResultByValue) {
  base::Guarded<std::vector<std::string>> names(1, "first");
  names.with([](auto& v) { v.push_back("second"); });
  const auto copy = names.with([](const auto& v) { return v; });
  names.with([](auto& v) { v.clear(); });
  EXPECT_EQ(copy, (std::vector<std::string>{"first", "second"}));
  const auto& read_only = names;
  EXPECT_TRUE(read_only.with([](const auto& v) { return v.empty(); }));
}

TEST(Guarded, UpdatesFromManyThreadsAreNotLost) {
  base::Guarded<long> count(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i)
        count.with([](long& n) { n = n + 1; });
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(count.with([](long n) { return n; }), 80000);
}

TEST(Guarded, LockedWaitsOnAConditionWithItsHeldLock) {
  struct State {
    std::condition_variable changed;
    bool ready = false;
  };
  base::Guarded<State> state;
  std::thread setter([&] {
    state.with([](State& s) {
      s.ready = true;
      s.changed.notify_all();
    });
  });
  {
    auto s = state.lock();
    s->changed.wait(s.held(), [&] { return s->ready; });
    EXPECT_TRUE(s->ready);
    // Stepping out of the lock lets another thread in.
    s.held().unlock();
    state.with([](State& st) { st.ready = false; });
    s.held().lock();
    EXPECT_FALSE(s->ready);
  }
  setter.join();
}

}  // namespace
