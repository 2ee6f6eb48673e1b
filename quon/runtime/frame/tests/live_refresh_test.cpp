// Live refresh over a mounted node: bound values reach the motion store and live texts replace
// the node's text, all without a commit; nothing is read without a reason.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "quon/element/live.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

class LiveRefresh : public testing::TableTest {
 protected:
  LiveRefresh() {
    frame::own(rt).dirty = false;
    apply::own(rt).commit_count = 1;
    node = add("root");
    mount(node);
  }
  std::shared_ptr<live::Source> bind(uint8_t kind) {
    auto source = std::make_shared<live::Source>();
    commit::LiveBinding b;
    b.bound = {kind, source};
    b.kind = kind;
    cold(node).bindings.push_back(b);
    rt.subscribe_live([] {});
    return source;
  }
  std::optional<float> value(quon::motion::PropId prop) {
    return rt.scene.get<float>(rt.nodes[node].id, prop);
  }

  uint32_t node = 0;
};

TEST_F(LiveRefresh, WithoutSubscriptionsNothingIsRead) {
  EXPECT_FALSE(frame::refresh_live(rt, true));
  EXPECT_TRUE(rt.turn_state.live_reads.empty());
}

TEST_F(LiveRefresh, WithoutAReasonNoSourceIsRead) {
  auto source = bind(commit::LiveBinding::kOpacity);
  live::publish(*source, live::Lanes{0.25f, 0, 0, 0});
  EXPECT_FALSE(frame::refresh_live(rt, false));
  EXPECT_TRUE(rt.turn_state.live_reads.empty());
  EXPECT_FALSE(frame::refresh_live(rt, true));
  EXPECT_EQ(value(quon::motion::prop::OPACITY), 0.25f);
}

TEST_F(LiveRefresh, OneNumberValuesAreClampedByKind) {
  struct Case {
    uint8_t kind;
    quon::motion::PropId prop;
    float published, shown;
  };
  const Case cases[] = {
      {commit::LiveBinding::kOpacity, quon::motion::prop::OPACITY, 1.7f, 1},
      {commit::LiveBinding::kOpacity, quon::motion::prop::OPACITY, -0.2f, 0},
      {commit::LiveBinding::kScale, quon::motion::prop::SCALE, -3, 0},
      {commit::LiveBinding::kBlur, quon::motion::prop::BLUR, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.published);
    cold(node).bindings.clear();
    auto source = bind(c.kind);
    live::publish(*source, live::Lanes{c.published, 0, 0, 0});
    frame::refresh_live(rt, true);
    EXPECT_EQ(value(c.prop), c.shown);
  }
}

TEST_F(LiveRefresh, AFrameAppliesPublishedValuesWithoutACommit) {
  auto source = bind(commit::LiveBinding::kFill);
  live::publish(*source, live::Lanes{0.1f, 0.2f, 0.3f, 1});
  ASSERT_TRUE(rt.wake->pending());
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(rt.apply_state.commit_count, 1u);
  EXPECT_EQ(rt.nodes[node].fill, (Color{0.1f, 0.2f, 0.3f, 1}));
  EXPECT_FALSE(rt.wake->pending());
  EXPECT_FALSE(rt.turn_state.frame_wanted);  // nothing glides
}

TEST_F(LiveRefresh, ALiveTextReplacesTheShownTextAndItsLayout) {
  bind(commit::LiveBinding::kOpacity);
  auto text = std::make_shared<const live::LiveText>(live::LiveText::make("ready"));
  TextSpec spec("ready");
  spec.live = text;
  rt.nodes[node].text = Rc<TextSpec>::make(std::move(spec));
  frame::refresh_live(rt, true);  // the first read publishes what is shown already
  EXPECT_FALSE(rt.nodes[node].text_layout);
  text->set("12 words");
  frame::refresh_live(rt, true);
  EXPECT_EQ(rt.nodes[node].text->source_text(), "12 words");
  EXPECT_TRUE(rt.nodes[node].text_layout);
}

// A change that marked the old handle before the host replaced it still reaches the next turn.
TEST_F(LiveRefresh, AChangeMarkedOnTheOldHandleSurvivesItsReplacement) {
  auto source = bind(commit::LiveBinding::kFill);
  frame::run(rt, 0, 0.016);
  int old_wakes = 0, new_wakes = 0;
  rt.subscribe_live([&] { ++old_wakes; });
  frame::run(rt, 0.016, 0.016);
  live::publish(*source, live::Lanes{0.5f, 0, 0, 1});
  rt.subscribe_live([&] { ++new_wakes; });
  frame::run(rt, 0.032, 0.016);
  EXPECT_EQ(rt.nodes[node].fill, (Color{0.5f, 0, 0, 1}));
  EXPECT_EQ(new_wakes, 1);
}

// A writer publishes once per round while the window's side hands its subscriptions over (a
// new wake handle, or the resubscription every commit does); the round's turn must show the
// value, and the handle's callback must have woken the loop. Run under ThreadSanitizer too.
TEST_F(LiveRefresh, NoChangeIsLostWhileSubscriptionsAreHandedOver) {
  struct Case {
    const char* name;
    bool new_handle;
  };
  for (const Case& c : {Case{"new wake handle", true}, Case{"resubscription", false}}) {
    SCOPED_TRACE(c.name);
    cold(node).bindings.clear();
    auto source = bind(commit::LiveBinding::kFill);
    std::atomic<int> wakes{0};
    rt.subscribe_live([&] { wakes.fetch_add(1); });
    frame::run(rt, 0, 0.016);
    constexpr int kRounds = 1500;
    int lost = 0, unwoken = 0;
    double t = 0.016;
    for (int round = 1; round <= kRounds; ++round) {
      const float v = float(round) / (kRounds + 1);
      const int before = wakes.load();
      std::atomic<bool> go{false};
      std::thread writer([&] {
        while (!go.load(std::memory_order_acquire)) {
        }
        // A different moment in the hand-over each round.
        std::atomic<int> spin{0};
        while (spin.fetch_add(1, std::memory_order_relaxed) < round % 128) {
        }
        live::publish(*source, live::Lanes{v, 0, 0, 1});
      });
      go.store(true, std::memory_order_release);
      if (c.new_handle)
        rt.subscribe_live([&] { wakes.fetch_add(1); });
      else
        rt.sync_live_bindings();
      writer.join();
      frame::run(rt, t, 0.016);
      t += 0.016;
      if (rt.nodes[node].fill.r != v) ++lost;
      if (wakes.load() == before) ++unwoken;
    }
    EXPECT_EQ(lost, 0) << "rounds whose change never reached a turn, of " << kRounds;
    EXPECT_EQ(unwoken, 0) << "rounds that never woke the loop, of " << kRounds;
  }
}

}  // namespace
}  // namespace quon::runtime
