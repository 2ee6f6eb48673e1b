// A small application for the host entries: two drop zones, one with a move handler, and a
// poll hook whose answer and wake requests the test sets. Frames run on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/actions.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::testing {

struct HostApp {
  std::vector<std::string> log;
  std::vector<double> polls;  // runtime times the poll hook ran at
  bool poll_changes = false;
  std::vector<el::tx::Delay> poll_wakes;  // the poll hook asks for these each time
};

template <class F>
auto host_handler(F f) {
  return States::call_handler(std::move(f));
}

inline El host_view(const HostApp&, Cx&) {
  using DropFiles = decltype(el::drop::DropSpec::on_drop);
  using Move = decltype(el::drop::DropSpec::on_drop_move);
  El moving = el::row().key("moving").w(100).h(50);
  auto& m = moving.handlers_mut().file_drop.make();
  m.on_drop = DropFiles(host_handler(
      [](HostApp& s, std::span<const std::string>, Tx&) { s.log.push_back("drop moving"); }));
  m.on_drop_move =
      Move(host_handler([](HostApp& s, const PointerEvent&, Tx&) { s.log.push_back("move"); }));
  El still = el::row().key("still").w(100).h(50);
  still.handlers_mut().file_drop.make().on_drop = DropFiles(host_handler(
      [](HostApp& s, std::span<const std::string>, Tx&) { s.log.push_back("drop still"); }));
  return el::col()
      .key("root")
      .w(400)
      .h(300)
      .child(std::move(moving))
      .child(std::move(still))
      .child(el::row().key("plain").w(100).h(50));
}

class HostTest : public ::testing::Test {
 public:
  HostTest() : rt(shared_text(), HostApp{}, host_view, true, 400, 300, 1) {
    rt.poll = [](HostApp& s, Tx& tx, double at) {
      s.polls.push_back(at);
      for (const el::tx::Delay& d : s.poll_wakes)
        tx.wake_after(d.secs, d.nanos);
      return s.poll_changes;
    };
    frame::run(rt, 0, 0);  // the first frame commits the dirty record and paints the drop zones
    settle_flags();
  }

  // Clears what the first frames leave set, so a test starts from an idle runtime.
  void settle_flags() {
    frame::own(rt).dirty = false;
    frame::own(rt).relayout = false;
    frame::own(rt).frame_wanted = false;
    frame::own(rt).force_commit = false;
    input::own(rt).actions.entries.clear();
    rt.state.polls.clear();
  }

  std::vector<input::ActionKind> tags() const { return testing::kinds(rt.input_state.actions); }

  Runtime<HostApp> rt;
};

}  // namespace quon::runtime::testing
