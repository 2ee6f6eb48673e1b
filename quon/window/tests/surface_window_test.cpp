// A view shows a native surface in a window on the simulated desktop: the frame a producer
// pushed is in the presented pixels, and the surface hears of the frame's submission and
// completion.
#include <gtest/gtest.h>

#include <atomic>

#include "base/testing/eventually.h"
#include "os/cv/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/media/native_surface.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/window/event_loop.h"
#include "quon/window/host.h"

namespace quon::window {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;

struct Screen {
  std::shared_ptr<media::NativeSurfaceState> surface;
};

El screen_view(const Screen& s, runtime::Cx&) {
  return el::row()
      .key("root")
      .size(64, 32)
      .bg({1, 1, 1, 1})
      .child(El().key("video").size(32, 16).native_surface(s.surface));
}

TEST(SurfaceWindow, APushedFrameIsPresentedAndItsTimingsReported) {
  os::sim::reset();
  os::cv::sim::set_stepped(true);
  sim::set_displays({sim::Display{.size = {1600, 1200}, .scale = 1}});
  const auto t0 = sim::now();
  for (auto t = 16'666'667ns; t < 200ms; t += 16'666'667ns)
    sim::run_at(t0 + t, [] { os::cv::sim::step(1); });

  // 32 by 16 opaque BGRA texels, a ramp of red across and of green down.
  std::vector<uint8_t> bgra;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x)
      bgra.insert(bgra.end(), {40, uint8_t(10 + 12 * y), uint8_t(8 * x), 255});
  auto surface = std::make_shared<media::NativeSurfaceState>();
  ASSERT_TRUE(surface->push_bytes({bgra, {}, 32, 16, false, false, false}, 5));
  std::atomic<uint64_t> completed_serial{0};
  surface->set_on_timing([&](const media::FrameTiming& t) {
    if (t.completed_at) completed_serial = t.frame_serial;
  });

  auto loop = os::window::EventLoop::create({});
  ASSERT_TRUE(loop);
  runtime::Runtime<Screen> core(runtime::testing::shared_text(), Screen{surface}, screen_view,
                                false, 64, 32, 1);
  std::vector<uint8_t> shown;
  WindowSettings settings;
  settings.key = "main";
  settings.requested_inner_size = {64, 32};
  settings.frame_tap = [&](const FrameEvent& e) {
    if (e.kind == FrameEvent::Kind::Presented && shown.empty()) shown = sim::window(1)->frame;
  };
  window::Setup setup = [&](os::window::ActiveLoop&, const std::vector<os::window::Monitor>&) {
    AnyWindowSpec any;
    any.key = settings.key;
    any.make = [&](const LoopContext& cx, bool, size_t) -> std::unique_ptr<AnyHost> {
      return std::make_unique<WindowHost>(settings, std::make_unique<CoreRuntime>(core), cx, 0,
                                          std::make_shared<SharedState>(),
                                          WindowHandle(settings.key));
    };
    return std::vector{any};
  };
  Windows windows(setup, std::nullopt, loop->proxy());
  loop->run(windows);

  ASSERT_EQ(shown.size(), 64u * 32 * 4);
  auto at = [&](uint32_t x, uint32_t y) { return &shown[(size_t{y} * 64 + x) * 4]; };
  // sRGB texels into the window's pixels: the same bytes within one step of rounding.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      const uint8_t* p = at(x, y);
      ASSERT_NEAR(p[0], 8 * x, 1) << x << "," << y;
      ASSERT_NEAR(p[1], 10 + 12 * y, 1) << x << "," << y;
      ASSERT_NEAR(p[2], 40, 1) << x << "," << y;
    }
  EXPECT_EQ(at(40, 8)[0], 255) << "the white root beside the surface";
  EXPECT_EQ(at(8, 24)[1], 255) << "and below it";
  ASSERT_TRUE(base::testing::eventually([&] { return completed_serial.load() == 5; }));
  EXPECT_GE(surface->timing_counts().first, 1u) << "the report at submission";
  EXPECT_EQ(surface->error(), std::nullopt);
  os::sim::reset();
}

}  // namespace
}  // namespace quon::window
