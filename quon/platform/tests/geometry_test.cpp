// Window geometry over the simulated desktop: the window layer's own position and size are the
// reference for what the AppKit frame says and for where a set frame lands.
#include "quon/platform/geometry.h"

#include <gtest/gtest.h>

#include "os/appkit/sim.h"
#include "os/dispatch/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/platform/tests/one_window.h"

namespace quon::platform::macos {
namespace geometry_test {
namespace {

using os::window::PhysicalPosition;
using os::window::PhysicalSize;

// The primary (2880 x 1800 pixels at scale 2: 1440 x 900 points) and a second display above
// and to the left of it (1920 x 1080 at scale 1).
void two_displays() {
  os::window::sim::set_displays(
      {{.id = 1, .position = {0, 0}, .size = {2880, 1800}, .scale = 2},
       {.id = 2, .position = {-400, -1080}, .size = {1920, 1080}, .scale = 1}});
}

class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    two_displays();
  }
  void TearDown() override {
    os::dispatch::sim::set_main_thread_override(std::nullopt);
    os::sim::reset();
  }
};

TEST_F(GeometryTest, TheFrameIsTheWindowsOwnInTopLeftPointsAndTheVisibleFrameItsScreens) {
  test_window::with_window([](os::window::Window& w) {
    // Content 300 x 200 below a 28-point title bar, its top left at (100, 50) points.
    w.set_outer_position({200, 100});
    auto screens = os::appkit::screens();
    ASSERT_EQ(screens.size(), 2u);
    screens[0].visible = os::appkit::Rect{0, 70, 1440, 805};  // Dock 70, menu bar 25
    os::appkit::sim::set_screens(screens);
    const auto g = window_geometry(w);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->frame, (GlobalRect{100, 50, 300, 228}));
    EXPECT_EQ(g->visible_frame, (GlobalRect{0, 25, 1440, 805}));
    EXPECT_EQ(g->scale, 2);

    // On the second display, above the primary: negative y, its scale, its whole frame; the
    // window keeps its 600 x 400 pixels, points at scale 1.
    w.set_outer_position({-300, -1000});
    const auto above = window_geometry(w);
    ASSERT_TRUE(above);
    EXPECT_EQ(above->frame, (GlobalRect{-300, -1000, 600, 428}));
    EXPECT_EQ(above->visible_frame, (GlobalRect{-400, -1080, 1920, 1080}));
    EXPECT_EQ(above->scale, 1);

    os::dispatch::sim::set_main_thread_override(false);
    EXPECT_EQ(window_geometry(w), std::nullopt);
    os::dispatch::sim::set_main_thread_override(std::nullopt);
    os::appkit::sim::set_screens({});
    EXPECT_EQ(window_geometry(w), std::nullopt);
  });
}

TEST_F(GeometryTest, ASetFrameMovesAndResizesTheWindowAndAnUnchangedOneMakesNoCall) {
  test_window::with_window([](os::window::Window& w) {
    auto ns = w.ns_window();
    const uint32_t before = ns->frame_sets;
    set_window_frame(w, {40, 60, 500, 328});
    EXPECT_EQ(ns->frame_sets, before + 1);
    EXPECT_FALSE(ns->last_frame_display);
    // The window layer sees the move and the new content size (frame minus title bar).
    EXPECT_EQ(w.outer_position(), (PhysicalPosition{80, 120}));
    EXPECT_EQ(w.inner_size(), (PhysicalSize{1000, 600}));
    EXPECT_EQ(window_geometry(w)->frame, (GlobalRect{40, 60, 500, 328}));

    set_window_frame(w, {40, 60, 500, 328});
    EXPECT_EQ(ns->frame_sets, before + 1) << "unchanged frame";

    os::dispatch::sim::set_main_thread_override(false);
    set_window_frame(w, {0, 0, 10, 10});
    os::dispatch::sim::set_main_thread_override(std::nullopt);
    os::appkit::sim::set_screens({});
    set_window_frame(w, {0, 0, 10, 10});
    EXPECT_EQ(ns->frame_sets, before + 1) << "off the main thread, without screens";
  });
}

TEST_F(GeometryTest, OuterSizeLiveResizeAndConfiguration) {
  test_window::with_window([](os::window::Window& w) {
    auto ns = w.ns_window();
    EXPECT_EQ(outer_size(w, 300, 200), (std::pair{300.0f, 228.0f}));
    ns->style_mask |= os::appkit::kStyleFullSizeContentView;
    EXPECT_EQ(outer_size(w, 300, 200), (std::pair{300.0f, 200.0f}));

    EXPECT_FALSE(in_live_resize(w));
    ns->in_live_resize = true;
    EXPECT_TRUE(in_live_resize(w));

    configure_window(w, {.level = 25, .shadow = false, .capture_exclusion = true});
    EXPECT_EQ(ns->level, 25);
    EXPECT_FALSE(ns->has_shadow);
    EXPECT_EQ(ns->sharing_type, 0);
    EXPECT_EQ(ns->collection_behavior, 0u) << "not given";
    configure_window(w, {.collection_behavior = 17, .capture_exclusion = false});
    EXPECT_EQ(w.ns_window()->level, 25) << "the level outlives the window layer's view";
    EXPECT_FALSE(ns->has_shadow);
    EXPECT_EQ(ns->collection_behavior, 17u);
    EXPECT_EQ(ns->sharing_type, 1);

    // A window without its content view has no AppKit window here.
    auto view = std::exchange(ns->content_view, nullptr);
    EXPECT_EQ(window_geometry(w), std::nullopt);
    EXPECT_EQ(outer_size(w, 1, 1), std::nullopt);
    EXPECT_FALSE(in_live_resize(w));
    configure_window(w, {.level = 3});
    EXPECT_EQ(ns->level, 25);
    ns->content_view = std::move(view);
  });
}

TEST_F(GeometryTest, APlacedWindowIsCentredAtTheTopOfItsScreenOnce) {
  test_window::with_window([](os::window::Window& w) {
    auto ns = w.ns_window();
    ns->style_mask |= os::appkit::kStyleFullSizeContentView;
    const Placement second{{PlacementMonitor::Kind::Display, 2, 0}, {}};
    const uint32_t before = ns->frame_sets;
    place_window(w, second, 300, 200);
    EXPECT_EQ(ns->frame_sets, before + 1);
    EXPECT_TRUE(ns->last_frame_display);
    // Second display: 1920 points wide from x -400, top at -1080.
    EXPECT_EQ(window_geometry(w)->frame, (GlobalRect{-400 + 810, -1080, 300, 200}));
    EXPECT_EQ(w.outer_position(), (PhysicalPosition{410, -1080}));
    place_window(w, second, 300, 200);
    EXPECT_EQ(ns->frame_sets, before + 1) << "unchanged frame";
  });
}

TEST(PinContents, TheGravityFollowsFlippedContentsAndTheColourSpaceIsSRGB) {
  for (const bool flipped : {false, true}) {
    SCOPED_TRACE(flipped);
    auto layer = os::quartzcore::MetalLayer::create();
    layer->contents_are_flipped = flipped;
    EXPECT_TRUE(pin_contents_top_left(layer));
    EXPECT_EQ(layer->contents_gravity, flipped ? "bottomLeft" : "topLeft");
    EXPECT_TRUE(layer->has_colorspace);
    EXPECT_EQ(layer->colorspace_name, "sRGB");
  }
  EXPECT_FALSE(pin_contents_top_left(nullptr));
}

}  // namespace
}  // namespace geometry_test
}  // namespace quon::platform::macos
