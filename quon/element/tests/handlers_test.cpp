// Handlers as a dispatcher uses them: typed callables over two state types, replacement and
// release, copy on write, the role rule and the wrong-type stop.
#include "quon/element/handlers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quon {
namespace {

struct AppState {
  int presses = 0;
  std::string log;
};

struct PlaygroundState {
  int presses = 0;
};

struct StoryState {
  int presses = 0;
};

// A retained node keeps the element's handler part after the commit.
struct Node {
  Rc<Handlers> handlers;
};

Node mount(El e) {
  return Node{std::move(e.handlers)};
}

// Runs a node's press the way the runtime does: the shared default when the node has no
// handler part, a fresh sink per call merged into the frame's pending effects.
struct FakeDispatcher {
  AppState app;
  PlaygroundState playground;
  StoryState story;
  bool hosts_playground = false;
  bool story_selected = false;
  Tx pending;

  States states() {
    if (!hosts_playground) return States::of(app);
    if (story_selected) return States::of(story, playground);
    return States::of(app, playground);
  }

  bool press(const Node& n) {
    const Handlers& h = el::handler_set::handlers_of(n.handlers);
    if (!h.on_press) return false;
    Tx tx;
    h.on_press(states(), tx);
    pending.merge(std::move(tx));
    return true;
  }

