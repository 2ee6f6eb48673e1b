// The back half of a commit seen through whole frames of a runtime: views rebuilt from state,
// committed, settled and painted, with the motion read back from the scene frame by frame.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/tests/fixture.h"

namespace quon::runtime {
namespace apply_frames_test {
namespace {

constexpr double kFrame = 1.0 / 60;

// Drives a runtime over the view of a state frame by frame on the virtual clock.
template <class S>
class Frames {
 public:
  Frames(S state, typename Runtime<S>::View view, float scale = 1)
      : rt(testing::shared_text(), std::move(state), std::move(view), true, 400, 300, scale) {
    frame::run(rt, 0, 0);
    frame::run(rt, 0, kFrame);
  }

  void step(double dt = kFrame) { frame::run(rt, 0, dt); }
  // Changes the state and runs the frame that commits it.
  template <class F>
  void change(F f, double dt = kFrame) {
    f(rt.state);
    rt.turn_state.dirty = true;
    step(dt);
  }
  std::optional<NodeId> id(const std::string& path) const {
    const auto it = rt.path_ids.path_ids.find(path);
    if (it == rt.path_ids.path_ids.end()) return std::nullopt;
    return it->second;
  }
  std::optional<uint32_t> index(const std::string& path) const {
    for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
      if (rt.nodes[i].key_path == path) return i;
    }
    return std::nullopt;
  }
  const Node& node(const std::string& path) const { return rt.nodes.at(index(path).value()); }
  motion::Presented shown(const std::string& path) const {
    const auto p = rt.scene.presented(node(path).id);
    EXPECT_TRUE(p.has_value()) << path;
    return p.value_or(motion::Presented{});
  }

  Runtime<S> rt;
};

// Two boxes, the second below the window.
struct Boxes {
  bool near = true, far = true;
};

El boxes_view(const Boxes& b, Cx&) {
  El root = el::col().key("root").size(400, 300);
  if (b.near) root = std::move(root).child(el::row().key("near").size(100, 20));
  if (b.far) root = std::move(root).child(el::row().key("far").size(100, 20).absolute(0, 400));
  return root;
}

TEST(ApplyFrames, AnElementTheLastFrameDidNotDrawLeavesWithoutItsExit) {
  Frames<Boxes> f(Boxes{}, boxes_view);
  const NodeId near = f.node("root/near").id, far = f.node("root/far").id;
  f.change([](Boxes& b) { b = {false, false}; }, 0.001);
  EXPECT_EQ(f.rt.scene.phase(near).value().first, 2u) << "seen: it plays its exit";
  EXPECT_FALSE(f.rt.scene.contains(far)) << "unseen: it goes at once";
}

}  // namespace
}  // namespace apply_frames_test
}  // namespace quon::runtime
