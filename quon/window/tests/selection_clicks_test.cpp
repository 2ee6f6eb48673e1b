// Selecting static text with the pointer through the simulated window: repeated clicks select
// a word and then a line, a drag selects across two texts, Command+C puts the selection on the
// pasteboard, a Control+click opens the selection menu whose pick copies, a secondary press keeps
// its target and the link under it, and the cursor follows what lies under the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/testing/eventually.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "os/cg/key_codes.h"
#include "os/window/sim.h"
#include "quon/edit/text_edit.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/cursor.h"
#include "quon/runtime/selection/keyboard.h"
#include "quon/runtime/selection/selection_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/text_link.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace selection_clicks_test {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace ev = os::window::event;
namespace vk = os::cg::key;
using WKey = os::window::Key;
namespace kinds = quon::element::cursor;

struct Page {
  int owner_presses = 0;            // secondary presses the owning container heard
  std::vector<std::string> opened;  // links run
};

// One scope of selectable texts: a two-line text (y 0 to 40), a one-line text (40 to 60) and a text
// that is one link (60 to 80); below the scope a field (80 to 100) and a selectable text inside a
// container with its own secondary-press handler (100 to 120).
El page(const Page&, runtime::Cx&) {
  El owner = el::col().key("owner").w(200).h(20).child(
      el::text("owned text").key("t").w(200).h(20).selectable_text());
  owner.handlers_mut().on_secondary_press = el::handler_set::PointerAction(
      States::call_handler([](Page& p, const PointerEvent&, Tx&) { ++p.owner_presses; }));
  El link = el::text("open me").key("l").w(200).h(20).selectable_text();
  text::Link l = runtime::testing::text_link("app://here", 0, 7);
  link.text_mut().links.push_back(l);
  link.text_mut().on_link = element::Fn<void(States, std::string_view, Tx&)>(States::call_handler(
      [](Page& p, std::string_view target, Tx&) { p.opened.push_back(std::string(target)); }));
  return el::col()
      .key("root")
      .size(300, 200)
      .child(el::col()
                 .key("doc")
                 .selectable_text()
                 .child(el::text("alpha beta\nsecond line").key("a").w(200).h(40).selectable_text())
                 .child(el::text("other").key("b").w(200).h(20).selectable_text())
                 .child(std::move(link)))
      .child(el::text_input(edit::TextEdit{"typed"}, text::Font{}).key("f").size(160, 20))
      .child(std::move(owner));
}

class SelectionClicks : public testing::SimWindow {
 protected:
  // Control with the primary button: a secondary click.
  void control_click(ms at, float x, float y, std::optional<std::pair<float, float>> up = {}) {
    move(at, x, y);
    send(at + 1ms, ev::ModifiersChanged{os::window::kControl});
    button(at + 2ms, true);
    if (up) move(at + 5ms, up->first, up->second);
    button(at + 10ms, false);
    send(at + 12ms, ev::ModifiersChanged{0});
  }
  std::unique_ptr<runtime::Runtime<Page>> make() {
    return std::make_unique<runtime::Runtime<Page>>(runtime::testing::shared_text(), Page{}, page,
                                                    false, 300, 200, 2);
  }
};

TEST_F(SelectionClicks, RepeatedClicksSelectAWordThenALine) {
  struct Case {
    int clicks;
    std::string copied;
  };
  // Clicks 120 ms apart and 1 point from each other count on; a fourth stays at the line, which
  // takes its line feed with it.
  for (const Case& c : {Case{2, "alpha"}, Case{3, "alpha beta\n"}, Case{4, "alpha beta\n"}}) {
    SCOPED_TRACE(c.clicks);
    TearDown();
    SetUp();
    std::unique_ptr<runtime::Runtime<Page>> core = make();
    for (int k = 0; k < c.clicks; ++k)
      click(ms(100 + 120 * k), 3.0f + float(k % 2), 6);
    command_c(ms(700));
    run(*core, 800ms, {300, 200});
    EXPECT_EQ(pasted(c.copied), c.copied);
  }
}

TEST_F(SelectionClicks, AClickFivePointsAwayStartsOverAtOneClick) {
  std::unique_ptr<runtime::Runtime<Page>> core = make();
  click(100ms, 3, 6);
  click(220ms, 3, 6);
  click(340ms, 8, 6);  // a collapsed selection: nothing to copy
  command_c(700ms);
  bool collapsed = false;
  at(650ms, [&] {
    const auto& s = core->selection_stage.state;
    collapsed = s.anchor_path && !s.focus && s.anchor_offset == s.focus_offset;
  });
  run(*core, 800ms, {300, 200});
  EXPECT_TRUE(collapsed);
  EXPECT_TRUE(os::appkit::sim::pasteboard::items().empty());
}

TEST_F(SelectionClicks, ShiftClickExtendsInTheScopeAndALinkPressClearsAndRunsTheLink) {
  std::unique_ptr<runtime::Runtime<Page>> core = make();
  click(100ms, 1, 6);
  send(190ms, ev::ModifiersChanged{os::window::kShift});
  click(200ms, 190, 50);  // the end of "other"
  send(220ms, ev::ModifiersChanged{0});
  std::string extended;
  at(300ms, [&] { extended = runtime::selection::selected_text(*core).value_or(""); });
  // Shift with a press outside the scope (the owned text) starts over there.
  send(390ms, ev::ModifiersChanged{os::window::kShift});
  click(400ms, 3, 105);
  send(420ms, ev::ModifiersChanged{0});
  std::optional<std::string> restarted;
  at(500ms, [&] { restarted = core->selection_stage.state.anchor_path; });
  click(600ms, 3, 65);  // the link
  bool cleared = false;
  at(700ms, [&] { cleared = !core->selection_stage.state.anchor_path; });
  run(*core, 800ms, {300, 200});
  EXPECT_EQ(extended, "alpha beta\nsecond line\nother");
  EXPECT_EQ(restarted, "root/owner/t");
  EXPECT_TRUE(cleared);
  EXPECT_EQ(core->state.opened, std::vector<std::string>{"app://here"});
}

