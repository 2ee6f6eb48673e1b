// Presenting through the system materials: the frame that shows through a host view set up for
// it comes after the commit that adds the view; other frames present inside the transaction
// that syncs the views, and a plain present opens none.
#include "quon/window/present.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "os/quartzcore/quartzcore.h"
#include "os/sim/sim.h"

namespace quon::window {
namespace {

namespace ca = os::quartzcore::transaction;

TEST(PresentThroughMaterials, AFrameThroughANewHostViewFollowsItsCommitAndOthersPresentInside) {
  const struct {
    const char* name;
    bool fresh_host;  // the host view was set up by this frame
    bool transactional;
    bool disable_actions;
    int depth_at_present;
    bool actions_disabled_at_present;
    size_t views_at_present;
  } cases[] = {
      {"new host view", true, true, true, 0, false, 1},
      {"host view of an earlier frame", false, true, true, 1, true, 1},
      {"with implicit animations left on", false, true, false, 1, false, 1},
      {"plain present", true, false, true, 0, false, 0},
  };
  const std::vector<platform::MaterialDraw> draws = {{10, 10, 100, 20, 8, 1}};
  for (const auto& c : cases) {
    os::sim::reset();
    os::appkit::NSWindow window;
    auto layer = os::quartzcore::MetalLayer::create();
    platform::Materials materials;
    ASSERT_TRUE(materials.update(true, true, &window, layer.get())) << c.name;
    if (!c.fresh_host) materials.sync({}, 2);
    int depth = -1;
    bool disabled = false;
    size_t views = 0;
    present_through_materials({materials, draws, 2, c.transactional, c.disable_actions}, [&] {
      depth = ca::depth();
      disabled = ca::actions_disabled();
      views = window.material_host ? window.material_host->views.size() : 0;
    });
    EXPECT_EQ(depth, c.depth_at_present) << c.name;
    EXPECT_EQ(disabled, c.actions_disabled_at_present) << c.name;
    EXPECT_EQ(views, c.views_at_present) << c.name;
    EXPECT_EQ(ca::depth(), 0) << c.name << ": the transaction is closed";
  }
}

}  // namespace
}  // namespace quon::window
