// What the tooling makes of the options for a desktop run: the frame clock's options, the
// timeline, the displays and the options the run refuses.
#include "quon/tooling/desktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quon/render/offscreen.h"
#include "quon/tooling/headless_run.h"

namespace quon::tooling {
namespace {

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
  // The script's displays replace the sized one; its errors are the run's.
  const nlohmann::json two = nlohmann::json::parse(
      R"({"displays": [{"frame": [0, 0, 100, 80]}, {"frame": [100, 0, 60, 40], "primary": true}],
          "pointer": [5, 6]})");
  const auto scripted = desktop(Args::parse_from({"--desktop", backdrop.string()}), &two);
  ASSERT_TRUE(scripted) << scripted.error();
  EXPECT_EQ(scripted->displays.size(), 2u);
  EXPECT_EQ(scripted->primary().x, 100);
  EXPECT_EQ(scripted->pointer, (std::pair{5.0, 6.0}));
  const nlohmann::json empty = nlohmann::json::parse(R"({"displays": []})");
  EXPECT_EQ(desktop(Args::parse_from({}), &empty).error(), "script: \"displays\" is empty");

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
  EXPECT_TRUE(o->plan.files);
  EXPECT_TRUE(o->plan.snap);
  EXPECT_FALSE(o->plan.video);
  EXPECT_TRUE(o->sink);

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--desktop", "b.png", "--list-scenes"},
       "--list-scenes lists one window's scenes; drop --desktop"},
      {{"--desktop", ""}, "--desktop needs a backdrop image"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(desktop_options(Args::parse_from(c.args)).error(), c.message);

  // The trace, the tree and the keystroke overlay are the desktop run's too.
  const auto traced = desktop_options(
      Args::parse_from({"--desktop", "b.png", "--trace", "t.jsonl", "--tree", "t.json", "--keys",
                        "top", "--keys-theme", "dark", "--theme", "light"}));
  ASSERT_TRUE(traced) << traced.error();
  EXPECT_EQ(traced->trace, "t.jsonl");
  EXPECT_EQ(traced->tree, "t.json");
  ASSERT_TRUE(traced->keycaps);
  EXPECT_EQ(traced->keycaps->corner, runtime::input::keycaps::Corner::Top);
  EXPECT_EQ(traced->keycaps->theme, runtime::input::keycaps::Theme::Dark);
  EXPECT_FALSE(traced->keycaps->presses);
  EXPECT_FALSE(traced->keycaps->dark);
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
