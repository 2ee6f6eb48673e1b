// The placement frame over screens laid out around the primary: which screen each placement
// chooses, the frame each anchor gives on it, and the conversion to top-left coordinates.
#include "quon/platform/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "os/appkit/sim.h"
#include "os/dispatch/sim.h"
#include "os/sim/sim.h"

namespace quon::platform::macos {
namespace placement_test {
namespace {

using os::appkit::NSScreen;
using os::appkit::Point;
using os::appkit::Rect;
using Kind = PlacementMonitor::Kind;

// AppKit frames: the primary (number 1, 1440 x 900) at the origin; number 2 above it
// (1920 x 1080, its bottom on the primary's top); number 3 to its left (1280 x 800).
const std::vector<NSScreen> kScreens{
    {{0, 0, 1440, 900}, 2, 1}, {{-200, 900, 1920, 1080}, 1, 2}, {{-1280, 50, 1280, 800}, 2, 3}};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PlacementFrame, ChoosesTheScreenAndAnchorsTheFrame) {
  const PlacementLayout layout{
      .width = 200, .height = 50, .margin_y = 30, .margin_x = 10, .horizontal = 1, .vertical = 1};
  auto anchored = [](uint8_t h, uint8_t v, float mx, float my) {
    return PlacementAnchor{.kind = PlacementAnchor::Kind::Anchored,
                           .horizontal = h,
                           .vertical = v,
                           .margin_x = mx,
                           .margin_y = my};
  };
  struct Case {
    const char* name;
    Placement placement;
    Point mouse;
    std::optional<uint32_t> current;
    PlacementLayout layout;
    Rect want;  // AppKit
  } cases[] = {
      // Default layout on the primary: centred, 30 from the bottom.
      {"primary, default layout", {{Kind::Primary}, {}}, {5, 5}, {}, layout, {620, 30, 200, 50}},
      {"display 2 by number",
       {{Kind::Display, 2, 0}, {}},
       {5, 5},
       {},
       layout,
       {-200 + 860, 930, 200, 50}},
      {"display of another kind lands on the primary",
       {{Kind::Display, 2, 1}, {}},
       {5, 5},
       {},
       layout,
       {620, 30, 200, 50}},
      {"display nobody has", {{Kind::Display, 9, 0}, {}}, {5, 5}, {}, layout, {620, 30, 200, 50}},
      {"monitor 3", {{Kind::Monitor, 3}, {}}, {5, 5}, {}, layout, {-1280 + 540, 80, 200, 50}},
      {"pointer over screen 3",
       {{Kind::Pointer}, {}},
       {-100, 400},
       {},
       layout,
       {-1280 + 540, 80, 200, 50}},
      // The lower edge of a screen belongs to the screen below it, the upper edge to itself.
      {"pointer on the primary's top edge",
       {{Kind::Pointer}, {}},
       {100, 900},
       {},
       layout,
       {620, 30, 200, 50}},
      {"pointer on no screen, current 2",
       {{Kind::Pointer}, {}},
       {5000, 5000},
       2u,
       layout,
       {-200 + 860, 930, 200, 50}},
      {"pointer on no screen, none current",
       {{Kind::Pointer}, {}},
       {5000, 5000},
       {},
       layout,
       {620, 30, 200, 50}},
      {"anchored start, top",
       {{Kind::Primary}, anchored(0, 0, 12, 8)},
       {},
       {},
       layout,
       {12, 900 - 8 - 50, 200, 50}},
      {"anchored end, bottom",
       {{Kind::Primary}, anchored(2, 1, 12, 8)},
       {},
       {},
       layout,
       {1440 - 200 - 12, 8, 200, 50}},
      {"anchored centre ignores the horizontal margin",
       {{Kind::Primary}, anchored(1, 0, 99, 0)},
       {},
       {},
       layout,
       {620, 850, 200, 50}},
      {"anchored, zero, negative and NaN sides are 1",
       {{Kind::Primary}, anchored(0, 0, 0, 0)},
       {},
       {},
       {.width = -5, .height = kNaN},
       {0, 899, 1, 1}},
      {"exact on screen 2",
       {{Kind::Display, 2, 0},
        PlacementAnchor{
            .kind = PlacementAnchor::Kind::Exact, .x = 40, .y = 60, .width = 300, .height = 0}},
       {},
       {},
       layout,
       {-160, 900 + 1080 - 61, 300, 1}},
      {"fill screen 3",
       {{Kind::Monitor, 3}, PlacementAnchor{.kind = PlacementAnchor::Kind::Fill}},
       {},
       {},
       layout,
       {-1280, 50, 1280, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = placement_frame(kScreens, c.mouse, c.layout, c.placement, c.current);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
  EXPECT_EQ(placement_frame({}, {}, layout, {}, {}), std::nullopt) << "no screens";
}

TEST(PlacementFrame, ScreensAboveAndLeftOfThePrimaryHaveNegativeTopLeftCoordinates) {
  const double h = kScreens[0].frame.height;
  EXPECT_EQ(flip_global(kScreens[1].frame, h), (Rect{-200, -1080, 1920, 1080}));
  EXPECT_EQ(flip_global(kScreens[2].frame, h), (Rect{-1280, 50, 1280, 800}));
  for (const NSScreen& s : kScreens)
    EXPECT_EQ(flip_global(flip_global(s.frame, h), h), s.frame);
}

TEST(PlacementFrame, TheSystemsScreensAndPointerAreReadOnTheMainThreadOnly) {
  os::sim::reset();
  os::appkit::sim::set_screens(kScreens);
  os::appkit::sim::set_mouse_location({-100, 400});
  const Placement pointer{{Kind::Pointer}, {}};
  EXPECT_EQ(overlay_rect({.width = 200, .height = 50, .horizontal = 1}, pointer),
            (Rect{-1280 + 540, 800, 200, 50}));
  EXPECT_EQ(window_placement(300, 100, pointer), (Rect{-1280 + 490, 750, 300, 100}));
  os::dispatch::sim::set_main_thread_override(false);
  EXPECT_EQ(overlay_rect({.width = 200, .height = 50}, pointer), std::nullopt);
  os::dispatch::sim::set_main_thread_override(std::nullopt);
  os::sim::reset();
}

}  // namespace
}  // namespace placement_test
}  // namespace quon::platform::macos
