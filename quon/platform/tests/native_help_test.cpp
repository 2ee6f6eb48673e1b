// Native tooltips over a window of the simulated desktop (scale 2): which AppKit calls a sync
// makes, the tags that survive, and the removal when the window's help goes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/appkit/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/platform/native_help.h"
#include "quon/platform/tests/one_window.h"

namespace quon::platform {
namespace {

using os::appkit::sim::ToolTip;
using os::appkit::sim::ToolTipCalls;

class NativeHelpTest : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }

  void with_window(std::function<void(os::window::Window&)> body) {
    test_window::with_window(std::move(body));
  }
};

TEST_F(NativeHelpTest, OnlyRegionsThatAppearedOrWentReachAppKit) {
  struct Step {
    const char* name;
    std::vector<HelpRegion> regions;
    std::vector<ToolTip> tips;  // what the view holds afterwards
    ToolTipCalls calls;         // counted from the start
  };
  const Step steps[] = {
      {"two identical regions and an empty one",
       {{{10, 10, 50, 30}, "Save"}, {{10, 10, 50, 30}, "Save"}, {{60, 10, 60, 30}, "Empty"}},
       {{1, {10, 10, 40, 20}, "Save"}, {2, {10, 10, 40, 20}, "Save"}},
       {2, 0, 0}},
      {"the same again",
       {{{10, 10, 50, 30}, "Save"}, {{10, 10, 50, 30}, "Save"}, {{60, 10, 60, 30}, "Empty"}},
       {{1, {10, 10, 40, 20}, "Save"}, {2, {10, 10, 40, 20}, "Save"}},
       {2, 0, 0}},
      {"moved within the same device pixels",
       {{{10.2f, 9.9f, 50, 30}, "Save"}, {{10, 10, 50.1f, 30.2f}, "Save"}},
       {{1, {10, 10, 40, 20}, "Save"}, {2, {10, 10, 40, 20}, "Save"}},
       {2, 0, 0}},
      {"one moved by half a point, the other's text changed",
       {{{10.3f, 10, 50, 30}, "Save"}, {{10, 10, 50, 30}, "Save all"}},
       {{3, {10.5, 10, 39.5, 20}, "Save"}, {4, {10, 10, 40, 20}, "Save all"}},
       {4, 2, 0}},
      {"none left", {}, {}, {4, 4, 0}},
  };
  with_window([&](os::window::Window& w) {
    const os::appkit::NSView& view = *w.ns_window()->content_view;
    {
      NativeHelp help;
      for (const Step& s : steps) {
        help.sync(w, s.regions);
        EXPECT_EQ(os::appkit::sim::tool_tips(view), s.tips) << s.name;
        EXPECT_EQ(os::appkit::sim::tool_tip_calls(view), s.calls) << s.name;
        ASSERT_EQ(help.regions().size(), s.tips.size()) << s.name;
        for (size_t i = 0; i < s.tips.size(); ++i)
          EXPECT_EQ(help.regions()[i].tag, s.tips[i].tag) << s.name;
      }
      help.sync(w, steps[0].regions);
    }
    // Going away removes what is left in one call.
    EXPECT_TRUE(os::appkit::sim::tool_tips(view).empty());
    EXPECT_EQ(os::appkit::sim::tool_tip_calls(view), (ToolTipCalls{6, 4, 1}));
  });
}

TEST_F(NativeHelpTest, AWindowWithoutAContentViewKeepsWhatItRegistered) {
  with_window([](os::window::Window& w) {
    const auto view = w.ns_window()->content_view;
    {
      NativeHelp help;
      const std::vector<HelpRegion> first{{{0, 0, 20, 20}, "One"}};
      help.sync(w, first);
      w.ns_window()->content_view.reset();
      const std::vector<HelpRegion> second{{{0, 0, 20, 20}, "Two"}};
      help.sync(w, second);
      ASSERT_EQ(help.regions().size(), 1u);
      EXPECT_EQ(help.regions()[0].text, "One");
      EXPECT_EQ(os::appkit::sim::tool_tips(*view),
                (std::vector<ToolTip>{{1, {0, 0, 20, 20}, "One"}}));
    }
    // The view it kept is the one cleared when it goes.
    EXPECT_EQ(os::appkit::sim::tool_tip_calls(*view), (ToolTipCalls{1, 0, 1}));
  });
}

TEST_F(NativeHelpTest, ANewHelpThatNeverRegisteredTouchesNoView) {
  with_window([](os::window::Window& w) {
    const os::appkit::NSView& view = *w.ns_window()->content_view;
    {
      NativeHelp help;
      help.sync(w, {});
    }
    EXPECT_EQ(os::appkit::sim::tool_tip_calls(view), ToolTipCalls{});
  });
}

}  // namespace
}  // namespace quon::platform
