// The pointer tests' runtime on the virtual clock: an application state and its view in a
// 400 × 300 window at the scale of 2, stepped by frames of a given length, with its nodes found by
// key path, clicks through the pointer entries, and the wrapper that makes a state's handler for
// the views' handler slots.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/handler.h"

namespace quon::runtime::pointer_rig {

using testing::handler;

template <class S>
class PointerRig : public ::testing::Test {
 protected:
  // The first `settle` frames have run.
  PointerRig(typename Runtime<S>::View view, int settle)
      : rt(testing::shared_text(), S{}, std::move(view), true, 400, 300, 2) {
    frames(settle);
  }

  // Frames of the given length on the runtime's virtual clock.
  void frames(int n, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i)
      frame::run(rt, 0, dt);
  }
  // A click at (x, y) through the pointer entries, then frames past the double-click interval.
  void click(float x, float y) {
    input::pointer_motion(rt, true, x, y);
    input::pointer_pressed(rt, x, y);
    input::pointer_released(rt, x, y);
    frames(30);
  }
  // The node at the key path; none: NodeId{}.
  NodeId node_id(std::string_view key_path) const {
    for (const Node& n : rt.nodes)
      if (n.key_path == key_path) return n.id;
    return NodeId{};
  }

  Runtime<S> rt;
};

}  // namespace quon::runtime::pointer_rig
