// A window's system materials on a window of the simulated desktop: attaching and detaching
// with the present flag, the native views matched to the frame's draws (by element, then by
// kind), the AppKit calls an unchanged frame does not make, the transaction around the present
// and the live-resize observer.
#include "quon/platform/materials.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "os/appkit/notification_center.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"
#include "quon/platform/tests/one_window.h"

namespace materials_test {
namespace {

using os::appkit::EffectView;
using os::appkit::Rect;
using quon::platform::MaterialDraw;
using quon::platform::MaterialMode;
using quon::platform::Materials;
namespace nc = os::appkit::notification_center;
namespace ca = os::quartzcore::transaction;

class MaterialsTest : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
  // Runs `body` with a window and its layer.
  void with_window(std::function<void(os::window::Window&)> body) {
    quon::platform::test_window::with_window(std::move(body));
  }
  std::shared_ptr<os::quartzcore::MetalLayer> layer = os::quartzcore::MetalLayer::create();
};

// A glass draw of element `id` at (x, y) pixels, 100 x 40.
MaterialDraw glass(uint64_t id, float x, float y) {
  return {.x = x, .y = y, .width = 100, .height = 40, .id = id, .radius = 16, .alpha = 1};
}

// The host's views, and every setter call they received.
const std::vector<std::shared_ptr<EffectView>>& views(os::window::Window& w) {
  static const std::vector<std::shared_ptr<EffectView>> none;
  auto host = w.ns_window()->material_host;
  return host ? host->views : none;
}
uint64_t sets(os::window::Window& w) {
  uint64_t n = 0;
  for (const auto& v : views(w))
    n += v->sets;
  return n;
}

TEST_F(MaterialsTest, AttachesWhenEnabledWithDrawsAndDetachesOnAFrameWithout) {
  with_window([&](os::window::Window& w) {
    struct Step {
      bool enabled, draws;
      bool answer, attached, transactional;
    } steps[] = {
        {false, true, false, false, false},  // the runtime's switch is off
        {true, false, false, false, false},  // nothing to show
        {true, true, true, true, true},      // attached: the frame may present differently
        {false, true, false, true, true},    // attached while draws remain
        {true, false, false, false, false},  // a frame without draws detaches
        {true, true, true, true, true},      // and again
    };
    Materials m(MaterialMode::Default);
    for (const Step& s : steps) {
      EXPECT_EQ(m.update(s.enabled, s.draws, w, layer), s.answer);
      EXPECT_EQ(m.attached(), s.attached);
      EXPECT_EQ(layer->presents_with_transaction, s.transactional);
    }
    EXPECT_FALSE(m.update(true, true, w, layer)) << "already attached";
  });
}

TEST_F(MaterialsTest, OffNeverAttachesUnsyncedLeavesTransactionsAloneAndNoLayerNoAttaching) {
  with_window([&](os::window::Window& w) {
    Materials off(MaterialMode::Off);
    EXPECT_FALSE(off.update(true, true, w, layer));
    off.present(std::vector{glass(1, 0, 0)}, 2, [] {});
    EXPECT_TRUE(views(w).empty());

    Materials unsynced(MaterialMode::Unsynced);
    EXPECT_TRUE(unsynced.update(true, true, w, layer));
    EXPECT_FALSE(layer->presents_with_transaction);
    EXPECT_FALSE(unsynced.present_flag()->materials);

    Materials no_layer(MaterialMode::Default);
    EXPECT_FALSE(no_layer.update(true, true, w, nullptr));
  });
}

TEST_F(MaterialsTest, FiveDrawsGiveFourViewsInPointsWithClampedAlpha) {
  with_window([&](os::window::Window& w) {
    Materials m(MaterialMode::Default);
    ASSERT_TRUE(m.update(true, true, w, layer));
    std::vector<MaterialDraw> draws;
    for (uint64_t i = 0; i < 5; ++i)
      draws.push_back(glass(i + 1, 20.0f * float(i), 10));
    draws[0].alpha = -0.5f;
    draws[1].alpha = 3;
    draws[2].legacy = 1;
    draws[2].continuous = 1;
    m.present(draws, 2, [] {});
    const auto& v = views(w);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0]->alpha, 0);
    EXPECT_EQ(v[1]->alpha, 1);
    // Pixels at scale 2: 40 px is 20 points.
    EXPECT_EQ(v[2]->frame, (Rect{20, 5, 50, 20}));
    EXPECT_EQ(v[2]->corner_radius, 8);
    EXPECT_EQ(v[2]->kind, EffectView::Kind::VisualEffect);
    EXPECT_EQ(v[2]->corner_curve, os::appkit::kCornerCurveContinuous);
    EXPECT_EQ(v[2]->material, 6) << "popover";
    EXPECT_EQ(v[2]->state, 1) << "always active";
    EXPECT_TRUE(v[2]->masks_to_bounds);
    EXPECT_EQ(v[3]->kind, EffectView::Kind::Glass);
    auto host = w.ns_window()->material_host;
    EXPECT_EQ(host->object_class()->name, "QuonMaterialHost");
    EXPECT_EQ(std::any_cast<bool>(host->send("isFlipped")), true);
    EXPECT_EQ(std::any_cast<os::appkit::Object*>(host->send("hitTest:")), nullptr);
    EXPECT_EQ(host->autoresizing_mask, 18u);
    EXPECT_EQ(host->frame, (Rect{0, 0, 300, 200}));
    // The host's layer at the back of the content view's, the Metal layer just above it.
    ASSERT_TRUE(host->layer);
    EXPECT_EQ(w.ns_window()->content_view->layer->sublayers,
              (std::vector<const void*>{host->layer.get(), layer.get()}));
    EXPECT_EQ(layer->z_position, 1.0);

    // A scale of 0 counts as 0.001 points per pixel.
    m.present(std::vector{glass(1, 1, 0)}, 0, [] {});
    EXPECT_EQ(views(w)[0]->frame, (Rect{1000, 0, 100000, 40000}));
  });
}

