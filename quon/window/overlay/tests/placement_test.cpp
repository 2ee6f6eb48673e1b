// An overlay window's monitor and origin over mixed-scale monitor layouts, worked out by hand:
// every point of the placement is converted with the chosen monitor's scale.
#include "quon/window/overlay/placement.h"

#include <gtest/gtest.h>

#include <limits>

namespace quon::window::overlay {
namespace {

using os::window::Monitor;
using os::window::PhysicalPosition;

// A monitor from its bounds in points; the window layer's position is in its own pixels.
Monitor mon(uint32_t id, double x, double y, uint32_t w, uint32_t h, double scale) {
  return Monitor{id,
                 "display " + std::to_string(id),
                 {int32_t(x * scale), int32_t(y * scale)},
                 {w, h},
                 scale,
                 60000};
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

// The primary, 1440 x 900 points at scale 2; to its right and 200 points higher a 1600 x 900
// point display at scale 1.5; to its left a 1001 pixel wide one at scale 1.
const Monitor kPrimary = mon(1, 0, 0, 2880, 1800, 2);
const Monitor kRight = mon(2, 1440, -200, 2400, 1350, 1.5);
const Monitor kLeft = mon(3, -1001, 50, 1001, 800, 1);

Placement held(const Monitor& m) {
  return Placement::on(std::make_shared<const Monitor>(m));
}

TEST(OverlayMonitor, PicksTheCarriedMonitorOrDisplayElseThePrimaryElseTheFirst) {
  const Monitor gone = mon(9, 5000, 0, 100, 100, 1);
  struct Case {
    const char* what;
    std::vector<Monitor> list;
    std::optional<Monitor> primary;
    Placement placement;
    std::optional<uint32_t> chosen;
  } cases[] = {
      {"primary", {kLeft, kPrimary, kRight}, kPrimary, Placement::primary(), 1},
      {"a pointer is the platform's to resolve: the primary",
       {kLeft, kPrimary, kRight},
       kPrimary,
       Placement::pointer(),
       1},
      {"a held monitor", {kLeft, kPrimary, kRight}, kPrimary, held(kRight), 2},
      {"an unplugged monitor falls back to the primary",
       {kLeft, kPrimary},
       kPrimary,
       held(gone),
       1},
      {"then to the first", {kLeft, kRight}, std::nullopt, held(gone), 3},
      {"a primary missing from the list falls back to the first",
       {kRight, kLeft},
       kPrimary,
       Placement::primary(),
       2},
      {"a display by identifier", {kLeft, kPrimary, kRight}, kPrimary, Placement::display(0, 3), 3},
      {"an unknown display", {kLeft, kPrimary, kRight}, kPrimary, Placement::display(0, 42), 1},
      {"a display of another selector",
       {kLeft, kPrimary, kRight},
       kPrimary,
       Placement::display(1, 3),
       1},
      {"no monitors", {}, std::nullopt, held(kRight), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto m = placement::monitor(c.list, c.primary, c.placement);
    EXPECT_EQ(m ? std::optional(m->id) : std::nullopt, c.chosen) << c.what;
  }
}

TEST(OverlayPosition, EveryPointConvertsWithTheChosenMonitorsScale) {
  using K = OverlayRect::Kind;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // 201 x 101 points with margins 17 and 31: each lands on a half pixel at scale 1.5.
  const OverlayFrame odd{201, 101, 31, 17, HAlign::End, true};
  struct Case {
    const char* what;
    Placement placement;
    OverlayFrame frame;
    std::optional<OverlayRect> rect;
    PhysicalPosition at;
  } cases[] = {
      {"centred on the primary",
       Placement::primary(),
       {200, 100, 30, 16, HAlign::Centre},
       {},
       {1240, 60}},
      {"centred on 1001 pixels: the half of 801 truncates",
       Placement::display(0, 3),
       {200, 100, 30, 16, HAlign::Centre},
       {},
       {-1001 + 400, 50 + 30}},
      // 2160 + 2400 - (round(301.5) + round(25.5)); -300 + 1350 - (round(151.5) + round(46.5)).
      {"end, from the bottom, each length rounded in pixels", held(kRight), odd, {}, {4232, 851}},
      {"start, from the top",
       held(kRight),
       {201, 101, 31, 17, HAlign::Start},
       {},
       {2160 + 26, -300 + 47}},
      {"aligned end: 1440 - 200 - 10 points",
       Placement::primary(),
       {200, 100},
       OverlayRect{K::Aligned, HAlign::End, false, 20, 10},
       {2460, 40}},
      // Free 1600 - 201 = 1399 points, half of it 699.5, 1049.25 pixels; 900 - 101 - 7 points.
      {"aligned centre from the bottom",
       held(kRight),
       odd,
       OverlayRect{K::Aligned, HAlign::Centre, true, 7, 0},
       {2160 + 1049, -300 + 1188}},
      {"aligned with a height that is not a number",
       Placement::primary(),
       {200, kNaN},
       OverlayRect{K::Aligned, HAlign::Start, true, 0, 0},
       {0, 2 * 899}},
      {"at a point straddling the primary and the display to its right",
       Placement::primary(),
       {},
       OverlayRect{K::At, HAlign::Start, false, 1400, 100, 200, 50},
       {2800, 200}},
      // Its top left, (1390, 100) points, lies on the primary at scale 2.
      {"at a point left of the 1.5x display, reaching into it",
       held(kRight),
       {},
       OverlayRect{K::At, HAlign::Start, false, -50, 300, 200, 50},
       {2160 - 75, -300 + 450}},
      // Its top left, (1540, -210) points, lies on no display.
      {"at a point just above the 1.5x display",
       held(kRight),
       {},
       OverlayRect{K::At, HAlign::Start, false, 100, -10, 200, 50},
       {2160 + 150, -300 - 15}},
      {"filling the 1.5x display",
       Placement::display(0, 2),
       {},
       OverlayRect{K::Fill},
       {2160, -300}},
      {"a pointer lands on the primary",
       Placement::pointer(),
       {},
       OverlayRect{K::At, HAlign::Start, false, 10, 20, 1, 1},
       {20, 40}},
  };
  FakeLoop loop;
  loop.monitors = {kPrimary, kRight, kLeft};
  loop.primary = kPrimary;
  for (const Case& c : cases)
    EXPECT_EQ(placement::position(loop, c.frame, c.placement, c.rect), c.at) << c.what;

  loop.monitors.clear();
  EXPECT_EQ(placement::position(loop, odd, Placement::primary(), std::nullopt), std::nullopt)
      << "no monitors";
}

}  // namespace
}  // namespace quon::window::overlay
