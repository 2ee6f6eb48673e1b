#include "quon/platform/materials.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "os/appkit/notification_center.h"
#include "os/sim/sim.h"

namespace materials_test {
namespace {

using quon::platform::MaterialDraw;
using quon::platform::Materials;
namespace nc = os::appkit::notification_center;

struct MaterialsTest : ::testing::Test {
  void SetUp() override { os::sim::reset(); }
  os::appkit::NSWindow window;
  std::shared_ptr<os::quartzcore::MetalLayer> layer = os::quartzcore::MetalLayer::create();
};

struct Step {
  bool transparent;
  bool draws;
  bool answer;
  bool active;
  bool layer_transactional;
};

TEST_F(MaterialsTest, TurnsOnOnlyForTransparentFramesWithMaterialDrawsAndOffWhenTheyGo) {
  const std::vector<Step> steps = {
      {false, true, false, false, false},  // opaque: materials cannot show through
      {true, false, false, false, false},  // nothing to host
      {true, true, true, true, true},      // set up: the frame is drawn again
      {true, true, false, true, true},     // still drawing materials: nothing new
      {false, true, false, true, true},    // active stays while draws remain
      {true, false, false, false, false},  // draws gone: off, presents plain again
      {true, true, true, true, true},      // and on again
  };
  Materials m;
  m.transaction()->default_value = 0;  // as after the host's first draw outside a live resize
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(m.update(s.transparent, s.draws, &window, layer.get()), s.answer) << i;
    EXPECT_EQ(m.active(), s.active) << i;
    EXPECT_EQ(m.presents_plainly(), !s.active) << i;
    EXPECT_EQ(m.transaction()->forced, s.active ? 1 : 0) << i;
    EXPECT_EQ(layer->presents_with_transaction, s.layer_transactional) << i;
    EXPECT_EQ(window.material_host != nullptr, s.active) << i;
  }
}

TEST_F(MaterialsTest, NoWindowSetsNothingUp) {
  Materials m;
  EXPECT_FALSE(m.update(true, true, nullptr, layer.get()));
  EXPECT_FALSE(m.active());
  EXPECT_FALSE(layer->presents_with_transaction);
}

TEST_F(MaterialsTest, TurningOffKeepsTheHostsOwnTransactionRequest) {
  Materials m;
  m.transaction()->requested = 1;
  m.transaction()->default_value = 0;
  ASSERT_TRUE(m.update(true, true, &window, layer.get()));
  EXPECT_FALSE(m.update(true, false, &window, layer.get()));
  EXPECT_TRUE(layer->presents_with_transaction);
  EXPECT_EQ(m.transaction()->applied, 1);
}

TEST_F(MaterialsTest, SyncSnapsViewsToThePixelGridAndMarksTheFirstCommit) {
  Materials m;
  const std::vector<MaterialDraw> draws = {{10.2f, 4.9f, 100.3f, 20.f, 8.f, 3},
                                           {0.f, 0.f, 1.25f, 1.75f, 0.f, 1}};
  m.sync(draws, 2);  // inactive: nothing to bring up to date
  EXPECT_FALSE(m.shown());
  ASSERT_TRUE(m.update(true, true, &window, layer.get()));
  m.sync(draws, 2);
  EXPECT_TRUE(m.commits_first());
  ASSERT_TRUE(window.material_host);
  const auto& views = window.material_host->views;
  ASSERT_EQ(views.size(), 2u);
  // 10.2 pt at 2x is 20.4 px -> 20 px; the right edge 110.5 pt -> 221 px.
  EXPECT_EQ(views[0].frame, (os::appkit::Rect{10.0, 5.0, 100.5, 20.0}));
  EXPECT_EQ(views[0].corner_radius, 8.0);
  EXPECT_EQ(views[0].material, 3);
  EXPECT_EQ(views[1].frame, (os::appkit::Rect{0.0, 0.0, 1.5, 2.0}));
  m.sync(draws, 2);
  EXPECT_FALSE(m.commits_first());
  EXPECT_TRUE(m.shown());
}

TEST_F(MaterialsTest, LiveResizePresentsTransactionallyUntilItsEndIsObserved) {
  Materials m;
  m.observe_live_resize(&window, layer, true);
  EXPECT_TRUE(layer->presents_with_transaction);
  EXPECT_EQ(nc::observer_count(), 1u);
  m.observe_live_resize(&window, layer, true);  // observed once only
  EXPECT_EQ(nc::observer_count(), 1u);

  os::appkit::NSWindow other;
  nc::post(os::appkit::kWindowDidEndLiveResizeNotification, &other);
  EXPECT_TRUE(layer->presents_with_transaction);  // another window's resize

  nc::post(os::appkit::kWindowDidEndLiveResizeNotification, &window);
  EXPECT_FALSE(layer->presents_with_transaction);
  EXPECT_EQ(m.transaction()->default_value, 0);

  // Forced by the materials, the end of a live resize leaves presents transactional.
  m.observe_live_resize(&window, layer, true);
  ASSERT_TRUE(m.update(true, true, &window, layer.get()));
  nc::post(os::appkit::kWindowDidEndLiveResizeNotification, &window);
  EXPECT_TRUE(layer->presents_with_transaction);
}

TEST_F(MaterialsTest, DroppedMaterialsStopObservingAndAMoveKeepsTheObserversState) {
  auto state = std::weak_ptr<quon::platform::TransactionState>();
  {
    Materials m;
    m.observe_live_resize(&window, layer, true);
    Materials moved = std::move(m);
    state = moved.transaction();
    EXPECT_EQ(nc::observer_count(), 1u);
    nc::post(os::appkit::kWindowDidEndLiveResizeNotification, &window);
    EXPECT_EQ(moved.transaction()->default_value, 0);
    EXPECT_FALSE(layer->presents_with_transaction);
  }
  EXPECT_EQ(nc::observer_count(), 0u);
  EXPECT_TRUE(state.expired());
  nc::post(os::appkit::kWindowDidEndLiveResizeNotification, &window);  // nothing left to run
}

}  // namespace
}  // namespace materials_test
