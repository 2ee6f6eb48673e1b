#include "os/dispatch/main_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "base/testing/eventually.h"
#include "os/dispatch/sim.h"
#include "os/sim/sim.h"

namespace {

using testing::ElementsAre;

class MainQueue : public testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
};

TEST_F(MainQueue, TheTestThreadIsMainAndOthersAreNot) {
  EXPECT_TRUE(os::dispatch::is_main());
  bool worker_is_main = true;
  std::thread([&] { worker_is_main = os::dispatch::is_main(); }).join();
  EXPECT_FALSE(worker_is_main);
}

TEST_F(MainQueue, JobsFromManyThreadsRunInPostingOrderOnTheDrainingThread) {
  std::vector<int> order;
  std::vector<bool> on_main;
  std::mutex mutex;
  for (int t = 0; t < 3; ++t) {
    std::thread([&, t] {
      for (int i = 0; i < 3; ++i) {
        os::dispatch::async_main([&, n = t * 10 + i] {
          order.push_back(n);
          on_main.push_back(os::dispatch::is_main());
        });
      }
    }).join();
  }
  // A job may post more; they run in the same drain.
  os::dispatch::async_main([&] { os::dispatch::async_main([&] { order.push_back(99); }); });
  EXPECT_EQ(os::dispatch::sim::pending(), 10u);
  EXPECT_EQ(os::dispatch::drain_main_queue(), 11u);
  EXPECT_THAT(order, ElementsAre(0, 1, 2, 10, 11, 12, 20, 21, 22, 99));
  EXPECT_THAT(on_main, testing::Each(true));
  EXPECT_EQ(os::dispatch::sim::pending(), 0u);
}

TEST_F(MainQueue, PumpWaitsForAJobPostedLater) {
  // The job is posted only once the pump is waiting, so the pump must wake for it.
  bool ran = false;
  std::thread poster([&] {
    ASSERT_TRUE(base::testing::eventually([] { return os::dispatch::sim::waiting() == 1; }));
    os::dispatch::async_main([&] { ran = true; });
  });
  EXPECT_EQ(os::dispatch::pump_main_queue(std::chrono::seconds(30)), 1u);
  poster.join();
  EXPECT_TRUE(ran);
}

TEST_F(MainQueue, DroppedJobsAreDestroyedUnrun) {
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> alive = witness;
  os::dispatch::sim::inject_drop(1);
  os::dispatch::async_main([witness = std::move(witness)] { ++*witness; });
  EXPECT_TRUE(alive.expired());
  EXPECT_EQ(os::dispatch::drain_main_queue(), 0u);
}

TEST_F(MainQueue, ResetForgetsQueuedJobs) {
  bool ran = false;
  os::dispatch::async_main([&] { ran = true; });
  os::sim::reset();
  os::dispatch::drain_main_queue();
  EXPECT_FALSE(ran);
}

}  // namespace
