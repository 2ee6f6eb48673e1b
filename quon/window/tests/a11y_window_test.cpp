// The accessibility bridge: the logging switch, the link's take, an adapter refused on a view
// an observer re-classed, the host step's order for an activation and a deactivation taken
// together; and the main window end to end on the simulated desktop, an assistive client
// connecting, acting from another thread and reading the tree and focus the adapter holds.
#include "quon/runtime/testing/handler.h"
#include "quon/runtime/testing/text_link.h"
#include "quon/window/a11y.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "os/ax/sim.h"
#include "os/window/sim.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/a11y/a11y.h"
#include "quon/runtime/a11y/tree_hash.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace a11y_window_test {
namespace {

using namespace std::chrono_literals;
using os::ax::Action;
namespace assistive = os::ax::sim::assistive;

const bool logging = setenv("QUON_A11Y_LOG", "1", 1) == 0;

// The log lines that mention accessibility, but the update timings, which are counted.
struct Lines {
  Lines() {
    base::set_log_sink([this](std::string_view line) {
      if (line.find("a11y update: ") != std::string_view::npos)
        ++updates;
      else if (line.find("a11y") != std::string_view::npos ||
               line.find("accessibility") != std::string_view::npos)
        lines.emplace_back(line);
    });
  }
  ~Lines() { base::set_log_sink({}); }
  std::vector<std::string> lines;
  size_t updates = 0;
};

TEST(A11yBridge, LoggingIsOnForAnySetValueButExactlyZero) {
  const std::pair<const char*, bool> cases[] = {{nullptr, false}, {"", true},  {"0", false},
                                                {"00", true},     {"1", true}, {"0 ", true}};
  for (const auto& [value, on] : cases)
    EXPECT_EQ(a11y::log_enabled(value), on) << (value ? value : "unset");
  ASSERT_TRUE(logging);
  EXPECT_TRUE(a11y::log());
}

TEST(A11yBridge, TheHandlersRecordAndWakeAndATakeSwapsEverythingOut) {
  int wakes = 0;
  auto shared = std::make_shared<a11y::Shared>([&] { ++wakes; });
  a11y::AccessibilityLink link{shared};
  a11y::Activation activation(shared);
  a11y::Actions actions(shared);
  EXPECT_EQ(activation.request_initial_tree(), std::nullopt) << "the tree comes with a send";
  actions.do_action({Action::Click, 5u << 16, {}});
  actions.do_action({Action::SetValue, 6u << 16, std::string("x")});
  EXPECT_EQ(wakes, 3);
  a11y::Taken t = link.take();
  EXPECT_TRUE(t.activated);
  EXPECT_FALSE(t.deactivated);
  ASSERT_EQ(t.requests.size(), 2u);
  EXPECT_EQ(t.requests[0].target, 5u << 16);
  EXPECT_EQ(t.requests[1].data, os::ax::ActionData(std::string("x")));
  t = link.take();
  EXPECT_FALSE(t.activated);
  EXPECT_TRUE(t.requests.empty());
}

struct Plain {};
El plain_view(const Plain&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full().child(
      el::row().key("go").w(40).h(20).label("Go").on_press([](Plain&, Tx&) {}));
}

// An activation and a deactivation taken together: the record is dropped, then made again with
// a full tree, and the log says "activated"; a step with nothing taken logs nothing.
TEST(A11yBridge, TheStepDropsTheRecordBeforeItActivatesAgain) {
  runtime::Runtime<Plain> rt(runtime::testing::shared_text(), Plain{}, plain_view, true, 200, 100,
                             2);
  runtime::frame::run(rt, 0, 0.016);
  auto shared = std::make_shared<a11y::Shared>([] {});
  a11y::AccessibilityLink link{shared};
  Lines log;
  EXPECT_FALSE(a11y::accessibility_step(link, rt, "w"));
  EXPECT_TRUE(link.seen);
  EXPECT_TRUE(log.lines.empty());
  a11y::Activation(shared).request_initial_tree();
  EXPECT_FALSE(a11y::accessibility_step(link, rt, "w"));
  ASSERT_TRUE(runtime::a11y::a11y_update(rt));
  ASSERT_EQ(rt.a11y->generation, 1u);
  shared->deactivate();
  a11y::Activation(shared).request_initial_tree();
  a11y::accessibility_step(link, rt, "w");
  ASSERT_TRUE(rt.a11y);
  EXPECT_EQ(rt.a11y->generation, 0u) << "dropped, then made again";
  EXPECT_TRUE(rt.a11y->sent.empty());
  const auto full = runtime::a11y::a11y_update(rt);
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->tree);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"quon: a11y w: activated\n", "quon: a11y w: activated\n"}));
  shared->deactivate();
  a11y::accessibility_step(link, rt, "w");
  EXPECT_FALSE(rt.a11y);
  EXPECT_EQ(log.lines.back(), "quon: a11y w: deactivated\n");
}

