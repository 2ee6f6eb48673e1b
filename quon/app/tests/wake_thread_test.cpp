// The request waker from other threads: updates queued through the handle on several threads
// reach the loop's thread as request wakes for the window's slot, and each runs once there,
// in the order each thread queued them.
#include <gtest/gtest.h>

#include <thread>

#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/handle.h"
#include "quon/app/wakers.h"
#include "quon/window/wake_event.h"

namespace quon::app {
namespace {

using namespace std::chrono_literals;

struct Log {
  std::vector<std::pair<int, int>> seen;  // (thread, sequence)
  std::vector<std::thread::id> ran_on;
};

// Serves the shared record when a request wake names its slot, as a window host does.
class Serving : public os::window::Handler {
 public:
  Serving(Shared& shared, Log& log, size_t slot) : shared_(shared), log_(log), slot_(slot) {}
  void resumed(os::window::ActiveLoop&) override {}
  void user_event(os::window::ActiveLoop&, std::any event) override {
    const auto* wake = std::any_cast<window::WakeEvent>(&event);
    ASSERT_TRUE(wake);
    const auto* request = std::get_if<window::wake::RequestWake>(wake);
    ASSERT_TRUE(request) << "the request waker posts request wakes";
    EXPECT_EQ(request->slot, slot_);
    ++wakes;
    for (Update& u : shared_.take_updates()) {
      Tx tx;
      u(States::of(log_), tx);
      log_.ran_on.push_back(std::this_thread::get_id());
    }
  }
  void window_event(os::window::ActiveLoop&, os::window::WindowId,
                    os::window::WindowEvent) override {}
  int wakes = 0;

 private:
  Shared& shared_;
  Log& log_;
  size_t slot_;
};

TEST(RequestWaker, UpdatesFromOtherThreadsRunOnceEachOnTheLoopThread) {
  os::sim::reset();
  auto loop = os::window::EventLoop::create({});
  ASSERT_TRUE(loop);
  auto shared = std::make_shared<Shared>();
  Log log;
  Serving serving(*shared, log, 7);
  shared->set_waker(make_waker(WakeKind::Request, loop->proxy(), 7));
  constexpr int kThreads = 4, kEach = 50;
  os::window::sim::run_at(os::window::sim::now() + 10ms, [&] {
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([handle = AppHandle(shared), t]() mutable {
        for (int i = 0; i < kEach; ++i)
          handle.with([t, i](Log& l, Tx&) {
            l.seen.emplace_back(t, i);
            return true;
          });
      });
    }
    for (auto& w : writers)
      w.join();
  });
  loop->run(serving);
  ASSERT_EQ(log.seen.size(), size_t(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (auto [t, i] : log.seen) {
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
  for (const auto& id : log.ran_on)
    EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_GE(serving.wakes, 1);
  os::sim::reset();
}

}  // namespace
}  // namespace quon::app
