// The runtime's accessibility entries: a connected client gets the full tree once, actions on
// its nodes are queued and dirty the runtime, others are refused, and a forgotten record
// starts over.
#include "quon/runtime/a11y/a11y.h"

#include <gtest/gtest.h>

#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"

namespace quon::runtime {
namespace a11y_test {
namespace {

TEST(RuntimeA11y, NothingIsSentBeforeAClientConnects) {
  Core rt(false, 100, 50, 1);
  EXPECT_EQ(a11y_update(rt), std::nullopt);
  EXPECT_FALSE(apply_a11y_action(rt, {"click", a11y::kRootNode, {}}));
}

TEST(RuntimeA11y, AConnectedClientGetsTheFullTreeOnceUntilTheRecordIsForgotten) {
  Core rt(false, 100, 50, 1);
  a11y_activated(rt, "main");
  auto first = a11y_update(rt);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->nodes.size(), 1u);
  EXPECT_EQ(first->nodes[0].label, "main");
  EXPECT_EQ(first->focus, a11y::kRootNode);
  EXPECT_EQ(a11y_update(rt), std::nullopt);
  a11y_activated(rt, "main");
  EXPECT_TRUE(a11y_update(rt)) << "a new activation starts from a full tree";
  a11y_forget(rt);
  EXPECT_EQ(a11y_update(rt), std::nullopt);
  EXPECT_FALSE(apply_a11y_action(rt, {"click", a11y::kRootNode, {}}));
}

TEST(RuntimeA11y, ActionsOnNodesTheClientWasSentAreQueuedOthersRefused) {
  struct Case {
    const char* name;
    uint64_t target;
    bool queued;
  } cases[] = {{"the root", a11y::kRootNode, true}, {"an unknown node", 7, false}};
  for (const Case& c : cases) {
    Core rt(false, 100, 50, 1);
    a11y_activated(rt, "main");
    ASSERT_TRUE(a11y_update(rt));
    rt.turn_state.dirty = false;
    EXPECT_EQ(apply_a11y_action(rt, {"click", c.target, {}}), c.queued) << c.name;
    EXPECT_EQ(rt.turn_state.dirty, c.queued) << c.name;
    EXPECT_EQ(rt.a11y->queued.size(), c.queued ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace a11y_test
}  // namespace quon::runtime
