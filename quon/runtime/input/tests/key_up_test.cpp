// Key-up routing over a committed view: the order in which the element that saw the press, the
// focused element and their ancestors hear a release, the modal fallback, the press key kept
// while presses are outstanding, and the concealed line of a password field.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/keys.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::input {
namespace key_up_test {
namespace {

using Log = std::vector<std::string>;

struct Ui {
  bool dialog = false;
  std::optional<std::string> takes;  // the one handler that takes the release
  Log log;
};

El heard(El e, const std::string& name) {
  e.focus_mut().keys[element::FocusSpec::kKeyUpSlot] = Rc<element::KeyHandler>::make(
      element::KeyHandler{element::Fn<bool(States, const KeyEvent&, Tx&)>(
          States::call_handler([name](Ui& u, const KeyEvent&, Tx&) {
            u.log.push_back(name);
            return u.takes == name;
          }))});
  return e;
}

// root ─ a, panel ─ b, a password field; with `dialog`, a modal dialog ─ x, y after them.
El view(const Ui& u, Cx&) {
  El root = heard(el::col().key("root").size(400, 300), "root");
  root = std::move(root)
             .child(heard(el::row().key("a").size(40, 20).focusable(true), "a"))
             .child(heard(el::col().key("panel").size(200, 40), "panel")
                        .child(heard(el::row().key("b").size(40, 20).focusable(true), "b")));
  edit::TextEdit secret("pw");
  secret.set_secure(true);
  root = std::move(root).child(
      heard(el::text_input(secret, text::Font{}).key("pw").size(80, 20), "pw"));
  if (u.dialog) {
    El d = heard(el::col().key("dialog").size(200, 100), "dialog").dismiss([](Ui&, Tx&) {}, false);
    root = std::move(root).child(std::move(d)
                                     .child(heard(el::row().key("x").size(40, 20), "x"))
                                     .child(heard(el::row().key("y").size(40, 20), "y")));
  }
  return root;
}

class KeyUp : public ::testing::Test {
 protected:
  KeyUp() : rt(testing::shared_text(), Ui{}, view, true, 400, 300, 1) { frame(); }
  void frame() { frame::run(rt, 0, 0.016); }
  // A press with focus at `at`, focus then moved to `then`, and the release.
  bool press_release(std::optional<std::string> at, std::optional<std::string> then) {
    input::own(rt).focus = std::move(at);
    note_key_down(rt, false);
    input::own(rt).focus = std::move(then);
    Tx fx;
    return route_key_up(rt, element::KeyEvent::named(element::Key::Kind::Enter), fx);
  }
  Runtime<Ui> rt;
};

TEST_F(KeyUp, CandidatesComeInPressThenFocusOrderWithTheModalFallback) {
  struct Case {
    const char* name;
    bool dialog;
    std::optional<std::string> press, focus;
    Log heard;
  };
  const Case cases[] = {
      {"focus moved on key-down: the press side first, then the focus chain inside out",
       false,
       "root/a",
       "root/panel/b",
       {"a", "b", "panel", "root"}},
      {"same element", false, "root/panel/b", "root/panel/b", {"b", "panel", "root"}},
      {"nothing pressed or focused: every handler, later nodes first",
       false,
       std::nullopt,
       std::nullopt,
       {"pw", "b", "panel", "a", "root"}},
      {"focus on the modal's root: it, then its elements later first",
       true,
       "root/dialog",
       "root/dialog",
       {"dialog", "y", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt.state.dialog = c.dialog;
    rt.state.log.clear();
    frame::own(rt).dirty = true;
    frame();
    input::own(rt).key_release = {};
    EXPECT_FALSE(press_release(c.press, c.focus));
    EXPECT_EQ(rt.state.log, c.heard);
  }
}

TEST_F(KeyUp, ThePressKeySurvivesWhilePressesAreOutstanding) {
  input::own(rt).focus = "root/a";
  note_key_down(rt, false);
  note_key_down(rt, false);
  input::own(rt).focus = "root/panel/b";
  Tx fx;
  const KeyEvent enter = element::KeyEvent::named(element::Key::Kind::Enter);
  route_key_up(rt, enter, fx);
  EXPECT_EQ(rt.input_state.key_release.press_key, "root/a");
  rt.state.log.clear();
  route_key_up(rt, enter, fx);
  EXPECT_EQ(rt.state.log.front(), "a") << "the second release still reaches the press target";
  EXPECT_FALSE(rt.input_state.key_release.press_key);
}

TEST_F(KeyUp, AReleaseTakenInAPasswordFieldIsLoggedRedacted) {
  frame::own(rt).interaction_log = true;
  struct Case {
    const char* takes;
    const char* line;
  };
  const Case cases[] = {{"pw", "key-up [redacted]"}, {"a", "key-up Enter"}};
  for (const Case& c : cases) {
    rt.state.takes = c.takes;
    rt.log.clear();
    const std::string at = std::string(c.takes) == "pw" ? "root/pw" : "root/a";
    EXPECT_TRUE(press_release(at, at));
    EXPECT_EQ(rt.log, (Log{c.line}));
  }
}

}  // namespace
}  // namespace key_up_test
}  // namespace quon::runtime::input
