#include "quon/platform/presume_shown.h"

#include <gtest/gtest.h>

#include "os/appkit/object_runtime.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"

namespace presume_shown_test {
namespace {

using quon::platform::PresumeShown;

// A window's view as a layer delegate: reports the window occluded.
struct HiddenView : os::quartzcore::LayerDelegate {
  std::optional<uint32_t> window_occlusion_state() const override { return 0; }
};

TEST(PresumeShownTest, StandsInForAVisibleWindowAndGivesThePreviousDelegateBack) {
  for (const bool had_delegate : {true, false}) {
    SCOPED_TRACE(had_delegate);
    auto layer = os::quartzcore::MetalLayer::create();
    std::shared_ptr<os::quartzcore::LayerDelegate> view;
    if (had_delegate) view = std::make_shared<HiddenView>();
    layer->delegate = view;
    {
      auto p = PresumeShown::create(layer);
      ASSERT_TRUE(p);
      ASSERT_TRUE(layer->delegate);
      EXPECT_EQ(layer->delegate->window_occlusion_state(),
                os::quartzcore::kWindowOcclusionStateVisible);
      auto* object = dynamic_cast<os::appkit::Object*>(layer->delegate.get());
      ASSERT_TRUE(object);
      EXPECT_EQ(object->object_class()->name, "QuonShownWindow");
      EXPECT_EQ(std::any_cast<os::appkit::Object*>(object->send("window")), object);
      EXPECT_EQ(std::any_cast<uint64_t>(object->send("occlusionState")), 2u);
      EXPECT_TRUE(object->send("actionForLayer:forKey:").has_value());
      PresumeShown moved = std::move(*p);
      p.reset();  // the moved-from one restores nothing
      EXPECT_NE(layer->delegate, view);
    }
    EXPECT_EQ(layer->delegate, view);
  }
}

TEST(PresumeShownTest, NothingWithoutALayerOrAClass) {
  EXPECT_FALSE(PresumeShown::create(nullptr));
  auto layer = os::quartzcore::MetalLayer::create();
  // The class is made once per process; once it exists, a failing creation does not matter.
  ASSERT_TRUE(PresumeShown::create(layer));
  os::appkit::sim::fail_next_class_creations(1);
  EXPECT_TRUE(PresumeShown::create(layer));
  os::sim::reset();
}

}  // namespace
}  // namespace presume_shown_test
