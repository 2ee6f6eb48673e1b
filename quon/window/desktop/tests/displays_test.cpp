#include "quon/window/desktop/displays.h"
#include "quon/window/desktop/tests/written.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace quon::window::desktop {
namespace {

using overlay::OverlayRect;
using overlay::Placement;

VirtualDesktop two_displays() {
  return {std::nullopt, {{0, 0, 1440, 900, 2, 1, true}, {1440, 0, 1920, 1080, 1, 2, false}}};
}

TEST(DisplayAt, PrefersTheDisplayWhosePixelAndPointFramesBothHoldThePosition) {
  const VirtualDesktop d = two_displays();
  struct Case {
    std::optional<PixelPosition> at;
    uint32_t id;
  } cases[] = {
      {PixelPosition{2000, 100}, 2},  // inside display 1's pixels, not its points
      {PixelPosition{100, 100}, 1},
      {PixelPosition{1440, 0}, 2},  // in both pixel frames; only display 2 holds it in points
      {PixelPosition{2880, 100}, 2},
      {PixelPosition{-5, 10}, 1},    // outside everything: the primary
      {PixelPosition{5000, 10}, 1},  // outside everything
      {std::nullopt, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d.display_at(c.at).id, c.id) << (c.at ? c.at->x : -1);
  }
}

TEST(DisplayAt, FallsBackToTheFirstDisplayWithoutAPrimary) {
  VirtualDesktop d = two_displays();
  d.displays[0].primary = false;
  d.displays[1].primary = false;
  EXPECT_EQ(d.display_at(PixelPosition{-100, -100}).id, 1u);
  d.displays[1].primary = true;
  EXPECT_EQ(d.display_at(PixelPosition{-100, -100}).id, 2u);
}

TEST(OpenAt, CentresOnWholePointsOrConvertsThePixelPosition) {
  const VirtualDesktop d = two_displays();
  EXPECT_EQ(d.open_at(std::nullopt, 1000, 601), (Frame{220, 150, 1000, 601}));
  EXPECT_EQ(d.open_at(std::nullopt, 1001, 600), (Frame{220, 150, 1001, 600}));  // 219.5 -> 220
  EXPECT_EQ(d.open_at(PixelPosition{200, 300}, 10, 20), (Frame{100, 150, 10, 20}));
  EXPECT_EQ(d.open_at(PixelPosition{2000, 100}, 10, 20), (Frame{2000, 100, 10, 20}));
  const auto [x, y] = d.to_points({3000, 50});
  EXPECT_EQ(x, 3000);
  EXPECT_EQ(y, 50);
}

TEST(Monitors, DescribeEachDisplayInPixels) {
  VirtualDesktop d = two_displays();
  d.displays[1].x = 1440.25;
  const auto m = d.monitors();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0],
            (MonitorInfo{"headless", MonitorInfo::Kind::Virtual, 0, 0, 0, 2880, 1800, 2, true}));
  EXPECT_EQ(m[1], (MonitorInfo{"headless", MonitorInfo::Kind::Virtual, 0, 1440, 0, 1920, 1080, 1,
                               false}));
}

TEST(Place, ChoosesTheDisplayAndTheFrame) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  VirtualDesktop d = two_displays();
  d.pointer = {{2000, 500}};
  auto monitor = std::make_shared<os::window::Monitor>();
  monitor->id = 2;
  auto gone = std::make_shared<os::window::Monitor>();
  gone->id = 9;
  const OverlayRect bottom_right{OverlayRect::Kind::Aligned, overlay::HAlign::End, true, 30, 20};
  struct Case {
    const char* name;
    PlacementRequest request;
    float w, h;
    Placed placed;
  } cases[] = {
      {"no placement, no rect", {}, 200, 120, {1, {620, 0, 200, 120}}},
      {"aligned end from bottom",
       {Placement::primary(), bottom_right},
       200,
       120,
       {1, {1220, 750, 200, 120}}},
      {"aligned start",
       {{}, OverlayRect{OverlayRect::Kind::Aligned, overlay::HAlign::Start, false, 30, 20}},
       200,
       120,
       {1, {20, 30, 200, 120}}},
      {"aligned centre",
       {{}, OverlayRect{OverlayRect::Kind::Aligned, overlay::HAlign::Centre, false, 8, 20}},
       200,
       120,
       {1, {620, 8, 200, 120}}},
      {"at, off the display",
       {{}, OverlayRect{OverlayRect::Kind::At, overlay::HAlign::Start, false, -50, 880, 300, 0}},
       1,
       1,
       {1, {-50, 880, 300, 1}}},
      {"at with a NaN side",
       {{}, OverlayRect{OverlayRect::Kind::At, overlay::HAlign::Start, false, 1, 2, nan, 40}},
       1,
       1,
       {1, {1, 2, 1, 40}}},
      {"fill on the pointer's display",
       {Placement::pointer(), OverlayRect{OverlayRect::Kind::Fill}},
       10,
       10,
       {2, {1440, 0, 1920, 1080}}},
      {"zero size counts as one", {}, 0, 0, {1, {719.5, 0, 1, 1}}},
      {"monitor by id", {Placement::on(monitor), {}}, 100, 50, {2, {2350, 0, 100, 50}}},
      {"display by id", {Placement::display(0, 2), {}}, 100, 50, {2, {2350, 0, 100, 50}}},
      {"unknown monitor", {Placement::on(gone), {}}, 100, 50, {1, {670, 0, 100, 50}}},
      {"unknown display", {Placement::display(0, 7), {}}, 100, 50, {1, {670, 0, 100, 50}}},
  };
  for (const auto& c : cases) {
    const Placed p = d.place(c.request, c.w, c.h);
    EXPECT_EQ(p.display, c.placed.display) << c.name;
    EXPECT_EQ(p.frame, c.placed.frame) << c.name;
  }
}

