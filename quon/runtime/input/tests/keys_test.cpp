// Where a key goes over a committed view: the on_key handlers a press bubbles through, the
// focused element's physical-key handler with its sink and mark, and vertical scroll targets.
#include "quon/runtime/input/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::input {
namespace keys_test {
namespace {

using element::KeyEvent;
using element::PhysicalInput;

// Who was called, in order, with the mark each handler found on its sink.
struct Calls {
  std::vector<std::string> heard;
  std::vector<uint8_t> marks_seen;
  bool physical_takes = false;
  std::vector<bool> repeats;
};

// A key handler that notes itself, leaves `mark` on the sink and answers `takes`.
auto noting(std::string name, bool takes, uint8_t mark) {
  return [name, takes, mark](Calls& c, const KeyEvent&, Tx& fx) {
    c.heard.push_back(name);
    c.marks_seen.push_back(fx.mark);
    fx.mark = mark;
    return takes;
  };
}

// outer (takes) ─ middle (no handler) ─ inner (declines, marks) ─ field (declines, marks), and a
// disabled box (its handler would take) ─ locked (declines); a tall and a short scroll view.
El view(const Calls&, Cx&) {
  return el::col()
      .size(400, 300)
      .child(el::col()
                 .key("outer")
                 .size(400, 100)
                 .on_key(noting("outer", true, 0))
                 .child(el::col().key("middle").size(400, 80).child(
                     el::col()
                         .key("inner")
                         .size(400, 60)
                         .on_key(noting("inner", false, 3))
                         .child(el::row()
                                    .key("field")
                                    .size(40, 20)
                                    .focusable(true)
                                    .on_key(noting("field", false, 5))
                                    .on_physical_key([](Calls& c, const PhysicalInput&, Tx& fx) {
                                      c.heard.push_back("physical");
                                      c.repeats.push_back(fx.repeat);
                                      fx.mark = 9;
                                      fx.wake_after(1, 0);
                                      return c.physical_takes;
                                    })))))
      .child(el::col()
                 .key("box")
                 .size(400, 40)
                 .disable(true)
                 .on_key(noting("box", true, 0))
                 .child(el::row().key("locked").size(40, 20).focusable(true).on_key(
                     noting("locked", false, 0))))
      .child(el::col().key("tall").size(400, 50).scroll().child(el::col().size(400, 200)))
      .child(el::col().key("short").size(400, 50).scroll().child(el::col().size(400, 50)));
}

class KeyTarget : public ::testing::Test {
 protected:
  KeyTarget() : rt(testing::shared_text(), Calls{}, view, true, 400, 300, 1) { rt.commit({}); }

  uint32_t node(std::string_view key) {
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      if (rt.nodes[i].key && *rt.nodes[i].key == key) return i;
    ADD_FAILURE() << "no node " << key;
    return 0;
  }
  // Runs the chain from the node for Cmd+K and answers whether a handler took it.
  bool press_at(std::string_view key, Tx& fx) {
    const KeyEvent k = KeyEvent::command(U'k', {.cmd = true, .logo = true});
    return run_key_handlers(key_handler_chain(rt, node(key)), rt.states(), k, fx);
  }

  Runtime<Calls> rt;
};

TEST_F(KeyTarget, APressBubblesInnermostFirstAndADecliningHandlerLeavesNoMark) {
  Tx fx;
  EXPECT_TRUE(press_at("field", fx));
  EXPECT_EQ(rt.state.heard, (std::vector<std::string>{"field", "inner", "outer"}));
  EXPECT_EQ(rt.state.marks_seen, (std::vector<uint8_t>{0, 0, 0})) << "cleared after each no";
}

TEST_F(KeyTarget, AllDecliningAnswersFalseWithTheMarkCleared) {
  rt.state = {};
  Tx fx;
  const KeyEvent k = KeyEvent::named(element::Key::Kind::Escape);
  const auto chain = key_handler_chain(rt, node("inner"));
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_FALSE(run_key_handlers({chain[0]}, rt.states(), k, fx));
  EXPECT_EQ(fx.mark, 0);
}

TEST_F(KeyTarget, ADisabledContainerEndsTheWalkBeforeItsHandlersAndThoseAbove) {
  EXPECT_TRUE(key_handler_chain(rt, node("locked")).empty());
  EXPECT_TRUE(key_handler_chain(rt, node("box")).empty());
  Tx fx;
  EXPECT_FALSE(press_at("locked", fx));
  EXPECT_TRUE(rt.state.heard.empty());
  // Only the nodes with a handler are collected.
  EXPECT_EQ(key_handler_chain(rt, node("middle")).size(), 1u);
}

TEST_F(KeyTarget, ThePhysicalHandlerOfTheFocusedElementGetsARepeatInItsOwnSink) {
  const PhysicalInput held{PhysicalInput::Transition{{}, true, true, 19}};
  Tx fx;
  uint8_t mark = 1;
  EXPECT_FALSE(focused_key_handler(rt, held, fx, mark)) << "no focus";
  EXPECT_TRUE(rt.state.heard.empty());

  input::own(rt).focus = rt.nodes[node("field")].key_path;
  EXPECT_FALSE(focused_key_handler(rt, held, fx, mark));
  EXPECT_EQ(rt.state.repeats, (std::vector<bool>{true}));
  EXPECT_EQ(fx.wakes.size(), 1u) << "merged though the handler declined";
  EXPECT_EQ(fx.mark, 0) << "a declining handler's mark is dropped";
  EXPECT_EQ(mark, 1);

  rt.state.physical_takes = true;
  EXPECT_TRUE(focused_key_handler(rt, {PhysicalInput::FocusLost{}}, fx, mark));
  EXPECT_EQ(rt.state.repeats, (std::vector<bool>{true, false}));
  EXPECT_EQ(fx.wakes.size(), 2u);
  EXPECT_EQ(mark, 9) << "the caller's mark takes the handler's";
  mark = 0;
  EXPECT_TRUE(focused_key_handler(rt, {PhysicalInput::FocusLost{}}, fx, mark));
  EXPECT_EQ(mark, 0) << "a caller's mark of 0 stays";

  input::own(rt).focus = rt.nodes[node("locked")].key_path;
  EXPECT_FALSE(focused_key_handler(rt, {PhysicalInput::FocusLost{}}, fx, mark))
      << "an element without a physical handler";
}

TEST_F(KeyTarget, OnlyAScrollViewWithRoomBeyondHalfAPointCanScrollVertically) {
  auto& scrolls = scroll::own(rt).scrolls;
  const NodeId tall = rt.nodes[node("tall")].id, short_view = rt.nodes[node("short")].id;
  scrolls[tall].max_y = 150;  // the content's 200 points in a 50-point view
  scrolls[short_view].max_y = 0;
  EXPECT_TRUE(can_scroll_y(rt, node("tall")));
  EXPECT_FALSE(can_scroll_y(rt, node("short"))) << "content fits";
  EXPECT_FALSE(can_scroll_y(rt, node("outer"))) << "no scroll setting";
  scrolls[tall].max_y = 0.5;
  EXPECT_FALSE(can_scroll_y(rt, node("tall"))) << "0.5 points is no room";
  scrolls.erase(tall);
  EXPECT_FALSE(can_scroll_y(rt, node("tall"))) << "no scroll state";
}

}  // namespace
}  // namespace keys_test
}  // namespace quon::runtime::input