TEST_F(MaterialsTest, SwappedElementsKeepTheirViewsAndAnArrivalReusesALeaversView) {
  with_window([&](os::window::Window& w) {
    Materials m(MaterialMode::Default);
    ASSERT_TRUE(m.update(true, true, w, layer));
    m.present(std::vector{glass(1, 0, 0), glass(2, 200, 0)}, 1, [] {});
    const auto a = views(w)[0], b = views(w)[1];
    m.present(std::vector{glass(2, 0, 0), glass(1, 200, 0)}, 1, [] {});
    ASSERT_EQ(views(w).size(), 2u);
    EXPECT_EQ(a->frame.x, 200) << "element 1 moved with its view";
    EXPECT_EQ(b->frame.x, 0);
    // Element 2 leaves as 3 arrives: 3 takes the free view.
    m.present(std::vector{glass(1, 200, 0), glass(3, 50, 0)}, 1, [] {});
    ASSERT_EQ(views(w).size(), 2u);
    EXPECT_EQ(b->frame.x, 50);
    EXPECT_EQ(m.slots()[1].bound, 3u);
  });
}

TEST_F(MaterialsTest, AnIdenticalSecondFrameSetsNothing) {
  with_window([&](os::window::Window& w) {
    Materials m(MaterialMode::Default);
    ASSERT_TRUE(m.update(true, true, w, layer));
    auto legacy = glass(2, 200, 0);
    legacy.legacy = 1;
    const std::vector draws{glass(1, 0, 0), legacy};
    m.present(draws, 2, [] {});
    const uint64_t first = sets(w);
    EXPECT_GT(first, 0u);
    m.present(draws, 2, [] {});
    EXPECT_EQ(sets(w), first);
    // Only what changed is set: one alpha.
    auto faded = draws;
    faded[0].alpha = 0.5f;
    m.present(faded, 2, [] {});
    EXPECT_EQ(sets(w), first + 1);
  });
}

TEST_F(MaterialsTest, TheViewsCommitWithThePresentOrBeforeItWhenUnsynced) {
  for (const MaterialMode mode : {MaterialMode::Default, MaterialMode::Unsynced}) {
    SCOPED_TRACE(int(mode));
    os::sim::reset();
    with_window([&](os::window::Window& w) {
      Materials m(mode);
      ASSERT_TRUE(m.update(true, true, w, layer));
      std::vector<std::string> log;
      m.present(std::vector{glass(1, 0, 0)}, 1, [&] {
        log.push_back("present: views " + std::to_string(views(w).size()) + ", transactions " +
                      std::to_string(ca::depth()));
      });
      log.push_back("after: transactions " + std::to_string(ca::depth()));
      const std::vector<std::string> want =
          mode == MaterialMode::Unsynced
              ? std::vector<std::string>{"present: views 1, transactions 0",
                                         "after: transactions 0"}
              : std::vector<std::string>{"present: views 1, transactions 1",
                                         "after: transactions 0"};
      EXPECT_EQ(log, want);
    });
  }
}

