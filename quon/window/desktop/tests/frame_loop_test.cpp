#include "quon/window/desktop/frame_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quon/window/desktop/readback.h"
#include "quon/window/desktop/tests/fake_window.h"

namespace quon::window::desktop {
namespace {

using testing::FakeWindow;

TEST(OutputPixels, EachSideMustBeOneToTheGpuMaximum) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float w, h, scale;
    std::optional<std::pair<uint32_t, uint32_t>> pixels;
    const char* message;
  } cases[] = {
      {800, 500, 2, std::pair<uint32_t, uint32_t>{1600, 1000}, ""},
      {100.25f, 0.75f, 2, std::pair<uint32_t, uint32_t>{201, 2}, ""},  // halves away from zero
      {8192, 10, 2, std::pair<uint32_t, uint32_t>{16384, 20}, ""},
      {0.2f, 100, 2, std::nullopt,
       "--desktop: the output, 0.2x100 points at --scale 2, must be 1 to 16384 pixels a side"},
      {8192.5f, 10, 2, std::nullopt,
       "--desktop: the output, 8192.5x10 points at --scale 2, must be 1 to 16384 pixels a side"},
      {nan, 10, 1.5f, std::nullopt,
       "--desktop: the output, nanx10 points at --scale 1.5, must be 1 to 16384 pixels a side"},
  };
  for (const auto& c : cases) {
    const auto got = output_pixels(c.w, c.h, c.scale, 16384);
    if (c.pixels) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.pixels);
    } else {
      ASSERT_FALSE(got) << c.w;
      EXPECT_EQ(got.error(), c.message);
    }
  }
}

TEST(OutputsFor, WritesEveryNthFrameOfTheRangeUnderItsOffset) {
  const OutputPlan plan{10, 10, 3, true, false, 25, true, false};
  std::vector<std::string> written;
  std::vector<uint64_t> snapshots;
  for (uint64_t i = 0; i <= 25; ++i) {
    const FrameOutputs o = outputs_for(plan, i);
    if (o.dump) written.push_back(frame_file_name(i, plan.first));
    if (o.snapshot) snapshots.push_back(i);
    EXPECT_EQ(o.read_back(), o.dump || o.snapshot) << i;
  }
  EXPECT_EQ(written, (std::vector<std::string>{"frame_0000.png", "frame_0003.png", "frame_0006.png",
                                               "frame_0009.png"}));
  EXPECT_EQ(snapshots, (std::vector<uint64_t>{25}));  // after the range: composed, then read
}

TEST(OutputsFor, VideoCoversTheRangeAndFirstPixelsOnlyFrameZero) {
  const OutputPlan plan{0, 3, 2, false, true, std::nullopt, false, true};
  const FrameOutputs f0 = outputs_for(plan, 0), f1 = outputs_for(plan, 1),
                     f3 = outputs_for(plan, 3);
  EXPECT_TRUE(f0.video && f0.first_pixels && !f0.dump);
  EXPECT_EQ(f0.shot(0), (Shot{0, false, true, false}));
  EXPECT_TRUE(f1.video && !f1.first_pixels);
  EXPECT_FALSE(f3.read_back());
  EXPECT_EQ((FrameOutputs{true, false, true, false}.shot(9)), (Shot{9, true, false, true}));
}

ScriptEvent event(ScriptEvent::Kind kind, double t) {
  ScriptEvent e;
  e.kind = kind;
  e.time = t;
  return e;
}

TEST(DueEvents, AnEventANanosecondLateStillBelongsToTheFrame) {
  const double t = 1.0 / 60;
  const std::vector<ScriptEvent> events{event(ScriptEvent::Kind::Press, 0),
                                        event(ScriptEvent::Kind::Release, t + 1e-9),
                                        event(ScriptEvent::Kind::PointerMove, t + 2e-9)};
  EXPECT_EQ(due_until(events, 0, 0), 1u);
  EXPECT_EQ(due_until(events, 1, t), 2u);
  EXPECT_EQ(due_until(events, 2, t), 2u);
  EXPECT_EQ(due_until(events, 2, 2 * t), 3u);
}

TEST(DueEvents, PrerollWhenTheFirstRealEventIsAtZero) {
  using K = ScriptEvent::Kind;
  EXPECT_FALSE(needs_preroll({}));
  const std::vector<ScriptEvent> marked{event(K::Mark, 0), event(K::Press, 1e-9)};
  EXPECT_TRUE(needs_preroll(marked));
  const std::vector<ScriptEvent> later{event(K::Mark, 0), event(K::Press, 0.01)};
  EXPECT_FALSE(needs_preroll(later));
  const std::vector<ScriptEvent> marks{event(K::Mark, 0)};
  EXPECT_FALSE(needs_preroll(marks));
}

