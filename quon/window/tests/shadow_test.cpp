// A transparent window's outline: rounded corners of its content layer, and the shadow keeper's
// one recomputation per burst of redraws, only after a frame presented after the burst is
// displayed, with the displayed number raised by a presented handler on another thread as the
// layer's is.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/clock.h"
#include "os/appkit/ns_window.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/render/present_time.h"
#include "quon/window/testing/sim_window.h"
#include "quon/window/win.h"

namespace quon::window {
namespace shadow_test {
namespace {

class ShadowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    os::window::sim::set_displays({os::window::sim::Display{.size = {800, 600}, .scale = 2}});
    auto loop = os::window::EventLoop::create({});
    ASSERT_TRUE(loop);
    window = window::testing::make_window(*loop);
    log = std::make_shared<render::present_time::Log>([] { return 1.0; }, base::system_clock());
  }
  void TearDown() override { os::sim::reset(); }

  // A frame presented: its drawable numbered as the hooked layer numbers it.
  uint64_t present(window_shape::Shadow& s) {
    const uint64_t n = log->acquired_count.fetch_add(1) + 1;
    s.presented();
    return n;
  }
  // The layer's presented handler for drawable `n`, on a thread of its own.
  void displayed(uint64_t n) {
    std::thread([this, n] { log->presented(n, 2.0); }).join();
  }
  uint32_t invalidations() const { return window->ns_window()->shadow_invalidations; }

  std::shared_ptr<os::window::Window> window;
  std::shared_ptr<render::present_time::Log> log;
  std::atomic<int> wakes{0};
};

TEST_F(ShadowTest, ABurstOfRedrawsRecomputesTheShadowOnceAfterTheLastFrameIsDisplayed) {
  auto shadow = window_shape::Shadow::create(window, log, false, [this] { ++wakes; });
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->state(), window_shape::Shadow::State::Idle);
  shadow->redraw();
  const uint64_t first = present(*shadow);
  shadow->redraw();
  const uint64_t second = present(*shadow);
  EXPECT_EQ(shadow->target(), second) << "the later present is the one awaited";
  EXPECT_TRUE(log->wake_on_present.load());
  shadow->turn();
  displayed(first);
  shadow->turn();
  EXPECT_EQ(invalidations(), 0u) << "the first frame of the burst is not enough";
  displayed(second);
  shadow->turn();
  EXPECT_EQ(invalidations(), 1u);
  EXPECT_EQ(shadow->state(), window_shape::Shadow::State::Idle);
  EXPECT_FALSE(log->wake_on_present.load()) << "nothing is awaited any more";
  present(*shadow);
  shadow->turn();
  EXPECT_EQ(invalidations(), 1u) << "frames without new pixels leave the shadow alone";
}

TEST_F(ShadowTest, AFrameAlreadyDisplayedAtItsPresentWakesTheNextTurn) {
  auto shadow = window_shape::Shadow::create(window, log, true, [this] { ++wakes; });
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->state(), window_shape::Shadow::State::Pending) << "stale from the start";
  // The handler of the drawable about to be presented ran first.
  log->max_presented.store(1);
  present(*shadow);
  EXPECT_EQ(wakes.load(), 1);
  shadow->turn();
  EXPECT_EQ(invalidations(), 1u);
}

TEST_F(ShadowTest, OnlyATransparentWindowWithAShadowResamples) {
  struct Case {
    bool transparent, has_shadow, resamples;
  };
  const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    window->ns_window()->has_shadow = c.has_shadow;
    EXPECT_EQ(window_shape::resamples(*window, c.transparent), c.resamples)
        << c.transparent << c.has_shadow;
  }
}

TEST_F(ShadowTest, CornersRoundOnlyATransparentWindowWithoutDecorations) {
  struct Case {
    const char* name;
    std::optional<float> radius;
    bool circular, transparent, undecorated;
    double want_radius;
    const char* want_curve;
    bool masks;
  };
  const Case cases[] = {
      {"continuous", 12, false, true, true, 12, os::appkit::kCornerCurveContinuous, true},
      {"circular", 8, true, true, true, 8, os::appkit::kCornerCurveCircular, true},
      {"with decorations", 12, false, true, false, 0, os::appkit::kCornerCurveCircular, false},
      {"opaque", 12, false, false, true, 0, os::appkit::kCornerCurveCircular, false},
      {"no radius", std::nullopt, false, true, true, 0, os::appkit::kCornerCurveCircular, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& layer = window->ns_window()->content_view->layer;
    layer = std::make_shared<os::appkit::ViewLayer>();
    window_shape::apply_corners(*window, c.radius, c.circular, c.transparent, c.undecorated);
    EXPECT_EQ(layer->corner_radius, c.want_radius);
    EXPECT_EQ(layer->corner_curve, c.want_curve);
    EXPECT_EQ(layer->masks_to_bounds, c.masks);
  }
  window->ns_window()->content_view->layer.reset();
  window_shape::apply_corners(*window, 12, false, true, true);  // no layer: nothing to round
}

}  // namespace
}  // namespace shadow_test
}  // namespace quon::window
