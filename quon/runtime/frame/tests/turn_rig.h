// A small application for scripted frames on the virtual clock: a root with a button, a label
// and a drop zone, handlers that log what reached them, and a poll hook that logs its time.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/actions.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/handler.h"

namespace quon::runtime::testing {

struct App {
  std::vector<std::string> log;  // what handlers and the poll hook saw, in order
  bool poll_changes = false;
  int count = 0;
  std::vector<std::string> links;               // each handler call asks for these
  std::shared_ptr<const frame::Reader> reader;  // set: the view reads the label's box with it
  std::shared_ptr<int> builds = std::make_shared<int>(0);
};

inline El app_view(const App& a, Cx& cx) {
  ++*a.builds;
  if (a.reader) {
    ReadList::Mut reads = cx.layout_reads.borrow_mut();
    frame::note_read_at(*reads, "root/label", frame::LayoutRead::shared(a.reader),
                        std::source_location::current());
  }
  El button = el::row().key("button").w(80).h(20);
  Handlers& h = button.handlers_mut();
  h.on_hover_change = el::handler_set::FlagAction(handler([](App& s, bool on, Tx& tx) {
    s.log.push_back(on ? "hover on" : "hover off");
    ++s.count;
    for (const std::string& l : s.links)
      tx.open_urls.push_back({l});
  }));
  h.on_paste = el::handler_set::Paste(handler([](App& s, const ClipboardContent& c, Tx&) {
    s.log.push_back("paste " + std::string(c.view()));
    return true;
  }));
  h.on_layout_tx = el::handler_set::LayoutTx(
      handler([](App& s, quon::motion::Rect, Tx&) { s.log.push_back("layout"); }));
  El drop = el::row().key("drop").w(80).h(20);
  // The window takes the files a drop without a position brings.
  El root = el::col()
                .key("root")
                .w(400)
                .h(300)
                .child(std::move(button))
                .child(el::text("count " + std::to_string(a.count)).key("label"))
                .child(std::move(drop));
  using DropFiles = decltype(el::drop::DropSpec::on_drop);
  root.handlers_mut().file_drop.make().on_drop =
      DropFiles(handler([](App& s, std::span<const std::string> paths, Tx&) {
        s.log.push_back("drop " + (paths.empty() ? std::string() : paths[0]));
      }));
  root.handlers_mut().on_window_focus = el::handler_set::FlagAction(
      handler([](App& s, bool on, Tx&) { s.log.push_back(on ? "active" : "inactive"); }));
  return root;
}

// The runtime of the rig, with a hook that runs after each commit and one that sees each tree
// the view built as the commit drops it.
class TurnRuntime : public Runtime<App> {
 public:
  using Runtime<App>::Runtime;
  void run_commit(const Tx& tx) override {
    Runtime<App>::run_commit(tx);
    if (after_commit) after_commit();
  }
  void drop_view(El&& spent) override {
    if (on_drop) on_drop(spent);
    Runtime<App>::drop_view(std::move(spent));
  }
  std::function<void()> after_commit;
  std::function<void(const El&)> on_drop;
};

class TurnTest : public ::testing::Test {
 public:
  TurnTest() : rt(shared_text(), App{}, app_view, true, 400, 300, 1) {
    rt.poll = [](App& s, Tx&, double now) {
      s.log.push_back("poll " + std::to_string(now));
      return s.poll_changes;
    };
    frame::run(rt, 0, 0);  // the first frame commits the dirty record
    frame::run(rt, 0, 0);  // the second runs the button's first layout read
    rt.state.log.clear();
    commit::own(rt).commit_causes = frame::Cause::None;
  }

  // One frame of 16 ms; returns how many commits it made.
  uint64_t step(double dt = 0.016) {
    const uint64_t before = rt.apply_state.commit_count;
    frame::run(rt, 0, dt);
    return rt.apply_state.commit_count - before;
  }
  void queue(input::ActionKind tag, std::string key, uint8_t byte = 0) {
    input::own(rt).actions.push(testing::action(tag, std::move(key), byte));
  }
  // The log without the poll hook's lines.
  std::vector<std::string> handled() const {
    std::vector<std::string> out;
    for (const std::string& l : rt.state.log)
      if (!l.starts_with("poll")) out.push_back(l);
    return out;
  }

  TurnRuntime rt;
};

}  // namespace quon::runtime::testing