TEST(StepWindows, ExtraPassesStepVisibleWindowsThatNeedFramesAtMostEightTimes) {
  FakeWindow settled{"settled", {0, 0, 10, 10}};
  FakeWindow busy{"busy", {0, 0, 10, 10}};
  FakeWindow forever{"forever", {0, 0, 10, 10}};
  FakeWindow hidden{"hidden", {0, 0, 10, 10}};
  busy.needs_ = 3;
  forever.needs_ = 100;
  hidden.needs_ = 100;
  hidden.visible_ = false;
  std::vector<DeskWindow*> all{&settled, &busy, &forever, &hidden};
  Desk desk(all, {0, 0}, 2, 0);
  const VirtualDesktop desktop{std::nullopt, {{0, 0, 100, 100, 2, 1, true}}};
  step_windows(desk, all, desktop, 0.5, 1.0 / 60);
  EXPECT_EQ(settled.advanced_, (std::vector<double>{1.0 / 60}));
  EXPECT_EQ(busy.advanced_, (std::vector<double>{1.0 / 60, 0, 0}));
  EXPECT_EQ(forever.advanced_.size(), 9u);
  EXPECT_EQ(forever.advanced_.back(), 0);
  EXPECT_EQ(hidden.advanced_, (std::vector<double>{1.0 / 60}));
}

TEST(StateReporter, LogsAWindowOnlyWhenItsStateChanges) {
  FakeWindow moving{"moving", {0, 0, 10, 10}};
  FakeWindow resting{"resting", {-50, 500, 10, 10}};  // off the output: logged all the same
  std::vector<DeskWindow*> all{&moving, &resting};
  Desk desk(all, {100, 0}, 2, 0);
  WindowStateLog log;
  StateReporter reporter;
  for (int i = 0; i < 4; ++i) {
    moving.frame_.x = static_cast<float>(i);
    reporter.report(desk, 2, i / 60.0, log);
  }
  ASSERT_EQ(log.entries.size(), 5u);
  // The top-most window starts as the key window.
  EXPECT_EQ(log.entries[1], (WindowState{"resting", 0, -150, 500, 10, 10, true, true}));
  EXPECT_EQ(log.entries[4].x, -97);
  EXPECT_TRUE(log.entries[0].focused == false && log.entries[2].key == "moving");
  desk.front(0, {false, true});  // the key moves to the first window
  reporter.report(desk, 2, 0.1, log);
  EXPECT_EQ(log.entries.size(), 7u);  // one loses the focus, the other gains it
  resting.visible_ = false;
  reporter.report(desk, 2, 0.2, log);
  reporter.report(desk, 2, 0.3, log);
  ASSERT_EQ(log.entries.size(), 8u);
  EXPECT_FALSE(log.entries[7].visible);
}

TEST(RunLines, FirstPixelsSummaryAndTreeWindows) {
  EXPECT_EQ(first_pixels_line(1.5, 20, 81.25, 320 * 200 * 4),
            "quon-first-pixels {\"frame_cpu_ms\":1.5,\"gpu_init_ms\":20.0,\"headless_ms\":81.25,"
            "\"pixel_bytes\":256000}\n");
  const std::vector<double> cpu{1.0, 2.0, 4.5};
  EXPECT_EQ(summary_line(2, 120, 2.004, 12.34, cpu),
            "quon: desktop of 2 windows, 120 frames in 2.00 s wall, gpu init 12.3 ms, frame cpu "
            "mean 2.500 ms\n");
  EXPECT_EQ(summary_line(1, 0, 0, 0, {}),
            "quon: desktop of 1 windows, 0 frames in 0.00 s wall, gpu init 0.0 ms, frame cpu mean "
            "0.000 ms\n");
  const std::vector<WindowState> states{{"main", 0, 20, 12.5f, 90, 60, true, true},
                                        {"hud", 0, -30, 0, 60, 24, false, false}};
  EXPECT_EQ(windows_json(states),
            R"([{"focused":true,"frame":[20.0,12.5,90.0,60.0],"key":"main","visible":true},)"
            R"({"focused":false,"frame":[-30.0,0.0,60.0,24.0],"key":"hud","visible":false}])");
}

}  // namespace
}  // namespace quon::window::desktop