// A view an observer re-classed answers `class` with the class it replaced: the window runs
// without accessibility, with the message once at creation and never an update.
TEST(A11yBridge, AReclassedViewGetsTheMessageOnceAndNoAdapter) {
  os::sim::reset();
  namespace objc = os::appkit::objc;
  auto ns = std::make_shared<os::appkit::NSWindow>();
  const auto base = os::appkit::content_view_class();
  auto observed = objc::allocate_class_pair(base, "NSKVONotifying_QuonContentView");
  ASSERT_TRUE(observed);
  objc::class_add_method(*observed, "class", [base](os::appkit::Object&, std::vector<std::any>) {
    return std::any(base);
  });
  objc::register_class_pair(observed);
  ns->content_view->set_class(observed);
  Lines log;
  EXPECT_EQ(a11y::Adapter::create(ns, [] {}), nullptr);
  EXPECT_FALSE(assistive::attached(*ns->content_view));
  EXPECT_FALSE(assistive::connect(*ns->content_view));
  EXPECT_EQ(assistive::updates(*ns->content_view), 0u);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "quon: accessibility unavailable for a window: its view is already "
                           "observed (NSKVONotifying_QuonContentView)\n"}));
  // A window without a view has no adapter, and no message.
  ns->content_view.reset();
  EXPECT_EQ(a11y::Adapter::create(ns, [] {}), nullptr);
  EXPECT_EQ(log.lines.size(), 1u);
  os::sim::reset();
}

// A page of controls for the client.
struct Page {
  int presses = 0;
  double volume = 3;
  double count = 5;
  edit::TextEdit field{"hello world"};
};

using runtime::testing::handler;

El stepped(std::string key, double value, double low, double high, void (*step)(Page&, int32_t)) {
  El e = el::row()
             .key(std::move(key))
             .w(100)
             .h(20)
             .a11y_role("slider")
             .label("Level")
             .on_step([step](Page& p, int32_t n, Tx&) { step(p, n); });
  element::A11yExtra extra;
  extra.range = element::A11yRange{value, low, high, 1};
  return std::move(e).a11y_extra(extra);
}

El page_view(const Page& p, runtime::Cx&) {
  El field = el::text_input(p.field, text::Font{}).key("field").size(180, 24).single_line();
  field.input->hooks[0] = Rc<std::function<void()>>::make([] {});
  field.input->handlers.binding = element::Fn<edit::TextEdit&(States)>(
      handler([](Page& p) -> edit::TextEdit& { return p.field; }));
  El doc = el::text("Read the guide").key("doc").w(180).focusable(true);
  text::Link link = runtime::testing::text_link("app://guide", 9, 14);
  doc.text_mut().links.push_back(link);
  doc.text_mut().on_link = element::Fn<void(States, std::string_view, Tx&)>(
      handler([](Page&, std::string_view, Tx&) {}));
  return el::col()
      .key("root")
      .w_full()
      .h_full()
      .child(el::row()
                 .key("go")
                 .w(80)
                 .h(20)
                 .label("Pressed " + std::to_string(p.presses))
                 .on_press([](Page& p, Tx&) { ++p.presses; }))
      .child(el::row().key("off").w(80).h(20).label("Off").disable(true).on_press(
          [](Page& p, Tx&) { ++p.presses; }))
      .child(stepped("volume", p.volume, 0, 10, [](Page& p, int32_t n) { p.volume += n; }))
      .child(stepped("count", p.count, 10, 0, [](Page& p, int32_t n) { p.count += n; }))
      .child(std::move(field))
      .child(std::move(doc));
}

class A11yWindow : public testing::SimWindow {};

const os::ax::Node* by_key(const std::map<uint64_t, os::ax::Node>& tree, std::string_view key,
                           uint64_t* id = nullptr) {
  for (const auto& [i, n] : tree)
    if (n.author_id == key) {
      if (id) *id = i;
      return &n;
    }
  return nullptr;
}

