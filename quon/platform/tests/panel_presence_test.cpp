// An overlay panel's presence against a recorded panel and the simulated animation context,
// whose completions the tests release: fades that a later show or hide takes over, capture
// exclusion through a fade-out, the Spaces reset and prewarm tokens.
#include "quon/platform/panel_presence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/appkit/sim.h"
#include "os/sim/sim.h"

namespace quon::platform {
namespace panel_presence_test {
namespace {

using namespace std::chrono_literals;

// The panel as AppKit keeps it, with a log of the calls that change it.
struct FakePanel {
  bool visible = false;
  bool on_active_space = true;
  double alpha = 1;
  uint8_t sharing = kSharingReadOnly;
  uint64_t behavior = kOverlayCollectionBehavior;
  bool ignores = false;
  std::vector<std::string> log;

  PresenceWindow window() {
    return {
        .is_visible = [this] { return visible; },
        .is_on_active_space = [this] { return on_active_space; },
        .order_front_regardless =
            [this] {
              visible = true;
              on_active_space = true;
              log.push_back("front");
            },
        .order_out =
            [this] {
              visible = false;
              log.push_back("out");
            },
        .set_alpha = [this](double a) { alpha = a; },
        .set_animator_alpha = [this](double a) { alpha = a; },
        .set_sharing_type = [this](uint8_t t) { sharing = t; },
        .collection_behavior = [this] { return behavior; },
        .set_collection_behavior =
            [this](uint64_t b) {
              behavior = b;
              log.push_back("behavior " + std::to_string(b));
            },
        .set_ignores_mouse = [this](bool on) { ignores = on; },
        .resign_key = [] {},
    };
  }
};

class PanelPresenceTest : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
  FakePanel panel;
};

TEST_F(PanelPresenceTest, ZeroFadesActAtOnceAndRegisterNoCompletion) {
  PanelPresence p(panel.window(), false);
  p.show(0ns);
  EXPECT_TRUE(panel.visible);
  EXPECT_EQ(panel.alpha, 1);
  EXPECT_FALSE(p.fading());
  p.hide(0ns);
  EXPECT_FALSE(panel.visible);
  EXPECT_EQ(panel.alpha, 0);
  EXPECT_EQ(panel.sharing, kSharingReadOnly);
  EXPECT_FALSE(p.presence().shown);
  for (const auto& g : os::appkit::sim::animation_groups())
    EXPECT_FALSE(g.completion);
  EXPECT_EQ(os::appkit::sim::finish_animations(), 0u);
}

TEST_F(PanelPresenceTest, AFadedShowStartsTransparentAndTheFadeOutOrdersOutWhenItEnds) {
  PanelPresence p(panel.window(), false);
  p.show(200ms);
  EXPECT_TRUE(panel.visible);
  EXPECT_TRUE(p.fading());
  EXPECT_TRUE(p.reports_visible());
  ASSERT_EQ(os::appkit::sim::animation_groups().back(),
            (os::appkit::sim::AnimationGroup{0.2, true}));
  os::appkit::sim::finish_animations();
  EXPECT_FALSE(p.fading());
  EXPECT_TRUE(panel.visible);
  p.hide(150ms);
  EXPECT_TRUE(panel.visible) << "a fade-out keeps the panel in until it ends";
  EXPECT_TRUE(panel.ignores);
  EXPECT_TRUE(p.presence().shown);
  os::appkit::sim::finish_animations();
  EXPECT_FALSE(panel.visible);
  EXPECT_FALSE(p.presence().shown);
  EXPECT_FALSE(p.fading());
}

// A show during a fade-out takes over: the fade-out's completion finds a newer generation.
TEST_F(PanelPresenceTest, AShowDuringAFadeOutStaysInAtFullAlpha) {
  PanelPresence p(panel.window(), false);
  p.show(0ns);
  p.hide(300ms);
  p.show(300ms);
  EXPECT_EQ(os::appkit::sim::finish_animations(), 2u);
  EXPECT_TRUE(panel.visible);
  EXPECT_EQ(panel.alpha, 1);
  EXPECT_TRUE(p.presence().shown);
  EXPECT_EQ(p.presence().generation, 3u);
  EXPECT_EQ(std::count(panel.log.begin(), panel.log.end(), "out"), 0);
}

TEST_F(PanelPresenceTest, CaptureExclusionHoldsWhileShownOrFadingOut) {
  PanelPresence p(panel.window(), false);
  EXPECT_EQ(p.set_capture_exclusion(true), 2);
  EXPECT_EQ(panel.sharing, kSharingReadOnly) << "hidden: read-only until the next show";
  p.show(0ns);
  EXPECT_EQ(panel.sharing, kSharingNone);
  p.hide(100ms);
  EXPECT_EQ(panel.sharing, kSharingNone) << "still out of capture while it fades";
  os::appkit::sim::finish_animations();
  EXPECT_EQ(panel.sharing, kSharingReadOnly);
  p.show(0ns);
  EXPECT_EQ(p.set_capture_exclusion(false), 0);
  EXPECT_EQ(panel.sharing, kSharingReadOnly);
}

TEST_F(PanelPresenceTest, APanelVisibleOnAnotherSpaceIsBroughtToTheActiveOne) {
  struct Case {
    const char* name;
    bool visible, on_active_space;
    uint64_t behavior;
    std::vector<std::string> log;
  } cases[] = {
      {"hidden",
       false,
       true,
       kOverlayCollectionBehavior,
       {"behavior 0", "behavior 262481", "front"}},
      {"on another Space",
       true,
       false,
       kOverlayCollectionBehavior,
       {"out", "behavior 0", "behavior 262481", "front"}},
      {"on the active Space", true, true, kOverlayCollectionBehavior, {}},
      {"not on every Space", false, true, 16, {"front"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel = FakePanel{};
    panel.visible = c.visible;
    panel.on_active_space = c.on_active_space;
    panel.behavior = c.behavior;
    PanelPresence p(panel.window(), false);
    p.show(0ns);
    EXPECT_EQ(panel.log, c.log);
  }
}

TEST_F(PanelPresenceTest, APrewarmOrdersInInvisiblyUntilItsTokenGoes) {
  {
    PanelPresence p(panel.window(), false);
    {
      auto token = p.prewarm();
      EXPECT_TRUE(panel.visible);
      EXPECT_EQ(panel.alpha, 0);
      EXPECT_TRUE(panel.ignores);
      EXPECT_TRUE(p.reports_visible());
    }
    EXPECT_FALSE(panel.visible) << "never shown: ordered out with the token";
    EXPECT_FALSE(p.reports_visible());
    auto token = p.prewarm();
    p.show(0ns);
    { auto gone = std::move(token); }
    EXPECT_TRUE(panel.visible) << "a token dropped after a show leaves the panel in";
  }
}

TEST_F(PanelPresenceTest, WithoutAnAnimationContextFadesSetTheAlphaAtOnce) {
  os::appkit::sim::set_animation_context_available(false);
  PanelPresence p(panel.window(), false);
  p.show(0ns);
  p.hide(100ms);
  EXPECT_EQ(panel.alpha, 0);
  EXPECT_FALSE(panel.visible) << "nothing would end the fade: the panel goes at once";
  EXPECT_FALSE(p.fading());
  EXPECT_TRUE(os::appkit::sim::animation_groups().empty());
}

TEST_F(PanelPresenceTest, ACompletionAfterThePanelWentDoesNothing) {
  {
    PanelPresence p(panel.window(), false);
    p.show(0ns);
    p.hide(100ms);
  }
  panel.log.clear();
  os::appkit::sim::finish_animations();
  EXPECT_TRUE(panel.log.empty());
}

}  // namespace
}  // namespace panel_presence_test
}  // namespace quon::platform
