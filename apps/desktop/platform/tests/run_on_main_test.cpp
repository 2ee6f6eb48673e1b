#include "apps/desktop/platform/run_on_main.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "os/dispatch/main_queue.h"
#include "os/dispatch/sim.h"
#include "os/sim/sim.h"

namespace {

using namespace std::chrono_literals;
using vorlane::hotkeys::kMainThreadNoAnswer;
using vorlane::hotkeys::run_on_main;
using vorlane::hotkeys::run_on_main_async;

class RunOnMain : public testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override {
    os::dispatch::drain_main_queue();
    vorlane::hotkeys::set_main_thread_answer_limit(5s);
    os::sim::reset();
  }
};

TEST_F(RunOnMain, OnTheMainThreadTheJobRunsInPlace) {
  auto answer = run_on_main([] { return std::this_thread::get_id(); });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::this_thread::get_id());
  EXPECT_EQ(os::dispatch::sim::pending(), 0u);
}

TEST_F(RunOnMain, FromAWorkerTheJobRunsOnThePumpedMainThread) {
  auto main_id = std::this_thread::get_id();
  std::optional<std::expected<std::thread::id, std::string>> answer;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    answer = run_on_main([] { return std::this_thread::get_id(); });
    done = true;
  });
  while (!done)
    os::dispatch::pump_main_queue(5ms);
  worker.join();
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(**answer, main_id);
}

TEST_F(RunOnMain, UnpumpedMainThreadGivesTheTimeOutAndTheJobRunsLater) {
  vorlane::hotkeys::set_main_thread_answer_limit(30ms);
  std::atomic<int> effect = 0;
  std::expected<int, std::string> answer;
  std::thread([&] { answer = run_on_main([&] { return ++effect; }); }).join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kMainThreadNoAnswer);
  EXPECT_EQ(effect.load(), 0);
  os::dispatch::drain_main_queue();  // the answer is lost, the effect is not
  EXPECT_EQ(effect.load(), 1);
}

TEST_F(RunOnMain, JobDroppedUnrunAnswersAtOnceWithTheSameMessage) {
  os::dispatch::sim::inject_drop(1);
  std::expected<int, std::string> answer;
  auto started = std::chrono::steady_clock::now();
  std::thread([&] { answer = run_on_main([] { return 1; }); }).join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kMainThreadNoAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST_F(RunOnMain, AsyncFormQueuesFromAWorkerAndRunsInPlaceOnMain) {
  int ran = 0;
  run_on_main_async([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  std::thread([&] { run_on_main_async([&] { ++ran; }); }).join();
  EXPECT_EQ(ran, 1);
  os::dispatch::drain_main_queue();
  EXPECT_EQ(ran, 2);
}

}  // namespace
