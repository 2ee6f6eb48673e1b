// Overlay placement over monitor layouts: which monitor is chosen, the origin in physical
// pixels and the size in points.
#include "quon/window/overlay/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quon::window::overlay {
namespace {

using os::window::Monitor;
using os::window::PhysicalPosition;

Monitor mon(uint32_t id, int32_t x, int32_t y, uint32_t w, uint32_t h, double scale) {
  return Monitor{id, "display " + std::to_string(id), {x, y}, {w, h}, scale, 60000};
}

// The loop as placement sees it: a monitor list and a primary monitor.
class FakeLoop : public os::window::ActiveLoop {
 public:
  std::vector<Monitor> monitors;
  std::optional<Monitor> primary;

  std::expected<std::shared_ptr<os::window::Window>, os::Error> create_window(
      const os::window::WindowAttributes&) override {
    return std::unexpected(os::Error("no windows here"));
  }
  std::optional<Monitor> primary_monitor() const override { return primary; }
  std::vector<Monitor> available_monitors() const override { return monitors; }
  void set_control_flow(os::window::ControlFlow) override {}
  os::window::ControlFlow control_flow() const override { return {}; }
  void exit() override {}
  bool exiting() const override { return false; }
  os::window::Instant now() const override { return {}; }
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(OverlayMonitor, PicksTheCarriedMonitorOrDisplayElseThePrimaryElseTheFirst) {
  const Monitor a = mon(1, -1920, 0, 1920, 1080, 1), b = mon(2, 0, 0, 2880, 1800, 2),
                c = mon(3, 2880, -200, 2560, 1440, 1.5);
  Monitor c_rescaled = c;
  c_rescaled.scale_factor = 1;
  const auto held = [](Monitor m) { return Placement::on(std::make_shared<const Monitor>(m)); };
  struct Case {
    const char* what;
    std::vector<Monitor> list;
    std::optional<Monitor> primary;
    Placement placement;
    std::optional<uint32_t> chosen;
  };
  const Case cases[] = {
      {"primary", {a, b, c}, b, Placement::primary(), 2},
      {"pointer without a platform answer is the primary", {a, b, c}, b, Placement::pointer(), 2},
      {"a given monitor", {a, b, c}, b, held(c), 3},
      {"a given monitor whose mode changed is still that monitor",
       {a, b, c},
       b,
       held(c_rescaled),
       3},
      {"an unplugged monitor falls back to the primary", {a, b}, b, held(c), 2},
      {"an unplugged monitor without a primary falls back to the first",
       {a, b},
       std::nullopt,
       held(c),
       1},
      {"a primary missing from the list falls back to the first",
       {a, c},
       b,
       Placement::primary(),
       1},
      {"a display by identifier", {a, b, c}, b, Placement::display(0, 3), 3},
      {"an unknown display identifier falls back to the primary",
       {a, b, c},
       b,
       Placement::display(0, 42),
       2},
      {"a display with another selector is the primary", {a, b, c}, b, Placement::display(1, 3), 2},
      {"no monitors at all", {}, std::nullopt, Placement::primary(), std::nullopt},
      {"no monitors, a given one", {}, std::nullopt, held(c), std::nullopt},
  };
  for (const Case& k : cases) {
    const auto m = placement::monitor(k.list, k.primary, k.placement);
    EXPECT_EQ(m ? std::optional(m->id) : std::nullopt, k.chosen) << k.what;
  }
}

TEST(OverlayPosition, OriginFollowsFrameOrRectOnTheChosenMonitor) {
  struct Case {
    const char* what;
    Monitor monitor;
    OverlayFrame frame;
    std::optional<OverlayRect> rect;
    PhysicalPosition expected;
  };
  using K = OverlayRect::Kind;
  const Case cases[] = {
      {"centred: the half of 801 truncates",
       mon(1, 0, 0, 1001, 800, 1),
       {200, 100, 0, 0, HAlign::Centre},
       {},
       {400, 0}},
      {"centred on an offset monitor",
       mon(1, 1000, 50, 1001, 800, 1),
       {200, 100, 30, 0, HAlign::Centre},
       {},
       {1400, 80}},
      {"start with margins from the bottom at scale 1",
       mon(2, 1440, 0, 1600, 900, 1),
       {300, 120, 60, 20, HAlign::Start, true},
       {},
       {1460, 720}},
      {"end with margins from the bottom at scale 2",
       mon(1, 0, 0, 2880, 1800, 2),
       {300, 50, 40, 16, HAlign::End, true},
       {},
       {2248, 1620}},
      {"aligned end at scale 2 on a secondary monitor",
       mon(3, 2880, -200, 2880, 1800, 2),
       {200, 80},
       OverlayRect{K::Aligned, HAlign::End, false, 0, 10},
       {5340, -200}},
      {"aligned centre from the bottom at scale 2",
       mon(1, 0, 0, 2880, 1800, 2),
       {300, 80},
       OverlayRect{K::Aligned, HAlign::Centre, true, 24, 0},
       {1140, 1592}},
      {"aligned end with an unset width counts 1 point",
       mon(1, 0, 0, 1000, 700, 1),
       {kNaN, 0},
       OverlayRect{K::Aligned, HAlign::End, true, 0, 0},
       {999, 699}},
      {"at, fractional scale rounds to nearest",
       mon(3, 3000, 0, 2560, 1440, 1.5),
       {},
       OverlayRect{K::At, HAlign::Start, false, 10.3f, 20.5f, 100, 100},
       {3015, 31}},
      {"at, a half pixel left of the origin rounds away from zero",
       mon(1, -1920, 0, 1920, 1080, 1),
       {},
       OverlayRect{K::At, HAlign::Start, false, -0.5f, 0.5f, 10, 10},
       {-1921, 1}},
      {"fill is the monitor's origin",
       mon(2, 2880, 360, 1920, 1080, 1),
       {50, 50, 10, 10, HAlign::Centre},
       OverlayRect{K::Fill},
       {2880, 360}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(placement::position(k.monitor, k.frame, k.rect), k.expected) << k.what;
  }
}

TEST(OverlayPosition, MovesToThePrimaryWhenItsMonitorIsRemovedWhileShown) {
  FakeLoop loop;
  const Monitor primary = mon(1, 0, 0, 2880, 1800, 2), side = mon(2, 2880, 0, 1920, 1080, 1);
  loop.monitors = {primary, side};
  loop.primary = primary;
  const Placement on_side = Placement::on(std::make_shared<const Monitor>(side));
  const OverlayFrame frame{400, 60, 20, 0, HAlign::Centre, true};
  EXPECT_EQ(placement::position(loop, frame, on_side, {}), (PhysicalPosition{2880 + 760, 1000}));

  loop.monitors = {primary};
  EXPECT_EQ(placement::position(loop, frame, on_side, {}), (PhysicalPosition{1040, 1640}));

  loop.monitors.clear();
  loop.primary.reset();
  EXPECT_EQ(placement::position(loop, frame, on_side, {}), std::nullopt);
  EXPECT_EQ(placement::size(loop, {400, 60}, on_side, {}), std::nullopt);
}

TEST(OverlaySize, ComesFromTheRectOrTheRequestAndIsAtLeastOnePoint) {
  using K = OverlayRect::Kind;
  struct Case {
    const char* what;
    Monitor monitor;
    SizePoints requested;
    std::optional<OverlayRect> rect;
    SizePoints expected;
  };
  const Case cases[] = {
      {"no rect keeps the requested size", mon(1, 0, 0, 2880, 1800, 2), {320, 72}, {}, {320, 72}},
      {"aligned keeps the requested size, raised to 1",
       mon(1, 0, 0, 2880, 1800, 2),
       {0, 50},
       OverlayRect{K::Aligned},
       {1, 50}},
      {"at takes its own size",
       mon(1, 0, 0, 2880, 1800, 2),
       {320, 72},
       OverlayRect{K::At, HAlign::Start, false, 5, 5, 200, 40},
       {200, 40}},
      {"at with a width that is not a number is 1 point",
       mon(1, 0, 0, 2880, 1800, 2),
       {320, 72},
       OverlayRect{K::At, HAlign::Start, false, 0, 0, kNaN, 40},
       {1, 40}},
      {"at with negative sizes is 1 point",
       mon(1, 0, 0, 2880, 1800, 2),
       {320, 72},
       OverlayRect{K::At, HAlign::Start, false, 0, 0, -3, -0.5f},
       {1, 1}},
      {"fill is the monitor in points at scale 2",
       mon(1, 0, 0, 2880, 1800, 2),
       {320, 72},
       OverlayRect{K::Fill},
       {1440, 900}},
      {"fill at a fractional scale",
       mon(1, 0, 0, 2560, 1440, 1.5),
       {1, 1},
       OverlayRect{K::Fill},
       {static_cast<float>(2560 / 1.5), 960}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(placement::size(k.monitor, k.requested, k.rect), k.expected) << k.what;
  }
}

TEST(OverlayRectWithoutPanel, IsTheOriginAndSizeInPointsOfTheChosenMonitor) {
  using K = OverlayRect::Kind;
  const Monitor primary = mon(1, 0, 0, 2880, 1800, 2), side = mon(2, 2880, -200, 2560, 1440, 1.5);
  OverlayFrame hud{
      .width = 320, .height = 72, .y_margin = 30, .h_align = HAlign::Centre, .from_bottom = true};
  struct Case {
    const char* what;
    std::vector<Monitor> list;
    Placement placement;
    std::optional<OverlayRect> rect;
    std::optional<PointRect> expected;
  };
  const Case cases[] = {
      {"centred 30 pt above the bottom of the primary",
       {primary, side},
       Placement::primary(),
       std::nullopt,
       PointRect{560, 798, 320, 72}},
      {"at a point of a display above the primary's top edge",
       {primary, side},
       Placement::display(0, 2),
       OverlayRect{K::At, HAlign::Start, false, 10, 20, 200, 40},
       PointRect{1930, -170 / 1.5f, 200, 40}},
      {"filling a display at a fractional scale",
       {primary, side},
       Placement::display(0, 2),
       OverlayRect{K::Fill},
       PointRect{1920, -200 / 1.5f, 2560 / 1.5f, 960}},
      {"a monitor that was removed gives way to the primary",
       {primary},
       Placement::on(std::make_shared<const Monitor>(side)),
       OverlayRect{K::Fill},
       PointRect{0, 0, 1440, 900}},
      {"no monitor, no rectangle", {}, Placement::primary(), std::nullopt, std::nullopt},
  };
  for (const Case& k : cases) {
    FakeLoop loop;
    loop.monitors = k.list;
    if (!k.list.empty()) loop.primary = k.list.front();
    const auto got = macos::overlay_rect(loop, hud, k.placement, k.rect);
    ASSERT_EQ(got.has_value(), k.expected.has_value()) << k.what;
    if (!got) continue;
    EXPECT_FLOAT_EQ(got->x, k.expected->x) << k.what;
    EXPECT_FLOAT_EQ(got->y, k.expected->y) << k.what;
    EXPECT_FLOAT_EQ(got->width, k.expected->width) << k.what;
    EXPECT_FLOAT_EQ(got->height, k.expected->height) << k.what;
  }
}

}  // namespace
}  // namespace quon::window::overlay
