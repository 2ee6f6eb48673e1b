// Focus after the commit: modal scopes that open pull focus in and remember where it was, scopes
// that close give it back, and focus inside a group that follows its preferred member moves
// there.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/tests/apply_fixture.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime {
namespace {

using apply_testing::ApplyTest;

// What the view shows: an outside button, optionally another outside element, and dialogs,
// each a modal element with its own focusable children.
struct View {
  bool button = true;
  std::string button_key = "button";
  bool other = false;                // "root/dialogx", outside a dialog named "root/dialog"
  std::vector<std::string> dialogs;  // keys, each nested inside the one before
  bool dialog_children = true;
};

View with_dialogs(std::vector<std::string> dialogs, bool other = false) {
  View v;
  v.dialogs = std::move(dialogs);
  v.other = other;
  return v;
}

El focusable_box(const std::string& key) {
  return el::row().key(key).size(40, 20).focusable(true);
}

El build(const View& v) {
  El root = el::col().key("root").size(400, 300);
  if (v.button) root = std::move(root).child(focusable_box(v.button_key));
  if (v.other) root = std::move(root).child(focusable_box("dialogx"));
  std::optional<El> inner;
  for (size_t i = v.dialogs.size(); i-- > 0;) {
    El d = el::col().key(v.dialogs[i]).size(200, 100);
    if (v.dialog_children) d = std::move(d).child(focusable_box("ok")).child(focusable_box("no"));
    if (inner) d = std::move(d).child(std::move(*inner));
    inner = std::move(d);
  }
  if (inner) root = std::move(root).child(std::move(*inner));
  return root;
}

// Dialogs are modal: every node whose key is a dialog's gets a dismiss handler.
void modal(std::vector<Node>& nodes) {
  for (Node& n : nodes) {
    if (n.key && n.key->starts_with("dialog") && *n.key != "dialogx") n.dismiss = true;
  }
}

class FocusTest : public ApplyTest {
 protected:
  void show(const View& v) {
    commit::own(rt).focus_at_commit = rt.input_state.focus;  // as the commit driver does
    commit(build(v), modal);
    at(t += 0.05);
  }
  void focus_on(std::optional<std::string> key) {
    input::focus::set_focus(rt, std::move(key), true);
  }
  std::optional<std::string> focused() const { return rt.input_state.focus; }

  double t = 0;
};

constexpr const char* kButton = "root/button";
constexpr const char* kDialog = "root/dialog";
constexpr const char* kOk = "root/dialog/ok";

TEST_F(FocusTest, DialogTakesFocusAndGivesItBackWhenItCloses) {
  show({});
  focus_on(kButton);
  show(with_dialogs({"dialog"}));
  EXPECT_EQ(focused(), kOk);
  ASSERT_EQ(rt.apply_state.focus_returns.size(), 1u);
  EXPECT_EQ(rt.apply_state.focus_returns[0].scope, kDialog);
  EXPECT_EQ(rt.apply_state.focus_returns[0].restore, kButton);

  show({});
  EXPECT_EQ(focused(), kButton);
  EXPECT_TRUE(rt.apply_state.focus_returns.empty());
  EXPECT_TRUE(rt.input_state.focus_visible);  // the keyboard flag is passed on
}

TEST_F(FocusTest, FocusIsClearedWhenTheElementToReturnToIsGone) {
  show({});
  focus_on(kButton);
  show(with_dialogs({"dialog"}));
  View gone;
  gone.button = false;
  show(gone);
  EXPECT_EQ(focused(), std::nullopt);
}

TEST_F(FocusTest, ReKeyedElementDoesNotTakeFocusBack) {
  show({});
  focus_on(kButton);
  show(with_dialogs({"dialog"}));
  View renamed;
  renamed.button_key = "renamed";
  show(renamed);
  EXPECT_EQ(focused(), std::nullopt);
}

TEST_F(FocusTest, FocusMovedInsideByTheViewRemembersTheFocusFromBefore) {
  show({});
  focus_on(kButton);
  commit::own(rt).focus_at_commit = rt.input_state.focus;
  // The view focuses a field of the dialog in the commit that opens it.
  focus_on("root/dialog/no");
  commit(build(with_dialogs({"dialog"})), modal);
  EXPECT_EQ(focused(), "root/dialog/no");
  ASSERT_EQ(rt.apply_state.focus_returns.size(), 1u);
  EXPECT_EQ(rt.apply_state.focus_returns[0].restore, kButton);
}

TEST_F(FocusTest, OpenDialogPullsLostFocusBackOnEveryCommit) {
  show({});
  show(with_dialogs({"dialog"}));
  EXPECT_EQ(focused(), kOk);
  for (int i = 0; i < 2; ++i) {
    focus_on(std::nullopt);
    show(with_dialogs({"dialog"}));
    EXPECT_EQ(focused(), kOk) << i;
  }
  focus_on(kButton);  // outside the scope
  show(with_dialogs({"dialog"}));
  EXPECT_EQ(focused(), kOk);
  EXPECT_EQ(rt.apply_state.focus_returns.size(), 1u);
}

TEST_F(FocusTest, DialogWithoutTabStopsTakesFocusItself) {
  show({});
  focus_on(kButton);
  View empty = with_dialogs({"dialog"});
  empty.dialog_children = false;
  show(empty);
  EXPECT_EQ(focused(), kDialog);
}

TEST_F(FocusTest, ScopeEndsAtASegmentBoundary) {
  struct Case {
    const char* focus;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"root/dialog/ok", kButton},       // inside the closed scope: back to the button
      {"root/dialogx", "root/dialogx"},  // outside and live: stays
      {"root/button", "root/button"},
  };
  for (const Case& c : cases) {
    show(with_dialogs({}, true));
    focus_on(kButton);
    show(with_dialogs({"dialog"}, true));
    focus_on(c.focus);
    show(with_dialogs({}, true));
    EXPECT_EQ(focused(), c.expected) << c.focus;
  }
}

