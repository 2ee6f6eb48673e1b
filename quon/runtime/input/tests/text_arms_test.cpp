// Pastes and accessibility requests queued as actions and run by the frame turn: which field or
// element a paste reaches and what it inserts, and the accessibility edits and scroll steps.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/tests/pointer_rig.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::input {
namespace text_arms_test {
namespace {

using Log = std::vector<std::string>;

struct Ui {
  edit::TextEdit field{"old"};
  bool secure = false;
  bool hook_takes = false;
  bool window_paste = false;  // the root takes pastes
  Log log;
};

using pointer_rig::handler;

// A field bound to `field`, a button, and a scroll view 100 points wide and 50 tall over
// content of 300 by 200.
El view(const Ui& u, Cx&) {
  edit::TextEdit shown = u.field;
  if (u.secure) shown.set_secure(true);
  El f = el::text_input(shown, text::Font{}).key("field").size(160, 24).single_line();
  f.input->hooks[0] = Rc<std::function<void()>>::make([] {});
  element::InputHandlers& h = f.input->handlers;
  h.binding = element::Fn<edit::TextEdit&(States)>(
      handler([](Ui& u) -> edit::TextEdit& { return u.field; }));
  h.paste = element::Fn<bool(States, const ClipboardContent&, Tx&)>(
      handler([](Ui& u, const ClipboardContent& c, Tx&) {
        u.log.push_back("hook " + std::string(c.view()));
        return u.hook_takes;
      }));
  El root = el::col().key("root").size(400, 300);
  if (u.window_paste)
    root.handlers_mut().on_paste =
        el::handler_set::Paste(handler([](Ui& u, const ClipboardContent& c, Tx&) {
          u.log.push_back("window " + std::string(c.view()));
          return true;
        }));
  return std::move(root)
      .child(std::move(f))
      .child(el::row().key("button").size(60, 20).focusable(true))
      .child(el::col().key("list").size(100, 50).scroll().child(el::col().size(300, 200)));
}

class TextArms : public ::testing::Test {
 protected:
  TextArms() : rt(testing::shared_text(), Ui{}, view, true, 400, 300, 1) { frame(); }
  void frame() { frame::run(rt, 0, 0.016); }
  void run(Action a) {
    rt.log.clear();
    input::own(rt).actions.push(std::move(a));
    frame();
  }
  std::vector<std::string> paste_lines() const {
    std::vector<std::string> out;
    for (const std::string& l : rt.log)
      if (l.starts_with("paste") || l.starts_with("a11y")) out.push_back(l);
    return out;
  }
  Runtime<Ui> rt;
};

ClipboardContent rich(std::string_view plain, std::string_view html) {
  return ClipboardContent::plain(plain).with_html(html);
}

TEST_F(TextArms, APasteReachesTheFocusedFieldItsHookOrTheWindow) {
  struct Case {
    const char* name;
    std::optional<std::string> focus;
    std::optional<std::string> target;
    bool secure = false, hook_takes = false, window_paste = false;
    ClipboardContent content;
    std::string text;  // the field's text after
    Log log;
    Log lines;
  };
  const Case cases[] = {
      {"plain text at the caret",
       "root/field",
       "root/field",
       false,
       false,
       false,
       ClipboardContent::plain("!"),
       "old!",
       {"hook !"},
       {"paste field"}},
      {"HTML into a secure field inserts the plain text only",
       "root/field",
       "root/field",
       true,
       false,
       false,
       rich("pw", "<b>pw</b>"),
       "oldpw",
       {"hook pw"},
       {"paste field"}},
      {"a hook that takes it inserts nothing and the paste still counts",
       "root/field",
       "root/field",
       false,
       true,
       false,
       ClipboardContent::plain("!"),
       "old",
       {"hook !"},
       {"paste field"}},
      {"meant for the field after it lost focus: dropped",
       "root/button",
       "root/field",
       false,
       false,
       true,
       ClipboardContent::plain("!"),
       "old",
       {},
       {}},
      {"no input and no paste handler: not handled",
       "root/button",
       std::nullopt,
       false,
       false,
       false,
       ClipboardContent::plain("!"),
       "old",
       {},
       {}},
      {"nothing focused: the window's paste handler",
       std::nullopt,
       std::nullopt,
       false,
       false,
       true,
       ClipboardContent::plain("!"),
       "old",
       {"window !"},
       {"paste window"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt.state = Ui{};
    rt.state.secure = c.secure;
    rt.state.hook_takes = c.hook_takes;
    rt.state.window_paste = c.window_paste;
    frame::own(rt).dirty = true;
    frame();
    input::own(rt).focus = c.focus;
    run(act::PasteContent{c.content, c.target});
    EXPECT_EQ(rt.state.field.text, c.text);
    EXPECT_EQ(rt.state.log, c.log);
    EXPECT_EQ(paste_lines(), c.lines);
  }
}

TEST_F(TextArms, AccessibilityEditsFocusTheFieldAndReplaceOrSelect) {
  using Kind = A11yRequest::Kind;
  struct Case {
    const char* name;
    Kind kind;
    const char* text;
    uint64_t start, end;
    std::string after;
    std::pair<size_t, size_t> selection;  // anchor, caret
  };
  const Case cases[] = {
      {"set value replaces the whole text", Kind::SetValue, "new", 0, 0, "new", {3, 3}},
      {"replace selected text inserts at the caret",
       Kind::ReplaceText,
       "er",
       0,
       0,
       "older",
       {5, 5}},
      {"set selection selects the range", Kind::SetSelection, "", 1, 3, "old", {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt.state = Ui{};
    frame::own(rt).dirty = true;
    frame();
    input::own(rt).focus.reset();
    input::own(rt).focus_visible = false;
    A11yRequest r;
    r.kind = c.kind;
    r.text = c.text;
    r.start = c.start;
    r.end = c.end;
    run(act::A11y{"root/field", r});
    EXPECT_EQ(rt.input_state.focus, "root/field");
    EXPECT_TRUE(rt.input_state.focus_visible);
    EXPECT_EQ(rt.state.field.text, c.after);
    EXPECT_EQ((std::pair{rt.state.field.anchor, rt.state.field.caret}), c.selection);
    EXPECT_EQ(paste_lines(), (Log{"a11y edit root/field"}));
  }
}

TEST_F(TextArms, AccessibilityScrollStepsAreFortyPointsOrNineTenthsOfTheViewport) {
  struct Case {
    const char* name;
    int32_t dx, dy;
    bool page;
    std::optional<std::pair<float, float>> to;  // the scroll-to target
    std::optional<int32_t> pages;
  };
  // The list is 100 by 50 points, scrolled to (10, 20).
  const Case cases[] = {
      {"one step right", 1, 0, false, std::pair{50.f, 20.f}, std::nullopt},
      {"two steps up", 0, -2, false, std::pair{10.f, -60.f}, std::nullopt},
      {"a page down only pages", 0, 1, true, std::nullopt, 1},
      {"a page right moves nine tenths of the width", 1, 1, true, std::pair{100.f, 65.f},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& [id, s] : scroll::own(rt).scrolls) {
      s.offset_x = 10;
      s.offset_y = 20;
    }
    frame::own(rt).turn_effects = {};
    A11yRequest r;
    r.kind = A11yRequest::Kind::ScrollBy;
    r.flag = uint8_t(c.page);
    r.dx = c.dx;
    r.dy = c.dy;
    input::own(rt).actions.push(act::A11y{"root/list", r});
    Tx fx;
    ASSERT_TRUE(dispatch_action(rt, input::own(rt).actions.take().front(), fx));
    const frame::TurnFx& more = rt.turn_state.turn_effects;
    if (c.to) {
      ASSERT_EQ(more.scroll_to_key.size(), 1u);
      EXPECT_EQ(more.scroll_to_key[0].x, c.to->first);
      EXPECT_EQ(more.scroll_to_key[0].y, c.to->second);
    } else {
      EXPECT_TRUE(more.scroll_to_key.empty());
    }
    if (c.pages) {
      ASSERT_EQ(more.pages.size(), 1u);
      EXPECT_EQ(more.pages[0].pages, *c.pages);
    } else {
      EXPECT_TRUE(more.pages.empty());
    }
  }
}

}  // namespace
}  // namespace text_arms_test
}  // namespace quon::runtime::input