TEST_F(A11yWindow, AnAssistiveClientActsOnTheMainWindowFromAnotherThread) {
  ASSERT_TRUE(logging);
  runtime::Runtime<Page> core(runtime::testing::shared_text(), Page{}, page_view, true, 300, 240,
                              2);
  std::shared_ptr<os::appkit::NSView> view;
  std::map<uint64_t, os::ax::Node> full, after;
  std::optional<os::ax::TreeUpdate> first;
  uint64_t go = 0, off = 0, volume = 0, count = 0, field = 0, doc = 0;
  at(100ms, [&] {
    view = os::window::sim::content_view(1);
    ASSERT_TRUE(view);
    EXPECT_TRUE(assistive::attached(*view));
    EXPECT_TRUE(assistive::connect(*view));
  });
  at(200ms, [&] {
    first = assistive::last_update(*view);
    full = assistive::tree(*view);
    by_key(full, "go", &go);
    by_key(full, "off", &off);
    by_key(full, "volume", &volume);
    by_key(full, "count", &count);
    by_key(full, "field", &field);
    by_key(full, "doc", &doc);
    const uint64_t line = field | 1;  // the field's first text line
    std::thread client([&, line] {
      assistive::request(*view, {Action::Click, go, {}});
      assistive::request(*view, {Action::Increment, volume, {}});
      assistive::request(*view, {Action::SetValue, count, 7.4});
      assistive::request(
          *view, {Action::SetTextSelection, field, os::ax::TextSelection{{line, 0}, {line, 5}}});
      assistive::request(*view, {Action::ReplaceSelectedText, field, std::string("Hi")});
      assistive::request(*view, {Action::Collapse, go, {}});
      assistive::request(*view, {Action::Click, off, {}});
      assistive::request(*view, {Action::Click, runtime::a11y::kRootNode, {}});
    });
    client.join();
  });
  at(300ms, [&] { after = assistive::tree(*view); });
  std::optional<bool> unfocused, refocused;
  at(320ms, [] { os::window::sim::unfocus(1); });
  at(340ms, [&] { unfocused = assistive::view_focused(*view); });
  at(360ms, [] { os::window::sim::focus(1); });
  at(380ms, [&] { refocused = assistive::view_focused(*view); });
  uint64_t link = 0, focus = 0;
  at(400ms, [&] {
    link = doc | 0x8000;
    assistive::request(*view, {Action::Focus, link, {}});
  });
  at(500ms, [&] { focus = assistive::focus(*view); });
  Lines log;
  run(core, 600ms, {300, 240});

  ASSERT_TRUE(first);
  ASSERT_TRUE(first->tree) << "the first update after the connection is a full tree";
  EXPECT_EQ(first->tree->root, runtime::a11y::kRootNode);
  EXPECT_EQ(assistive::root(*view), runtime::a11y::kRootNode);
  for (uint64_t id : {go, off, volume, count, field, doc})
    EXPECT_NE(id, 0u);
  // Each request in order, on its own line, in one step.
  const auto line = [](const char* verdict, const char* action, uint64_t id) {
    return std::string("quon: a11y main: ") + verdict + " on " + action + " NodeId(" +
           std::to_string(id) + ")\n";
  };
  const std::vector<std::string> want = {
      "quon: a11y main: activated\n",
      line("queued", "Click", go),
      line("queued", "Increment", volume),
      line("queued", "SetValue", count),
      line("queued", "SetTextSelection", field),
      line("queued", "ReplaceSelectedText", field),
      line("refused", "Collapse", go),
      line("refused", "Click", off),
      line("refused", "Click", 1),
      line("queued", "Focus", link),
  };
  EXPECT_EQ(log.lines, want);
  EXPECT_GE(log.updates, 2u);
  // The handlers' effects reach the adapter's tree with the next update.
  EXPECT_EQ(core.state.presses, 1);
  ASSERT_TRUE(by_key(after, "go"));
  EXPECT_EQ(by_key(after, "go")->label, "Pressed 1");
  ASSERT_TRUE(by_key(after, "volume"));
  EXPECT_EQ(by_key(after, "volume")->numeric_value, 4.0);
  EXPECT_EQ(core.state.count, 7.0) << "7.4 from 5 by steps of 1 between 10 and 0: two steps";
  ASSERT_TRUE(by_key(after, "count"));
  EXPECT_EQ(by_key(after, "count")->numeric_value, 7.0);
  EXPECT_EQ(core.state.field.text, "Hi world");
  ASSERT_TRUE(by_key(after, "field"));
  EXPECT_EQ(by_key(after, "field")->value, "Hi world");
  // Window focus reaches the adapter; a focused link is the update's focus.
  EXPECT_EQ(unfocused, false);
  EXPECT_EQ(refocused, true);
  EXPECT_EQ(focus, link);
  EXPECT_FALSE(assistive::notifications(*view).empty());
}

}  // namespace
}  // namespace a11y_window_test
}  // namespace quon::window
