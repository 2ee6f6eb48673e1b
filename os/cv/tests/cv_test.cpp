// The simulated display links: stepped ticks with the display's period, live timer threads,
// stop waiting for callbacks, and failure injection.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "os/cv/cv.h"
#include "os/cv/sim.h"

namespace os::cv {
namespace {

struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  TimeStamp last{};
};

Return record(const DisplayLinkRef&, const TimeStamp&, const TimeStamp& output, void* context) {
  auto* seen = static_cast<Seen*>(context);
  std::lock_guard lock(seen->mutex);
  ++seen->calls;
  seen->last = output;
  seen->changed.notify_all();
  return kSuccess;
}

struct CvTest : ::testing::Test {
  void SetUp() override { sim::reset(); }
  void TearDown() override { sim::reset(); }
};

TEST_F(CvTest, SteppedLinksTickOnlyWhenStartedAndOnTheirDisplay) {
  sim::set_stepped(true);
  sim::add_display(2, 120, false);
  sim::set_host_time(5'000);
  DisplayLinkRef link;
  ASSERT_EQ(create_with_active_displays(link), kSuccess);
  Seen seen;
  ASSERT_EQ(set_output_callback(link, record, &seen), kSuccess);
  EXPECT_EQ(sim::step(1), 0);  // not started
  ASSERT_EQ(start(link), kSuccess);
  EXPECT_EQ(sim::step(1), 1);
  EXPECT_EQ(seen.last.host_time, 5'000u + 16'666'667u);
  EXPECT_EQ(seen.last.flags & kHostTimeValid, kHostTimeValid);
  set_current_display(link, 2);
  EXPECT_EQ(sim::step(1), 0);
  EXPECT_EQ(sim::step(2, false), 1);
  EXPECT_EQ(seen.last.video_refresh_period, 8'333'333);
  EXPECT_EQ(seen.last.video_time_scale, 1'000'000'000);
  EXPECT_EQ(seen.last.flags & kHostTimeValid, 0u);
  stop(link);
  EXPECT_EQ(sim::step(2), 0);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(current_host_time(), 5'000u);
  sim::advance_host_time(10);
  EXPECT_EQ(current_host_time(), 5'010u);
}

TEST_F(CvTest, ALiveLinkTicksFromItsOwnThreadUntilStopped) {
  DisplayLinkRef link;
  ASSERT_EQ(create_with_active_displays(link), kSuccess);
  Seen seen;
  ASSERT_EQ(set_output_callback(link, record, &seen), kSuccess);
  ASSERT_EQ(start(link), kSuccess);
  {
    std::unique_lock lock(seen.mutex);
    ASSERT_TRUE(
        seen.changed.wait_for(lock, std::chrono::seconds(5), [&] { return seen.calls >= 3; }));
  }
  stop(link);
  int after;
  {
    std::lock_guard lock(seen.mutex);
    after = seen.calls;
  }
  // Stop has joined the timer: no callback arrives afterwards.
  release(link);
  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.calls, after);
  EXPECT_GT(seen.last.host_time, 0u);
}

TEST_F(CvTest, InjectedFailuresAreReturnedOnceAndNoDisplayMeansNoLink) {
  DisplayLinkRef link;
  sim::fail_create(-6670);
  EXPECT_EQ(create_with_active_displays(link), -6670);
  EXPECT_FALSE(link);
  ASSERT_EQ(create_with_active_displays(link), kSuccess);
  sim::fail_callback(-6671);
  EXPECT_EQ(set_output_callback(link, record, nullptr), -6671);
  sim::fail_start(-6672);
  EXPECT_EQ(start(link), -6672);
  EXPECT_FALSE(is_running(link));
  sim::remove_displays();
  DisplayLinkRef none;
  EXPECT_EQ(create_with_active_displays(none), kNoDisplays);
  EXPECT_EQ(sim::create_calls(), 3);
}

TEST_F(CvTest, DisplayFactsAnswerTheSixtyHertzCapQuestions) {
  sim::add_display(2, 120, false);
  EXPECT_TRUE(display_is_builtin(1));
  EXPECT_FALSE(display_is_builtin(2));
  EXPECT_FALSE(display_is_builtin(99));
  EXPECT_FALSE(low_power_mode_enabled());
  sim::set_low_power_mode(true, false);
  EXPECT_TRUE(low_power_mode_enabled());
  EXPECT_FALSE(responds_to_low_power_mode());
}

}  // namespace
}  // namespace os::cv
