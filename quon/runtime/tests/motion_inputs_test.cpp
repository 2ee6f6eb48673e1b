// Motion settings an application hands the builders, however far out of range, through frames
// of a runtime: a node's own spring, the transition of an element that enters and leaves, and
// the growth settings of a growing stack whose rows grow in.
#include <gtest/gtest.h>

#include <limits>

#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::testing {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Shown {
  int frame = 0;
};

El far_out_view(const Shown& s, Cx&) {
  quon::motion::Transition far;
  far.enter_duration = 1e30f;
  far.enter_bounce = 2;
  far.exit_duration = 20000;
  far.exit_bounce = -3;
  far.enter.opacity = 0;
  GrowthSpec growth;
  growth.spring_duration = 1e30f;
  growth.spring_bounce = 5;
  growth.duration_scale = kInf;
  El rows = el::col().key("rows").w(200).growth(growth).child(el::row().key("first").h(20));
  if (s.frame >= 1) rows = std::move(rows).child(el::row().key("second").h(30));
  El root = el::col().key("root").size(200, 300).child(
      el::row().key("bar").size(s.frame >= 1 ? 180 : 40, 20).spring(1e30f, 2));
  // The runtime reads a stack's growth settings once an element that left was dropped.
  if (s.frame == 0) root = std::move(root).child(el::row().key("gone").size(20, 20));
  if (s.frame == 1)
    root = std::move(root).child(el::row().key("fade").size(20, 20).transition(far));
  return std::move(root).child(std::move(rows));
}

TEST(MotionInputs, FarOutSpringsTransitionsAndGrowthSettingsAnimateInsteadOfStopping) {
  Runtime<Shown> rt(shared_text(), Shown{}, far_out_view, false, 200, 300, 2);
  auto frame = [&](int shown) {
    rt.state.frame = shown;
    host::invalidate(rt);
    frame::run(rt, 0, 1.0 / 60);
  };
  frame(0);
  // The bar springs to its new width, the fading element enters and the second row grows in.
  frame(1);
  frame(1);
  bool growing = false;
  for (const auto& [id, track] : rt.scroll_stage.growth)
    growing |= !track.settled();
  EXPECT_TRUE(growing) << "the second row grows in";
  // Half a second later the element that left is gone, and the stack's own growth settings
  // step its rows.
  for (int i = 0; i < 30; ++i)
    frame(1);
  for (const Node& n : rt.nodes)
    EXPECT_NE(n.key_path, "root/gone");
  EXPECT_TRUE(motion::pending(rt)) << "springs of almost 10000 s are still moving";
  // The fading element leaves.
  frame(2);
  frame(2);
  EXPECT_TRUE(motion::pending(rt));
}

}  // namespace
}  // namespace quon::runtime::testing
