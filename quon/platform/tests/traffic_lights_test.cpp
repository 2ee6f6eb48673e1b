// Traffic lights on a titled window of the simulated desktop: moved to the position at once,
// back there after each title-bar layout through the hooked classes, and left where AppKit puts
// them in full screen and once the window's spot is gone.
#include "quon/platform/traffic_lights.h"

#include <gtest/gtest.h>

#include "os/appkit/titlebar.h"
#include "os/sim/sim.h"
#include "quon/platform/tests/one_window.h"

namespace quon::platform::traffic_lights {
namespace traffic_lights_test {
namespace {

using os::appkit::standard_window_button;

// The three buttons' x and their y.
std::array<double, 4> buttons(const os::appkit::NSWindow& ns) {
  return {standard_window_button(ns, 0)->frame.x, standard_window_button(ns, 1)->frame.x,
          standard_window_button(ns, 2)->frame.x, standard_window_button(ns, 0)->frame.y};
}

class TrafficLightsTest : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
};

TEST_F(TrafficLightsTest, PlacedButtonsStayAtTheirPositionThroughTitleBarLayouts) {
  test_window::with_window([](os::window::Window& w) {
    auto spot = Spot::create(w);
    ASSERT_TRUE(spot);
    const auto ns = w.ns_window();
    // AppKit puts the buttons 20 points apart.
    EXPECT_EQ(buttons(*ns), (std::array<double, 4>{7, 27, 47, 6}));
    place(w, 20, 14);
    EXPECT_EQ(buttons(*ns), (std::array<double, 4>{20, 40, 60, 14}));
    const auto bar = standard_window_button(*ns, 0)->superview();
    const auto container = bar->superview();
    // 14 points above and below 16-point buttons, at the top of the window's frame.
    EXPECT_EQ(container->frame.height, 28 + 16);
    EXPECT_EQ(container->frame.y, ns->frame.height - 44);
    EXPECT_EQ(bar->object_class()->name, "QuonTrafficLights_NSTitlebarView");
    EXPECT_EQ(container->object_class()->name, "QuonTrafficLights_NSTitlebarContainerView");

    // A relayout runs AppKit's own first, then puts the buttons back.
    os::appkit::sim::layout_titlebar(*ns);
    EXPECT_EQ(buttons(*ns), (std::array<double, 4>{20, 40, 60, 14}));
    place(w, 12, 10);
    EXPECT_EQ(bar->object_class()->name, "QuonTrafficLights_NSTitlebarView") << "hooked once";
    EXPECT_EQ(buttons(*ns), (std::array<double, 4>{12, 32, 52, 10}));

    // In full screen the system's place holds.
    ns->style_mask |= os::appkit::kStyleFullScreen;
    os::appkit::sim::layout_titlebar(*ns);
    EXPECT_EQ(buttons(*ns), (std::array<double, 4>{7, 27, 47, 6}));
    ns->style_mask &= ~os::appkit::kStyleFullScreen;
    os::appkit::sim::layout_titlebar(*ns);
    EXPECT_EQ(buttons(*ns), (std::array<double, 4>{12, 32, 52, 10}));

    // Without the spot the position is forgotten.
    spot.reset();
    os::appkit::sim::layout_titlebar(*ns);
    EXPECT_EQ(buttons(*ns), (std::array<double, 4>{7, 27, 47, 6}));
  });
}

TEST_F(TrafficLightsTest, TheSystemsSpacingIsKeptAndAWindowWithoutButtonsIsLeftAlone) {
  test_window::with_window([](os::window::Window& w) {
    auto spot = Spot::create(w);
    const auto ns = w.ns_window();
    standard_window_button(*ns, 1)->frame.x = 7 + 22;
    place(w, 20, 14);
    EXPECT_EQ(buttons(*ns), (std::array<double, 4>{20, 42, 64, 14}));

    os::appkit::sim::remove_window_buttons(*ns);
    place(w, 5, 5);  // nothing to move
    EXPECT_EQ(standard_window_button(*ns, 0), nullptr);
  });
}

}  // namespace
}  // namespace traffic_lights_test
}  // namespace quon::platform::traffic_lights