TEST_F(MaterialsTest, DetachedFramesHideTheViewsKeepOneIdleViewPerKindThenPresentPlainly) {
  with_window([&](os::window::Window& w) {
    Materials m(MaterialMode::Default);
    ASSERT_TRUE(m.update(true, true, w, layer));
    auto legacy = glass(3, 0, 100);
    legacy.legacy = 1;
    m.present(std::vector{glass(1, 0, 0), glass(2, 200, 0), legacy}, 1, [] {});
    ASSERT_EQ(views(w).size(), 3u);
    EXPECT_FALSE(m.presents_plainly());

    EXPECT_FALSE(m.update(true, false, w, layer));
    EXPECT_FALSE(m.attached());
    EXPECT_FALSE(layer->presents_with_transaction);
    int presents = 0;
    m.present({}, 1, [&] { ++presents; });
    EXPECT_EQ(presents, 1);
    ASSERT_EQ(views(w).size(), 2u) << "one idle glass view, one idle visual-effect view";
    for (const auto& v : views(w))
      EXPECT_EQ(v->alpha, 0);
    EXPECT_FALSE(m.shown());
    EXPECT_TRUE(m.presents_plainly());

    // Nothing shown and detached: the present touches no view.
    const uint64_t before = sets(w);
    m.present({}, 1, [&] { ++presents; });
    EXPECT_EQ(presents, 2);
    EXPECT_EQ(sets(w), before);
  });
}

TEST_F(MaterialsTest, WithoutGlassEveryDrawGetsAVisualEffectView) {
  os::appkit::sim::set_glass_available(false);
  with_window([&](os::window::Window& w) {
    Materials m(MaterialMode::Default);
    ASSERT_TRUE(m.update(true, true, w, layer));
    m.present(std::vector{glass(1, 0, 0), glass(2, 200, 0)}, 1, [] {});
    ASSERT_EQ(views(w).size(), 2u);
    for (const auto& v : views(w))
      EXPECT_EQ(v->kind, EffectView::Kind::VisualEffect);
  });
  os::sim::reset();
  with_window([&](os::window::Window& w) {
    Materials legacy(MaterialMode::Legacy);
    ASSERT_TRUE(legacy.update(true, true, w, layer));
    legacy.present(std::vector{glass(1, 0, 0)}, 1, [] {});
    EXPECT_EQ(views(w)[0]->kind, EffectView::Kind::VisualEffect);
  });
}

TEST_F(MaterialsTest, LiveResizeIsObservedUntilTheMaterialsGoWhichTakeTheirHost) {
  with_window([&](os::window::Window& w) {
    const void* window = w.ns_window().get();
    {
      Materials m(MaterialMode::Default);
      m.observe_live_resize(w, layer, true);
      m.observe_live_resize(w, layer, true);
      EXPECT_EQ(nc::observer_count(), 1u) << "observed once";
      EXPECT_TRUE(layer->presents_with_transaction);
      nc::post(os::appkit::kWindowDidEndLiveResizeNotification, &m);  // another object
      EXPECT_TRUE(layer->presents_with_transaction);
      nc::post(os::appkit::kWindowDidEndLiveResizeNotification, window);
      EXPECT_FALSE(layer->presents_with_transaction);
      EXPECT_FALSE(m.present_flag()->live_resize);

      // Attached materials keep presents transactional past the end of a resize.
      ASSERT_TRUE(m.update(true, true, w, layer));
      m.observe_live_resize(w, layer, true);
      nc::post(os::appkit::kWindowDidEndLiveResizeNotification, window);
      EXPECT_TRUE(layer->presents_with_transaction);
      m.present(std::vector{glass(1, 0, 0)}, 1, [] {});
      ASSERT_TRUE(w.ns_window()->material_host);
    }
    EXPECT_EQ(nc::observer_count(), 0u);
    EXPECT_FALSE(w.ns_window()->material_host) << "the host left the content view";
    EXPECT_EQ(w.ns_window()->content_view->layer->sublayers,
              (std::vector<const void*>{layer.get()}));
  });
}

}  // namespace
}  // namespace materials_test