TEST_F(FocusTest, NestedDialogsUnwindInnerFirst) {
  show({});
  focus_on(kButton);
  show(with_dialogs({"dialog"}));
  show(with_dialogs({"dialog", "dialog2"}));
  ASSERT_EQ(rt.apply_state.focus_returns.size(), 2u);
  EXPECT_EQ(rt.apply_state.focus_returns[1].scope, "root/dialog/dialog2");
  EXPECT_EQ(rt.apply_state.focus_returns[1].restore, kOk);
  EXPECT_EQ(focused(), "root/dialog/dialog2/ok");

  show({});
  EXPECT_TRUE(rt.apply_state.focus_returns.empty());
  EXPECT_EQ(focused(), kButton);
}

TEST_F(FocusTest, OpenNewerDialogKeepsTheOlderEntries) {
  show({});
  focus_on(kButton);
  // Two scopes side by side: the older one first, then a later, topmost one.
  show(with_dialogs({"dialog"}));
  commit(el::col()
             .key("root")
             .size(400, 300)
             .child(focusable_box("button"))
             .child(el::col().key("dialog").size(100, 50).child(focusable_box("ok")))
             .child(el::col().key("dialog2").size(100, 50).child(focusable_box("ok"))),
         modal);
  ASSERT_EQ(rt.apply_state.focus_returns.size(), 2u);
  // The older dialog goes while the newer one stays open: nothing is unwound.
  commit(el::col()
             .key("root")
             .size(400, 300)
             .child(focusable_box("button"))
             .child(el::col().key("dialog2").size(100, 50).child(focusable_box("ok"))),
         modal);
  EXPECT_EQ(rt.apply_state.focus_returns.size(), 2u);
  EXPECT_EQ(focused(), "root/dialog2/ok");
  commit(build({}), modal);
  EXPECT_TRUE(rt.apply_state.focus_returns.empty());
  EXPECT_EQ(focused(), kButton);
}

TEST_F(FocusTest, PointerKeysAreClearedOnceWhenAScopeOpens) {
  show({});
  input::PointerState& p = input::own(rt).pointer;
  p.press_key = kButton;
  p.secondary_key = kButton;
  p.hover_key = kButton;
  show(with_dialogs({"dialog"}));
  EXPECT_FALSE(p.press_key || p.secondary_key || p.hover_key);
  p.press_key = kOk;
  show(with_dialogs({"dialog"}));
  EXPECT_EQ(p.press_key, kOk);
}

// A tab list: a group whose preferred member is the selected tab, with a text input inside.
El tabs(bool follows, const char* selected = "two") {
  El list = el::row().key("tabs").size(300, 40);
  list.focus_mut().group = true;
  list.focus_mut().focus_follows_preferred = follows;
  for (const char* k : {"one", "two", "three"}) {
    El tab = focusable_box(k);
    tab.focus_mut().preferred = std::string_view(k) == selected;
    list = std::move(list).child(std::move(tab));
  }
  list = std::move(list).child(el::row().key("search").size(60, 20));
  return el::col().key("root").size(400, 300).child(std::move(list));
}

void search_is_input(std::vector<Node>& nodes) {
  for (Node& n : nodes) {
    if (n.key_path == "root/tabs/search") n.input.emplace();
  }
}

TEST_F(FocusTest, FocusInAGroupFollowingItsPreferredMemberMovesThere) {
  struct Case {
    bool follows;
    const char* selected;
    const char* focus;
    const char* expected;
  };
  const Case cases[] = {
      {true, "two", "root/tabs/one", "root/tabs/two"},
      {true, "three", "root/tabs/two", "root/tabs/three"},  // the selection moved
      {true, "two", "root/tabs/two", "root/tabs/two"},
      {true, "two", "root/tabs/search", "root/tabs/search"},  // a text input keeps it
      {true, "two", "root/tabs", "root/tabs"},  // the group itself belongs to no group
      {false, "two", "root/tabs/one", "root/tabs/one"},
  };
  for (const Case& c : cases) {
    commit(tabs(c.follows, c.selected), search_is_input);
    at(t += 0.05);
    focus_on(c.focus);
    commit(tabs(c.follows, c.selected), search_is_input);
    EXPECT_EQ(focused(), c.expected) << c.focus << " " << c.follows;
  }
}

TEST_F(FocusTest, GroupSkipsAPreferredMemberThatCannotTakeFocus) {
  auto selected_hidden = [](std::vector<Node>& nodes) {
    for (Node& n : nodes) {
      if (n.key_path == "root/tabs/two") n.opacity = 0;
    }
  };
  commit(tabs(true), selected_hidden);
  at(0.05);
  focus_on("root/tabs/one");
  commit(tabs(true), selected_hidden);
  EXPECT_EQ(focused(), "root/tabs/one");
}

}  // namespace
}  // namespace quon::runtime