TEST(Place, PointerOutsideEveryDisplayOrMissingLandsOnThePrimary) {
  VirtualDesktop d = two_displays();
  EXPECT_EQ(d.place({Placement::pointer(), {}}, 10, 10).display, 1u);
  d.pointer = {{-1, -1}};
  EXPECT_EQ(d.place({Placement::pointer(), {}}, 10, 10).display, 1u);
  d.pointer = {{1440, 0}};
  EXPECT_EQ(d.place({Placement::pointer(), {}}, 10, 10).display, 2u);
}

TEST(PlaceWindow, PrintsOneLinePerRequestAndMovesTheWindow) {
  const VirtualDesktop d = two_displays();
  PlacedWindow w{"hud \"1\"", {0, 0, 200, 120}, PixelPosition{4, 4}, std::nullopt};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  const OverlayRect bottom_right{OverlayRect::Kind::Aligned, overlay::HAlign::End, true, 30, 20};
  EXPECT_TRUE(place_window(w, d, {Placement::primary(), bottom_right}, 0.5, out.get()));
  EXPECT_FALSE(place_window(w, d, {Placement::primary(), bottom_right}, 1.25, out.get()));
  EXPECT_TRUE(place_window(
      w, d,
      {{}, OverlayRect{OverlayRect::Kind::At, overlay::HAlign::Start, false, 0.1f, 2, 3.5f, 4}}, 2,
      out.get()));
  EXPECT_EQ(testing::read_all(out.get()),
            "quon-placed {\"display\":1,\"frame\":[1220.0,750.0,200.0,120.0],\"t\":0.5,"
            "\"window\":\"hud \\\"1\\\"\"}\n"
            "quon-placed {\"display\":1,\"frame\":[1220.0,750.0,200.0,120.0],\"t\":1.25,"
            "\"window\":\"hud \\\"1\\\"\"}\n"
            "quon-placed {\"display\":1,\"frame\":[0.1,2.0,3.5,4.0],\"t\":2.0,"
            "\"window\":\"hud \\\"1\\\"\"}\n");
  EXPECT_EQ(w.frame, (Frame{0.1f, 2, 3.5f, 4}));
  EXPECT_FALSE(w.open_position);
  EXPECT_EQ(*w.placed, R"({"display":1,"frame":[0.1,2.0,3.5,4.0],"t":2.0,"window":"hud \"1\""})");
}

TEST(OpenOn, UsesThePixelSizeOverTheDisplaysScale) {
  const VirtualDesktop d = two_displays();
  PlacedWindow w{"main", {}, std::nullopt, std::nullopt};
  open_on(w, d, 400, 300, std::pair<float, float>{1000, 602});
  EXPECT_EQ(w.frame, (Frame{470, 300, 500, 301}));
  PlacedWindow at{"panel", {}, PixelPosition{2000, 100}, std::nullopt};
  open_on(at, d, 400, 300, std::pair<float, float>{1000, 602});
  EXPECT_EQ(at.frame, (Frame{2000, 100, 1000, 602}));
  EXPECT_TRUE(at.open_position);
  EXPECT_FALSE(at.placed);
}

}  // namespace
}  // namespace quon::window::desktop