  bool dismiss(const Node& n) {
    const Handlers& h = el::handler_set::handlers_of(n.handlers);
    if (!h.dismiss) return false;
    Tx tx;
    h.dismiss(states(), tx);
    pending.merge(std::move(tx));
    return true;
  }
};

TEST(Handlers, EachHandlerFindsTheStateOfItsOwnType) {
  FakeDispatcher d;
  d.hosts_playground = true;
  Node app_button = mount(El().on_press([](AppState& s, Tx& tx) {
    ++s.presses;
    tx.wake_after(1, 0);
  }));
  Node pg_button = mount(El().on_press([](PlaygroundState& s, Tx& tx) {
    ++s.presses;
    tx.toggle_playground();
  }));

  EXPECT_TRUE(d.press(app_button));
  EXPECT_TRUE(d.press(pg_button));
  EXPECT_TRUE(d.press(pg_button));
  EXPECT_EQ(d.app.presses, 1);
  EXPECT_EQ(d.playground.presses, 2);
  EXPECT_EQ(d.pending.wakes.size(), 1u);
  EXPECT_EQ(d.pending.playground_requests.size(), 2u);

  // With a story's state in front, the playground's own controls still find theirs.
  d.story_selected = true;
  EXPECT_TRUE(d.press(pg_button));
  EXPECT_EQ(d.playground.presses, 3);
  Node story_button = mount(El().on_press([](StoryState& s, Tx&) { ++s.presses; }));
  EXPECT_TRUE(d.press(story_button));
  EXPECT_EQ(d.story.presses, 1);
}

TEST(Handlers, NodeWithoutHandlerPartReadsAsAllAbsent) {
  FakeDispatcher d;
  EXPECT_FALSE(d.press(mount(El())));
  EXPECT_FALSE(d.press(mount(El().cursor(cursor::Kind::Pointer))));
  const Handlers& none = el::handler_set::default_handlers();
  EXPECT_FALSE(none.on_press || none.dismiss || none.on_drag || none.canvas_input);
}

TEST(Handlers, HandlerThatReplacesItsOwnElementsHandlersKeepsRunning) {
  FakeDispatcher d;
  Node node;
  // The handler drops the record it was read from (and with it the last other count of
  // itself), then keeps using its captured state: clean only if the call holds its own count.
  std::string captured(64, 'x');
  node = mount(El().on_press([&node, captured](AppState& s, Tx&) {
    node = mount(El().on_press([](AppState& s2, Tx&) { s2.log += "second;"; }));
    s.log += captured.substr(0, 3) + ";";
  }));
  EXPECT_TRUE(d.press(node));
  EXPECT_EQ(d.app.log, "xxx;");
  EXPECT_TRUE(d.press(node));
  EXPECT_EQ(d.app.log, "xxx;second;");
}

TEST(Handlers, SecondPressHandlerReplacesAndReleasesTheFirst) {
  FakeDispatcher d;
  auto first_state = std::make_shared<int>(0);
  std::weak_ptr<int> watch = first_state;
  El e = El().on_press([p = std::move(first_state)](AppState& s, Tx&) { s.log += "first;"; });
  EXPECT_FALSE(watch.expired());
  e = std::move(e).on_press([](AppState& s, Tx&) { s.log += "second;"; });
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(d.press(mount(std::move(e))));
  EXPECT_EQ(d.app.log, "second;");
}

TEST(Handlers, HandlerOnAClonedElementLeavesTheOriginalAlone) {
  FakeDispatcher d;
  El a = El().on_press([](AppState& s, Tx&) { s.log += "a;"; });
  El b = a.clone();
  EXPECT_TRUE(a.handlers.same(b.handlers));
  b = std::move(b).on_press([](AppState& s, Tx&) { s.log += "b;"; });
  EXPECT_FALSE(a.handlers.same(b.handlers));
  d.press(mount(std::move(a)));
  d.press(mount(std::move(b)));
  EXPECT_EQ(d.app.log, "a;b;");
}

TEST(Handlers, CloneRaisesCountsAndCopiesOwnedRecords) {
  Handlers h;
  h.on_hover = el::handler_set::Action([](States, Tx&) {});
  h.canvas_input.make().gesture_buttons = 0b0101;
  h.canvas_input->on_wheel =
      Fn<bool(States, const WheelEvent&, Tx&)>([](States, const WheelEvent&, Tx&) { return true; });
  Handlers c = h.clone();
  EXPECT_TRUE(c.on_hover.same(h.on_hover));
  EXPECT_EQ(h.on_hover.use_count(), 2u);
  ASSERT_TRUE(c.canvas_input);
  EXPECT_NE(c.canvas_input.get(), h.canvas_input.get());
  EXPECT_TRUE(c.canvas_input->on_wheel.same(h.canvas_input->on_wheel));
  EXPECT_EQ(c.canvas_input->gesture_buttons, 0b0101);
}

TEST(Handlers, OnlyThePressBuilderTurnsAGroupIntoAButton) {
  struct Case {
    std::string_view role;
    bool press;
    std::string_view expected;
  };
  const Case cases[] = {
      {role::kGroup, true, role::kButton}, {role::kText, true, role::kText},
      {role::kIcon, true, role::kIcon},    {role::kTextbox, true, role::kTextbox},
      {role::kGroup, false, role::kGroup},
  };
  for (const Case& c : cases) {
    El e;
    e.role = c.role;
    if (c.press) {
      e = std::move(e).on_press([](AppState&, Tx&) {});
    } else {
      e = std::move(e)
              .on_double_press([](AppState&, Tx&) {})
              .dismiss([](AppState&, Tx&) {}, true)
              .on_drag([](PlaygroundState&, Drag&, Tx&) {});
    }
    EXPECT_EQ(e.role, c.expected) << c.role << " press=" << c.press;
  }
}

TEST(Handlers, DismissStoresItsHandlerWithThePressFlag) {
  FakeDispatcher d;
  Node backdrop = mount(El().dismiss([](AppState&, Tx& tx) { tx.close_window(); }, false));
  ASSERT_TRUE(backdrop.handlers);
  EXPECT_FALSE(backdrop.handlers->dismiss_on_press);
  EXPECT_FALSE(d.press(backdrop));
  EXPECT_TRUE(d.dismiss(backdrop));
  EXPECT_EQ(d.pending.window_request, el::tx::WindowRequest::Close);
  Node overlay = mount(El().dismiss([](AppState&, Tx&) {}, true));
  EXPECT_TRUE(overlay.handlers->dismiss_on_press);
}

TEST(Handlers, ConsumingCallReleasesTheCapturedState) {
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  AppState app;
  auto f = el::handler_set::Action(
      States::call_handler([t = std::move(token)](AppState& s, Tx&) { s.presses += *t; }));
  Tx tx;
  std::move(f).consume(States::of(app), tx);
  EXPECT_EQ(app.presses, 7);
  EXPECT_FALSE(f);
  EXPECT_TRUE(watch.expired());
}

TEST(Handlers, ReadOnlyViewFindsEitherPart) {
  const AppState app{3, "x"};
  const PlaygroundState pg{5};
  const StatesRef both = StatesRef::of(app, pg);
  EXPECT_EQ(&both.get<AppState>(), &app);
  EXPECT_EQ(&both.get<PlaygroundState>(), &pg);
  auto peek =
      StatesRef::call_handler([](const PlaygroundState& s, int add) { return s.presses + add; });
  EXPECT_EQ(peek(both, 1), 6);
}

TEST(HandlersDeathTest, HandlerOfAnotherStateTypeStopsWithTheFixedMessage) {
  Node node = mount(El().on_press([](StoryState& s, Tx&) { ++s.presses; }));
  const char* message = "handler registered for a different state type than the app's";
  EXPECT_DEATH(
      {
        FakeDispatcher d;
        d.press(node);
      },
      message);
  EXPECT_DEATH(
      {
        FakeDispatcher d;
        d.hosts_playground = true;
        d.press(node);
      },
      message);
}

}  // namespace
}  // namespace quon
