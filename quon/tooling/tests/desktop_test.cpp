// What the tooling makes of the options for a desktop run: the frame clock's options, the
// timeline, the displays and the options the run refuses.
#include "quon/tooling/desktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "quon/render/offscreen.h"
#include "quon/tooling/headless_run.h"

namespace quon::tooling {
namespace {

TEST(Timeline, FramesComeFromTheClockOptions) {
  struct Case {
    std::vector<std::string> args;
    uint64_t first, count, snapshot, last;
  };
  const Case cases[] = {
      {{}, 0, 1, 0, 0},
      {{"--frames", "10"}, 0, 10, 9, 9},
      {{"--duration", "0.5"}, 0, 30, 29, 29},
      {{"--duration", "0.51"}, 0, 31, 30, 30},  // a part of a frame is a whole frame
      {{"--fps", "30", "--duration", "1"}, 0, 30, 29, 29},
      {{"--start", "0.25", "--frames", "4"}, 15, 4, 18, 18},
      {{"--frames", "4", "--at", "1"}, 0, 4, 60, 60},  // the snapshot after the range
      {{"--frames", "40", "--at", "0.1"}, 0, 40, 6, 39},
  };
  for (const Case& c : cases) {
    const auto t = Timeline::of(Args::parse_from(c.args));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->first, c.first);
    EXPECT_EQ(t->count, c.count);
    EXPECT_EQ(t->snapshot, c.snapshot);
    EXPECT_EQ(t->last, c.last);
  }
  EXPECT_EQ(Timeline::of(Args::parse_from({"--frames", "0"})).error(),
            "--frames must be at least 1");
}

TEST(Timeline, FramesPastWhatARunCanCountAreRefused) {
  // 2^53 frames, past which doubles no longer count every frame; a product beyond 64 bits once
  // became an integer without a check.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--duration", "1e300", "--fps", "1e300"}, "--duration"},
      {{"--duration", "1e20"}, "--duration"},
      {{"--frames", "9007199254740992"}, "--frames"},
      {{"--start", "1e300"}, "--start"},
      {{"--at", "1e300", "--fps", "1e10"}, "--at"},
  };
  for (const auto& [args, option] : cases) {
    const auto t = Timeline::of(Args::parse_from(args));
    ASSERT_FALSE(t) << option;
    EXPECT_EQ(t.error(), option + " lies beyond the frames a run can count");
  }
  const auto longest = Timeline::of(Args::parse_from({"--frames", "9007199254740991"}));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->last, 9007199254740990u);
}

TEST(DesktopDisplays, ThePrimaryDisplayIsSizedBySizeElseTheBackdropElseFullHd) {
  const auto backdrop = std::filesystem::path(::testing::TempDir()) / "displays_backdrop.png";
  std::vector<uint8_t> px(300 * 200 * 4, 255);
  ASSERT_TRUE(render::write_png(backdrop, 300, 200, px));
  struct Case {
    std::vector<std::string> args;
    double width, height, scale;
  };
  const Case cases[] = {
      {{"--size", "640x480"}, 640, 480, 2},
      {{"--desktop", backdrop.string()}, 150, 100, 2},
      {{"--desktop", backdrop.string(), "--scale", "1"}, 300, 200, 1},
      {{"--desktop", backdrop.string(), "--size", "50x40"}, 50, 40, 2},
      {{}, 960, 540, 2},
  };
  for (const Case& c : cases) {
    const auto d = desktop(Args::parse_from(c.args));
    ASSERT_TRUE(d) << d.error();
    ASSERT_EQ(d->displays.size(), 1u);
    const auto& p = d->displays[0];
    EXPECT_EQ(p.id, 1u);
    EXPECT_TRUE(p.primary);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.scale, c.scale);
  }
  const auto missing = desktop(Args::parse_from({"--desktop", "/nonexistent/backdrop.png"}));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("/nonexistent/backdrop.png: ")) << missing.error();
}

TEST(DesktopOptions, TheRunsOptionsAndWhatItRefuses) {
  const auto o = desktop_options(
      Args::parse_from({"--desktop", "b.png", "--start", "0.5", "--frames", "10", "--every", "3",
                        "--out", "frames", "--snap", "s.png", "--first-pixels"}));
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->backdrop, "b.png");
  EXPECT_EQ(o->plan.first, 30u);
  EXPECT_EQ(o->plan.count, 10u);
  EXPECT_EQ(o->plan.every, 3u);
  EXPECT_EQ(o->plan.snapshot_frame, 39u);
  EXPECT_TRUE(o->plan.first_pixels);
  EXPECT_EQ(o->last_frame, 39u);
  EXPECT_EQ(o->out, "frames");
  EXPECT_EQ(o->snap, "s.png");

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--desktop", "b.png", "--list-scenes"},
       "--list-scenes lists one window's scenes; drop --desktop"},
      {{"--desktop", ""}, "--desktop needs a backdrop image"},
      {{"--desktop", "b.png", "--script", "s.json"},
       "--script is not available with --desktop yet"},
      {{"--desktop", "b.png", "--video", "v.mp4"}, "--video is not available with --desktop yet"},
      {{"--desktop", "b.png", "--tree", "t.json"}, "--tree is not available with --desktop yet"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(desktop_options(Args::parse_from(c.args)).error(), c.message);
}

TEST(HeadlessRun, TheFirstPublishedRecordStaysForTheProcess) {
  // The only test of this binary that publishes.
  EXPECT_EQ(headless_run::headless_run(), nullptr);
  HeadlessRun first;
  first.backdrop = "first.png";
  first.log = std::make_shared<window::desktop::WindowStateLog>();
  auto log = first.log;
  EXPECT_TRUE(headless_run::publish(std::move(first)));
  HeadlessRun second;
  second.backdrop = "second.png";
  EXPECT_FALSE(headless_run::publish(std::move(second)));
  const HeadlessRun* run = headless_run::headless_run();
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->backdrop, "first.png");
  EXPECT_EQ(run->log, log) << "the run appends to the log it published";
}

}  // namespace
}  // namespace quon::tooling