TEST_F(SelectionClicks, ADragSelectsAcrossTwoTexts) {
  std::unique_ptr<runtime::Runtime<Page>> core = make();
  move(100ms, 1, 6);
  button(110ms, true);
  move(150ms, 20, 30);
  move(200ms, 190, 50);  // right of the end of "other"
  button(250ms, false);
  command_c(400ms);
  run(*core, 500ms, {300, 200});
  const std::string want = "alpha beta\nsecond line\nother";
  EXPECT_EQ(pasted(want), want);
}

TEST_F(SelectionClicks, TheCursorFollowsWhatLiesUnderThePointer) {
  std::unique_ptr<runtime::Runtime<Page>> core = make();
  std::vector<kinds::Kind> seen;
  const auto look = [&](ms when) {
    at(when, [&] { seen.push_back(runtime::selection::pointer_cursor(*core).kind); });
  };
  move(100ms, 3, 65);  // the link
  look(120ms);
  move(150ms, 3, 90);  // the field
  look(170ms);
  move(200ms, 3, 45);  // plain selectable text
  look(220ms);
  move(250ms, 250, 150);  // nothing
  look(270ms);
  // A press on the field keeps its cursor while the pointer moves off it.
  move(300ms, 3, 90);
  button(310ms, true);
  move(330ms, 3, 45);
  look(350ms);
  button(360ms, false);
  look(380ms);
  run(*core, 450ms, {300, 200});
  const std::vector<kinds::Kind> want{kinds::Kind::Pointer, kinds::Kind::Text, kinds::Kind::Arrow,
                                      kinds::Kind::Arrow,   kinds::Kind::Text, kinds::Kind::Arrow};
  EXPECT_EQ(seen, want);
}

TEST_F(SelectionClicks, ControlClickOnTextSelectsTheWordAndItsMenuCopiesIt) {
  std::unique_ptr<runtime::Runtime<Page>> core = make();
  quon::runtime::frame::own(*core).interaction_log = true;
  control_click(100ms, 3, 6);
  std::optional<runtime::menus::Item> item;
  size_t menus = 0;
  std::string selected;
  at(200ms, [&] {
    menus = core->turn_state.popup_queue.size();
    if (menus == 1 && core->turn_state.popup_queue.front()->menu.entries.size() == 1)
      if (const auto* i = std::get_if<runtime::menus::Item>(
              &core->turn_state.popup_queue.front()->menu.entries[0]))
        item = *i;
    selected = runtime::selection::selected_text(*core).value_or("");
    // What the native menu does with the user's pick.
    EXPECT_TRUE(runtime::host::popup_menu_pick(*core, "copy"));
  });
  move(250ms, 4, 6);  // the next event's turn serves the clipboard
  run(*core, 400ms, {300, 200});
  EXPECT_EQ(menus, 1u);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, "copy");
  EXPECT_EQ(item->title, "Copy");
  EXPECT_TRUE(item->enabled);
  EXPECT_EQ(item->shortcut, element::Shortcut::from_str("cmd+c").value());
  EXPECT_EQ(selected, "alpha");
  EXPECT_EQ(pasted("alpha"), "alpha");
  EXPECT_NE(std::find(core->log.begin(), core->log.end(), "selection menu root/doc/a"),
            core->log.end());
}

TEST_F(SelectionClicks, ASecondaryClickEndingElsewhereOrOwnedByAnAncestorOpensNoMenu) {
  std::unique_ptr<runtime::Runtime<Page>> core = make();
  control_click(100ms, 3, 6, std::pair{3.0f, 45.0f});  // released over "other"
  control_click(200ms, 3, 105);                        // inside the owning container
  size_t menus = 1;
  bool selection = true;
  at(300ms, [&] {
    menus = core->turn_state.popup_queue.size();
    selection = core->selection_stage.state.anchor_path.has_value();
  });
  run(*core, 400ms, {300, 200});
  EXPECT_EQ(menus, 0u);
  EXPECT_FALSE(selection);
  EXPECT_EQ(core->state.owner_presses, 1);
}

TEST_F(SelectionClicks, ASecondaryPressKeepsItsTargetAndTheLinkUnderIt) {
  std::unique_ptr<runtime::Runtime<Page>> core = make();
  struct Seen {
    std::optional<std::string> key;
    std::optional<size_t> link;
  };
  std::vector<Seen> seen;
  const auto look = [&](ms when) {
    at(when, [&] {
      seen.push_back({core->host_state.pointer_key, core->host_state.hovered_link});
    });
  };
  const auto right_click = [&](ms when, float x, float y) {
    move(when, x, y);
    button(when + 1ms, true, os::window::MouseButton::Right);
    button(when + 10ms, false, os::window::MouseButton::Right);
  };
  right_click(100ms, 3, 65);  // the link
  look(150ms);
  control_click(200ms, 3, 45);  // plain selectable text
  look(250ms);
  right_click(300ms, 250, 150);  // nothing
  look(350ms);
  run(*core, 400ms, {300, 200});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].key, std::optional<std::string>("root/doc/l"));
  EXPECT_EQ(seen[0].link, std::optional<size_t>(0));
  EXPECT_EQ(seen[1].key, std::optional<std::string>("root/doc/b"));
  EXPECT_EQ(seen[1].link, std::nullopt);
  EXPECT_EQ(seen[2].key, std::nullopt);
}

}  // namespace
}  // namespace selection_clicks_test
}  // namespace quon::window
