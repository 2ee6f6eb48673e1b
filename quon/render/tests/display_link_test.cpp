// The display link on stepped simulated displays: the next-frame rules, the 60 Hz cap, deferred
// starts, creation failures and their reports, and the pacing the statistics show.
#include <gtest/gtest.h>

#include <atomic>

#include "base/testing/log_capture.h"
#include "base/testing/manual_clock.h"
#include "os/cv/sim.h"
#include "quon/render/display_link.h"

namespace quon::render {
namespace {

using namespace std::chrono_literals;
using Kind = NextFrame::Kind;

constexpr uint64_t kHost = 1'000'000'000'000;

struct Link : ::testing::Test {
  std::shared_ptr<base::testing::ManualClock> clock =
      std::make_shared<base::testing::ManualClock>();
  std::atomic<int> wakes{0};
  uint32_t display = 1;
  DisplayLink::CurrentDisplay window = [this]() -> std::optional<uint32_t> { return display; };

  void SetUp() override {
    os::cv::sim::reset();
    os::cv::sim::set_stepped(true);
    os::cv::sim::set_host_time(kHost);
    display_link::reset_failure();
  }
  void TearDown() override {
    os::cv::sim::reset();
    display_link::reset_failure();
  }
  DisplayLink make() {
    auto link = DisplayLink::create(
        window, [this] { ++wakes; }, clock);
    EXPECT_TRUE(link);
    return std::move(*link);
  }
  // A tick whose output time lies `offset` from now (host clock and instants move together).
  void tick(std::chrono::nanoseconds offset, uint32_t on = 1) {
    os::cv::TimeStamp t;
    t.video_time_scale = 1'000'000'000;
    t.video_refresh_period = 16'666'667;
    t.host_time = uint64_t(int64_t(os::cv::current_host_time()) + offset.count());
    t.flags = os::cv::kHostTimeValid;
    os::cv::sim::step_with(on, t);
  }
  void advance(std::chrono::nanoseconds d) {
    clock->advance(d);
    os::cv::sim::advance_host_time(uint64_t(d.count()));
  }
};

TEST_F(Link, NextFrameFollowsTicksLastFrameAndLastPresent) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> present_ago, frame_ago;  // negative: in the future
    std::optional<std::chrono::milliseconds> tick_in;
    Kind kind;
  };
  const Case cases[] = {
      {"a fresh link without a tick starts now", {}, {}, {}, Kind::Now},
      {"a future tick is used", {}, {}, 8ms, Kind::Tick},
      {"a past tick is consumed but not used", {}, {}, -3ms, Kind::Now},
      {"a tick too soon after the last frame is dropped", {}, -5ms, 2ms, Kind::Wait},
      {"a tick three quarters of a period after the last frame is used", {}, 0ms, 13ms, Kind::Tick},
      {"right after a present a tick is refused", 5ms, 20ms, 8ms, Kind::Wait},
      {"half a period after a present a tick is used", 9ms, 20ms, 8ms, Kind::Tick},
      {"without a tick, 1.5 periods after a present starts now", 25ms, 20ms, {}, Kind::Now},
      {"without a tick, 20 ms after a present waits", 20ms, 20ms, {}, Kind::Wait},
      {"a tick at this instant is not used and the last frame ahead waits", 30ms, -1ms, 0ms,
       Kind::Wait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayLink link = make();
    ASSERT_TRUE(link.start());
    const Instant now = clock->now();
    if (c.present_ago) link.last_present = now - *c.present_ago;
    if (c.frame_ago) link.last_frame = now - *c.frame_ago;
    if (c.tick_in) tick(*c.tick_in);
    const NextFrame f = link.next_frame();
    EXPECT_EQ(f.kind, c.kind);
    if (c.kind == Kind::Tick) {
      EXPECT_EQ(f.at, now + *c.tick_in);
      EXPECT_EQ(link.last_frame, f.at);
    }
    if (c.kind == Kind::Now) {
      EXPECT_EQ(link.last_frame, now);
    }
  }
}

TEST_F(Link, BackToBackTicksGiveOneFrameAndOneWake) {
  DisplayLink link = make();
  ASSERT_TRUE(link.start());
  tick(16ms);
  tick(17ms);  // before the first is taken: swapped in, no second wake
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_EQ(link.next_frame().kind, Kind::Tick);
  tick(18ms);
  EXPECT_EQ(wakes.load(), 2);
  // 2 ms after the frame handed out: dropped, and that frame is still ahead.
  EXPECT_EQ(link.next_frame().kind, Kind::Wait);
  advance(40ms);
  link.last_present = clock->now() - 30ms;
  EXPECT_EQ(link.next_frame().kind, Kind::Now);
}

TEST_F(Link, ThePeriodComesFromTheCallbackAndIsCappedOnABuiltInPanelInLowPowerMode) {
  struct Case {
    const char* name;
    bool builtin, low_power, answers;
    int64_t period;
  };
  const Case cases[] = {
      {"built-in 120 Hz in Low Power Mode", true, true, true, 16'666'666},
      {"external 120 Hz in Low Power Mode", false, true, true, 8'333'333},
      {"built-in 120 Hz, Low Power Mode off", true, false, true, 8'333'333},
      {"built-in 120 Hz, no answer to the question", true, true, false, 8'333'333},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os::cv::sim::add_display(7, 120, c.builtin);
    os::cv::sim::set_low_power_mode(c.low_power, c.answers);
    display = 7;
    DisplayLink link = make();
    EXPECT_EQ(link.period().count(), 16'666'666);
    EXPECT_NEAR(link.refresh_hz(), 60.000002, 1e-6);
    ASSERT_TRUE(link.start());
    os::cv::sim::step(7);
    EXPECT_EQ(link.period().count(), c.period);
    EXPECT_EQ(link.tick_after(clock->now()), clock->now() + std::chrono::nanoseconds(c.period));
  }
}

TEST_F(Link, DefersStartOnlyForAnIdleLinkWhoseLastPresentIsOld) {
  struct Case {
    bool running;
    std::optional<std::chrono::milliseconds> present_ago, frame_ago;
    bool defers;
  };
  const Case cases[] = {
      {true, 30ms, {}, false}, {false, 30ms, {}, true},  {false, 20ms, {}, false},
      {false, {}, {}, true},   {false, {}, -4ms, false}, {false, 25ms, 1ms, true},
  };
  for (const auto& c : cases) {
    DisplayLink link = make();
    if (c.running) {
      ASSERT_TRUE(link.start());
    }
    const Instant now = clock->now();
    if (c.present_ago) link.last_present = now - *c.present_ago;
    if (c.frame_ago) link.last_frame = now - *c.frame_ago;
    EXPECT_EQ(link.defers_start(now), c.defers)
        << c.running << " " << (c.present_ago ? c.present_ago->count() : -1);
  }
}

TEST_F(Link, StopDropsThePendingTickAndAStartFailureDrawsUnpaced) {
  base::testing::LogCapture log;
  DisplayLink link = make();
  ASSERT_TRUE(link.start());
  tick(8ms);
  link.stop();
  EXPECT_FALSE(link.running());
  EXPECT_EQ(os::cv::sim::step(1), 0);
  os::cv::sim::fail_start(-6680);
  EXPECT_EQ(link.next_frame().kind, Kind::Now);
  EXPECT_FALSE(link.last_frame);
  EXPECT_TRUE(log.contains("display link start failed: -6680"));
  os::cv::sim::fail_start(-6681);
  EXPECT_FALSE(link.start());
  EXPECT_TRUE(log.contains("display link start failed: -6681"));
}

TEST_F(Link, CreationFailuresAreReportedOnceAndRetriedAfterASecond) {
  base::testing::LogCapture log;
  os::cv::sim::fail_create(-6661);
  EXPECT_FALSE(DisplayLink::create(window, {}, clock));
  os::cv::sim::fail_create(-6661);
  EXPECT_FALSE(DisplayLink::create(window, {}, clock));
  EXPECT_EQ(log.count("display link creation failed: -6661"), 1u);
  EXPECT_EQ(display_link::pacing(nullptr, false).text(), "display link failed (-6661)");

  const int calls = os::cv::sim::create_calls();
  advance(999ms);
  EXPECT_FALSE(DisplayLink::retry(window, {}, clock));
  EXPECT_EQ(os::cv::sim::create_calls(), calls);
  advance(1ms);
  auto link = DisplayLink::retry(window, {}, clock);
  ASSERT_TRUE(link);
  EXPECT_EQ(log.count("display link created once a display woke"), 1u);
  EXPECT_EQ(display_link::pacing(nullptr, true),
            surface_stats::Pacing{surface_stats::Pacing::Kind::Unpaced});
}

TEST_F(Link, CallbackInstallationFailureLeavesNoLink) {
  base::testing::LogCapture log;
  os::cv::sim::fail_callback(-6690);
  EXPECT_FALSE(DisplayLink::create(window, {}, clock));
  EXPECT_TRUE(log.contains("display link callback failed: -6690"));
}

TEST_F(Link, PacingReportsTheLinkStateAndTheRecordedFailure) {
  using P = surface_stats::Pacing;
  DisplayLink link = make();
  EXPECT_EQ(display_link::pacing(nullptr, true).text(), "unpaced");
  EXPECT_EQ(display_link::pacing(nullptr, false).text(), "idle");
  ASSERT_TRUE(link.start());
  EXPECT_EQ(display_link::pacing(&link, false).text(), "display link");
  os::cv::sim::fail_create(-3);
  EXPECT_FALSE(DisplayLink::create(window, {}, clock));
  EXPECT_EQ(display_link::pacing(nullptr, false), P::failed(-3));
  link.stop();
  // A stopped link passed in never reports the failure.
  EXPECT_EQ(display_link::pacing(&link, false).kind, P::Kind::Idle);
  EXPECT_EQ(display_link::pacing(&link, true).kind, P::Kind::Unpaced);
}

TEST_F(Link, UpdateDisplayRebindsTheLinkToTheWindowsMonitor) {
  os::cv::sim::add_display(2, 120, false);
  DisplayLink link = make();
  EXPECT_TRUE(link.display_known());
  EXPECT_EQ(link.display_id(), 1u);
  ASSERT_TRUE(link.start());
  display = 2;
  link.update_display(window);
  EXPECT_EQ(link.display_id(), 2u);
  EXPECT_EQ(os::cv::sim::step(1), 0);
  EXPECT_EQ(os::cv::sim::step(2), 1);
  link.update_display([] { return std::optional<uint32_t>(); });
  EXPECT_FALSE(link.display_known());
}

}  // namespace
}  // namespace quon::render
