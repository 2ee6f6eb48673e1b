// The shared record from many threads: requests queued under the main lock and woken after
// it is released, the waker registered late, and what counts as pending.
#include "quon/app/shared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "quon/app/handle.h"

namespace quon::app {
namespace {

struct Counter {
  std::vector<std::pair<int, int>> seen;  // (thread, sequence)
};

// Runs the taken updates on a plain state, the way a host would, outside every lock.
int run_all(std::vector<Update> updates, Counter& state) {
  int changed = 0;
  for (auto& u : updates) {
    Tx tx;
    changed += u(States::of(state), tx);
  }
  return changed;
}

TEST(Shared, RequestsBeforeTheWakerAreServedAfterItIsRegisteredWithOneWake) {
  Shared shared;
  AppHandle handle(std::shared_ptr<Shared>(&shared, [](Shared*) {}));
  handle.with([](Counter& c, Tx&) {
    c.seen.emplace_back(0, 0);
    return true;
  });
  handle.open();
  int wakes = 0;
  bool pending_at_wake = false;
  shared.set_waker([&] {
    ++wakes;
    pending_at_wake = shared.has_pending();
  });
  EXPECT_EQ(wakes, 1) << "registering wakes once, with no further wake from the caller";
  EXPECT_TRUE(pending_at_wake);
  Counter state;
  EXPECT_EQ(run_all(shared.take_updates(), state), 1);
  EXPECT_EQ(state.seen.size(), 1u);
}

TEST(Shared, PendingCountsWindowRequestsAndUpdatesOnly) {
  struct Case {
    const char* name;
    void (*request)(Shared&);
    bool pending;
  };
  const Case cases[] = {
      {"quit", [](Shared& s) { s.quit(); }, false},
      {"dock icon", [](Shared& s) { s.set_dock_icon(false); }, false},
      {"runtime wake", [](Shared& s) { s.wake_runtime(); }, false},
      {"open", [](Shared& s) { s.open(); }, true},
      {"show", [](Shared& s) { s.show(); }, true},
      {"hide", [](Shared& s) { s.hide(); }, true},
      {"close", [](Shared& s) { s.close(); }, true},
      {"origin", [](Shared& s) { s.move_to(10, 20); }, true},
      {"placement", [](Shared& s) { s.place({}); }, true},
      {"focus", [](Shared& s) { s.focus(); }, true},
      {"further request", [](Shared& s) { s.request_check(); }, true},
      {"update", [](Shared& s) { s.with([](States, Tx&) { return false; }); }, true},
  };
  for (const Case& c : cases) {
    Shared shared;
    c.request(shared);
    EXPECT_EQ(shared.has_pending(), c.pending) << c.name;
  }
}

TEST(Shared, QuitMarksQuittingBeforeItWakes) {
  Shared shared;
  bool quitting_at_wake = false;
  shared.set_waker([&] { quitting_at_wake = shared.quitting.load(); });
  shared.quit();
  EXPECT_TRUE(quitting_at_wake);
}

TEST(Shared, TheTitleIsSetOnce) {
  Shared shared;
  EXPECT_FALSE(shared.title());
  shared.set_title("Vorlane");
  shared.set_title("Other");
  EXPECT_EQ(shared.title(), "Vorlane");
}

TEST(Shared, AWakerMayTakeTheMainLockAndReplaceItself) {
  Shared shared;
  int calls = 0;
  shared.set_waker([&] {
    ++calls;
    (void)shared.has_pending();  // would deadlock if woken under the main lock
  });
  shared.with([](States, Tx&) { return false; });
  EXPECT_EQ(calls, 2);
  // A waker that re-registers from inside a wake: the waker's lock is not held while it runs.
  bool replaced = false;
  shared.set_waker([&] {
    if (!replaced) {
      replaced = true;
      shared.set_waker([&] { ++calls; });
    }
  });
  EXPECT_TRUE(replaced);
  EXPECT_EQ(calls, 3);
}

TEST(Shared, UpdatesFromManyThreadsAreEachQueuedOnceInPerThreadOrderAndEachWakes) {
  constexpr int kThreads = 4, kEach = 200;
  Shared shared;
  std::atomic<int> wakes{0};
  shared.set_waker([&] { wakes.fetch_add(1); });
  Counter state;
  std::atomic<bool> stop{false};
  // The host side takes updates while the writers run.
  std::thread taker([&] {
    while (!stop.load())
      run_all(shared.take_updates(), state);
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&shared, t] {
      AppHandle handle(std::shared_ptr<Shared>(&shared, [](Shared*) {}));
      for (int i = 0; i < kEach; ++i)
        handle.with([t, i](Counter& c, Tx&) {
          c.seen.emplace_back(t, i);
          return true;
        });
    });
  }
  for (auto& w : writers)
    w.join();
  stop = true;
  taker.join();
  run_all(shared.take_updates(), state);
  ASSERT_EQ(state.seen.size(), size_t(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (auto [t, i] : state.seen) {
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
  EXPECT_EQ(wakes.load(), 1 + kThreads * kEach);
}

}  // namespace
}  // namespace quon::app
