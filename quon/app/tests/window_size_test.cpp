// A handler that asks for a new window size with motion: a headless run steps the viewport
// through the animation (the red that fills the window shrinks across the captured frames), and
// a live window on the simulated desktop resizes over several frames; a size asked for at once
// is not acted on by a headless run.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "os/cv/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/gpu/testing/png.h"

namespace quon::app {
namespace window_size_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sim = os::window::sim;

struct Box {
  bool animate = true;
};

// The window's content is red to its edges; the button in its top-left corner asks for
// 160 x 100 points.
El box_view(const Box&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full().child(
      el::col()
          .key("fill")
          .w_full()
          .h_full()
          .bg(Color{1, 0, 0, 1})
          .child(el::row()
                     .key("shrink")
                     .size(40, 20)
                     .bg(Color{0, 1, 0, 1})
                     .on_press([](Box& b, Tx& tx) {
                       if (b.animate)
                         tx.animate_window_size(160, 100);
                       else
                         tx.set_window_size(160, 100);
                     })));
}

App<Box> box_app(bool animate) {
  AppSpec<Box> spec;
  spec.title = "Box";
  spec.init = animate ? +[] { return Box{true}; } : +[] { return Box{false}; };
  spec.view = box_view;
  spec.size = {300, 200};
  spec.min_size = Size2{100, 100};
  App<Box> app(spec);
  app.args = std::vector<std::string>{};
  return app;
}

// How far the red reaches along the frame's middle row and middle column, in pixels.
std::pair<uint32_t, uint32_t> red_extent(const gpu::testing::Image& image) {
  const auto red = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
    return p[0] > 200 && p[1] < 50 && p[2] < 50;
  };
  uint32_t w = 0, h = 0;
  while (w < image.width && red(w, 60))
    ++w;
  while (h < image.height && red(100, h))
    ++h;
  return {w, h};
}

class WindowSize : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    dir_ = fs::path(::testing::TempDir()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { os::sim::reset(); }

  // The red's extent in each frame of a headless run at 20 fps and scale 1 that taps the
  // button at 0.1 s.
  std::vector<std::pair<uint32_t, uint32_t>> headless_extents(bool animate) {
    const fs::path script = dir_ / "tap.json";
    std::ofstream(script) << R"([{"t": 0.1, "key": "shrink", "hold": 0}])";
    App<Box> app = box_app(animate);
    app.args = std::vector<std::string>{
        "--script", script.string(), "--scale", "1",     "--fps",
        "20",       "--frames",      "16",      "--out", (dir_ / "frames").string()};
    EXPECT_TRUE(std::move(app).run());
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (int i = 0; i < 16; ++i) {
      const auto image =
          gpu::testing::read_png((dir_ / "frames" / fmt::format("frame_{:04}.png", i)).string());
      if (!image) {
        ADD_FAILURE() << "frame " << i << " was not written";
        return out;
      }
      EXPECT_EQ(image->width, 300u) << "the target keeps the run's size";
      out.push_back(red_extent(*image));
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(WindowSize, AHeadlessRunStepsTheViewportThroughAnAnimatedSizeRequest) {
  const auto extents = headless_extents(true);
  ASSERT_EQ(extents.size(), 16u);
  EXPECT_EQ(extents[1], (std::pair<uint32_t, uint32_t>{300, 200})) << "before the tap";
  EXPECT_EQ(extents.back(), (std::pair<uint32_t, uint32_t>{160, 100})) << "settled";
  std::set<uint32_t> between;
  for (size_t i = 1; i < extents.size(); ++i) {
    EXPECT_LE(extents[i].first, extents[i - 1].first) << "frame " << i << " never grows back";
    if (extents[i].first > 160 && extents[i].first < 300) between.insert(extents[i].first);
  }
  EXPECT_GE(between.size(), 3u) << "the frames step through the resize";
}

TEST_F(WindowSize, AHeadlessRunLeavesASizeAskedForAtOnceAlone) {
  for (const auto& e : headless_extents(false))
    EXPECT_EQ(e, (std::pair<uint32_t, uint32_t>{300, 200}));
}

// Live: a click on the button resizes the window over several display frames, from 300 x 200
// to 160 x 100 points at scale 2.
TEST_F(WindowSize, ALiveWindowMovesThroughTheSizeAHandlerAsksForWithMotion) {
  os::cv::sim::set_stepped(true);
  sim::set_displays({sim::Display{.size = {1600, 1200}, .scale = 2}});
  const auto t0 = sim::now();
  for (auto t = 16'666'667ns; t < 700ms; t += 16'666'667ns)
    sim::run_at(t0 + t, [] { os::cv::sim::step(1); });
  sim::run_at(t0 + 100ms, [] {
    const auto w = sim::window(1);
    ASSERT_TRUE(w);
    sim::click({w->position.x + 40, w->position.y + 20});
  });
  std::vector<os::window::PhysicalSize> sizes;
  for (auto t = 90ms; t < 650ms; t += 10ms)
    sim::run_at(t0 + t, [&] { sizes.push_back(sim::window(1)->size); });
  sim::run_at(t0 + 680ms, [] { sim::request_close(1); });
  ASSERT_TRUE(box_app(true).run());

  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.front(), (os::window::PhysicalSize{600, 400})) << "before the click";
  EXPECT_EQ(sizes.back(), (os::window::PhysicalSize{320, 200})) << "settled";
  std::set<uint32_t> between;
  for (const auto& s : sizes)
    if (s.width > 320 && s.width < 600) between.insert(s.width);
  EXPECT_GE(between.size(), 3u) << "the window passes through sizes on the way";
}

}  // namespace window_size_test
}  // namespace quon::app
