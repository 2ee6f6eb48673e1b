// Arrow keys in focus groups, stepper keys and the built-in key commands, sent as key events
// through the simulated window: focus moves per group role, steps reach a slider, the
// context-menu key reaches the nearest secondary-press handler, Cmd+A and Cmd+C copy the
// selection (a stale one is not copied), and paging keys scroll the focused, pointed or first
// scroll view.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/eventually.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "os/cg/key_codes.h"
#include "os/cv/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/element/events.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/selection_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/handler.h"
#include "quon/window/host.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace key_commands_test {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace ev = os::window::event;
namespace vk = os::cg::key;
using WKey = os::window::Key;
using Log = std::vector<std::string>;

struct Keys {
  Log log;
  bool show_label = true;
  std::function<El(const Keys&)> build;
};

using runtime::testing::handler;

El item(const std::string& key, std::string_view role = "group") {
  El e = el::row().key(key).size(60, 20).focusable(true).label(key).on_press(
      [key](Keys& k, Tx&) { k.log.push_back("press " + key); });
  if (role != "group") e.role = role;
  return e;
}

// A group of four members keyed by the prefix and 0..3, with the group and member roles.
El group_of(std::string_view role, std::string_view member_role, const std::string& prefix,
            bool highlight = false) {
  El g = el::col().key("g").size(200, 100);
  g.role = role;
  g.focus_mut().group = true;
  for (int i = 0; i < 4; ++i) {
    El m = item(prefix + std::to_string(i), member_role);
    if (highlight) m.focus_mut().highlight = element::Color{0.2f, 0.4f, 0.8f, 1};
    g = std::move(g).child(std::move(m));
  }
  return el::col().key("root").size(300, 300).child(std::move(g));
}

// A slider that logs its steps, with or without a jump to its ends, inside a list group.
El slider(bool to_end) {
  El s = el::row().key("s").size(100, 20).focusable(true).on_step(
      [](Keys& k, int32_t step, Tx&) { k.log.push_back("step " + std::to_string(step)); });
  if (to_end)
    s = std::move(s).on_step_to_end(
        [](Keys& k, bool end, Tx&) { k.log.push_back(end ? "to end" : "to start"); });
  El g = el::col().key("g").size(200, 100);
  g.role = "list";
  g.focus_mut().group = true;
  return el::col().key("root").size(300, 300).child(
      std::move(g).child(item("first")).child(std::move(s)));
}

class KeyCommands : public testing::SimWindow {
 protected:
  void key(ms at, uint16_t code, WKey k, bool pressed = true) {
    send(at, sim::key(code, k, k, pressed, false));
  }
  void modifiers(ms at, uint32_t state) { send(at, ev::ModifiersChanged{state}); }
  // A press and its release, the modifiers held around it.
  void tap(ms at, uint16_t code, WKey k, uint32_t mods = 0) {
    if (mods) modifiers(at - ms(5), mods);
    key(at, code, k);
    key(at + ms(4), code, k, false);
    if (mods) modifiers(at + ms(6), 0);
  }
  void run(runtime::Runtime<Keys>& core, ms until) { SimWindow::run(core, until, {500, 500}); }

  std::unique_ptr<runtime::Runtime<Keys>> make(std::function<El(const Keys&)> build) {
    Keys keys;
    keys.build = std::move(build);
    return std::make_unique<runtime::Runtime<Keys>>(
        runtime::testing::shared_text(), std::move(keys),
        [](const Keys& k, runtime::Cx&) { return k.build(k); }, false, 500, 500, 2);
  }
};

const WKey kDown = WKey::named("ArrowDown"), kUp = WKey::named("ArrowUp"),
           kLeft = WKey::named("ArrowLeft"), kRight = WKey::named("ArrowRight"),
           kHome = WKey::named("Home"), kEnd = WKey::named("End"), kPageUp = WKey::named("PageUp"),
           kPageDown = WKey::named("PageDown");

struct Press {
  uint16_t code;
  WKey key;
  uint32_t modifiers = 0;
};

TEST_F(KeyCommands, ArrowsMoveFocusByTheGroupsRole) {
  struct Case {
    const char* name;
    std::function<El(const Keys&)> build;
    std::string focus;
    bool ring;
    std::vector<Press> presses;
    std::vector<std::string> trail;  // the focus after each press
    Log log;
  };
  const auto group = [](std::string_view role, std::string_view member = "group",
                        bool highlight = false) {
    return [=](const Keys&) { return group_of(role, member, "i", highlight); };
  };
  const auto tabs = [](const Keys&) {
    El g = el::row().key("g").size(300, 20);
    g.role = "tablist";
    g.focus_mut().group = true;
    for (const char* t : {"alpha", "beta", "bravo", "gamma"})
      g = std::move(g).child(item(t, "tab"));
    return el::col().key("root").size(300, 300).child(std::move(g));
  };
  const Case cases[] = {
      {"a menu wraps from its last item to its first",
       group("menu"),
       "root/g/i3",
       true,
       {{vk::kDownArrow, kDown}, {vk::kUpArrow, kUp}},
       {"root/g/i0", "root/g/i3"},
       {}},
      {"a list stops at its ends, Home and End reach them",
       group("list"),
       "root/g/i3",
       true,
       {{vk::kDownArrow, kDown}, {vk::kHome, kHome}, {vk::kUpArrow, kUp}, {vk::kEnd, kEnd}},
       {"root/g/i3", "root/g/i0", "root/g/i0", "root/g/i3"},
       {}},
      {"a menu ignores Left and Right",
       group("menu"),
       "root/g/i1",
       true,
       {{vk::kLeftArrow, kLeft}, {vk::kRightArrow, kRight}},
       {"root/g/i1", "root/g/i1"},
       {}},
      {"a grid walks its members in tree order with Right and Down",
       group("grid"),
       "root/g/i0",
       true,
       {{vk::kRightArrow, kRight}, {vk::kDownArrow, kDown}, {vk::kLeftArrow, kLeft}},
       {"root/g/i1", "root/g/i2", "root/g/i1"},
       {}},
      {"a grid takes no type-ahead",
       group("grid"),
       "root/g/i0",
       true,
       {{vk::kLetters['I' - 'A'], WKey::character("i")}},
       {"root/g/i0"},
       {}},
      {"a tablist wraps with Right and presses the tab it reaches",
       tabs,
       "root/g/gamma",
       true,
       {{vk::kRightArrow, kRight}},
       {"root/g/alpha"},
       {"press alpha"}},
      {"typing b in a tablist focuses and presses the next tab starting with b",
       tabs,
       "root/g/alpha",
       true,
       {{vk::kLetters['B' - 'A'], WKey::character("b")}},
       {"root/g/beta"},
       {"press beta"}},
      {"a pointer-opened menu: Down shows its first item, Up then wraps to the last",
       group("menu", "group", true),
       "root/g/i0",
       false,
       {{vk::kDownArrow, kDown}, {vk::kUpArrow, kUp}},
       {"root/g/i0", "root/g/i3"},
       {}},
      {"a pointer-opened menu: Up from its invisible first item goes to the last",
       group("menu", "group", true),
       "root/g/i0",
       false,
       {{vk::kUpArrow, kUp}},
       {"root/g/i3"},
       {}},
      {"a slider steps with arrows and pages; Shift+Right is no step",
       [](const Keys&) { return slider(true); },
       "root/g/s",
       true,
       {{vk::kRightArrow, kRight},
        {vk::kPageDown, kPageDown},
        {vk::kUpArrow, kUp},
        {vk::kRightArrow, kRight, os::window::kShift},
        {vk::kHome, kHome},
        {vk::kEnd, kEnd}},
       {"root/g/s", "root/g/s", "root/g/s", "root/g/s", "root/g/s", "root/g/s"},
       {"step 1", "step -10", "step 1", "to start", "to end"}},
      {"a stepper without an end jump: Home does not move focus in its group",
       [](const Keys&) { return slider(false); },
       "root/g/s",
       true,
       {{vk::kHome, kHome}, {vk::kLeftArrow, kLeft}},
       {"root/g/s", "root/g/s"},
       {"step -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::unique_ptr<runtime::Runtime<Keys>> core = make(c.build);
    std::vector<std::string> trail;
    at(50ms, [&] { runtime::input::focus::set_focus(*core, c.focus, c.ring); });
    auto at = 100ms;
    for (const Press& p : c.presses) {
      tap(at, p.code, p.key, p.modifiers);
      this->at(at + 30ms, [&] { trail.push_back(core->input_state.focus.value_or("none")); });
      at += 60ms;
    }
    run(*core, at + 50ms);
    EXPECT_EQ(trail, c.trail);
    EXPECT_EQ(core->state.log, c.log);
    TearDown();
  }
}

// Shift+F10 and the context-menu key on a button without a secondary-press handler: the panel
// around it gets the button's bottom-left corner. The layout puts the panel at (30, 40) and the
// button at (30, 50) with a 60 by 20 size, so the corner is (30, 70) in the window and (0, 30)
// in the panel.
TEST_F(KeyCommands, TheContextMenuKeyPressesTheNearestSecondaryHandlerAtTheElementsCorner) {
  const auto build = [](const Keys&) {
    El panel = el::col().key("panel").size(200, 100);
    panel.handlers_mut().on_secondary_press =
        el::handler_set::PointerAction(handler([](Keys& k, const element::PointerEvent& e, Tx&) {
          k.log.push_back("menu " + std::to_string(int(e.x)) + "," + std::to_string(int(e.y)) +
                          " " + std::to_string(int(e.window_x)) + "," +
                          std::to_string(int(e.window_y)));
        }));
    panel = std::move(panel).child(el::row().key("gap").size(200, 10)).child(item("b"));
    return el::col()
        .key("root")
        .size(300, 300)
        .child(el::row().key("top").size(300, 40))
        .child(el::row()
                   .key("band")
                   .size(300, 100)
                   .child(el::row().key("lead").size(30, 100))
                   .child(std::move(panel)));
  };
  for (const bool menu_key : {false, true}) {
    SCOPED_TRACE(menu_key ? "context-menu key" : "Shift+F10");
    SetUp();
    std::unique_ptr<runtime::Runtime<Keys>> core = make(build);
    quon::runtime::frame::own(*core).interaction_log = true;
    at(50ms, [&] { runtime::input::focus::set_focus(*core, "root/band/panel/b", true); });
    if (menu_key)
      tap(100ms, 110, WKey::named("ContextMenu"));  // the code is not read
    else
      tap(100ms, vk::kFunctions[9], WKey::named("F10"), os::window::kShift);
    run(*core, 250ms);
    EXPECT_EQ(core->state.log, (Log{"menu 0,30 30,70"}));
    EXPECT_NE(std::find(core->log.begin(), core->log.end(), "secondary press root/band/panel"),
              core->log.end());
    TearDown();
  }
}

// Cmd+A selects the label's text and Cmd+C puts it on the simulated pasteboard; once the label
// is gone, Cmd+C copies nothing.
TEST_F(KeyCommands, SelectAllThenCopyReachesThePasteboardAndAStaleSelectionIsNotCopied) {
  std::unique_ptr<runtime::Runtime<Keys>> core = make([](const Keys& k) {
    El root = el::col().key("root").size(300, 300);
    if (k.show_label)
      root = std::move(root).child(
          el::text("hello there").key("label").size(200, 20).selectable_text());
    return root;
  });
  quon::runtime::frame::own(*core).interaction_log = true;
  const WKey a = WKey::character("a"), c = WKey::character("c");
  tap(100ms, vk::kLetters['A' - 'A'], a, os::window::kSuper);
  tap(160ms, vk::kLetters['C' - 'A'], c, os::window::kSuper);
  // The key hook takes x and removes the label.
  quon::runtime::input::own(*core).keys.hook = element::Fn<bool(States, const KeyEvent&, Tx&)>(
      handler([](Keys& k, const KeyEvent& e, Tx& fx) {
        if (!e.is(element::Key::Kind::Text) || e.key.view() != "x") return false;
        k.show_label = false;
        fx.rebuild = true;
        return true;
      }));
  tap(250ms, vk::kLetters['X' - 'A'], WKey::character("x"));
  tap(300ms, vk::kLetters['C' - 'A'], c, os::window::kSuper);
  run(*core, 400ms);
  EXPECT_FALSE(core->selection_stage.state.anchor_path) << "the stale selection was dropped";
  // The copy reaches the simulated pasteboard through the clipboard worker.
  EXPECT_TRUE(base::testing::eventually([&] {
    for (const os::appkit::pasteboard::Item& i : os::appkit::sim::pasteboard::items())
      if (os::appkit::pasteboard::text_of(i) == "hello there") return true;
    return false;
  }));
  // One copy only: the second Cmd+C found its selection gone.
  EXPECT_EQ(std::count(core->log.begin(), core->log.end(), "copy root/label"), 1);
  EXPECT_NE(std::find(core->log.begin(), core->log.end(), "select all root/label"),
            core->log.end());
}

// A 400-point view over 1400 points of content (largest offset 1000) at offset 100: pages are
// 0.9 x 400 = 360 points, limited to 0 ... 1000; End latches the view that sticks to the
// bottom, PageUp releases it.
TEST_F(KeyCommands, PagingKeysScrollTheFocusedPointedOrFirstView) {
  const auto build = [](const Keys&) {
    const auto view = [](const char* key) {
      return el::col()
          .key(key)
          .size(200, 400)
          .scroll(element::ScrollAxes::Vertical, true)
          .child(el::row().key("content").size(200, 1400).child(item("inner")));
    };
    return el::row().key("root").size(500, 500).child(view("a")).child(view("b"));
  };
  struct Case {
    const char* name;
    std::optional<std::string> focus;
    std::optional<std::array<float, 2>> pointer;  // window points
    std::vector<Press> presses;
    std::vector<double> a, b;  // offsets after each press
    std::vector<bool> pinned_a;
  };
  const Case cases[] = {
      {"focus inside a",
       "root/a/content/inner",
       std::nullopt,
       {{vk::kPageDown, kPageDown},
        {vk::kEnd, kEnd},
        {vk::kPageUp, kPageUp},
        {vk::kHome, kHome},
        {vk::kPageUp, kPageUp}},
       {460, 1000, 640, 0, 0},
       {100, 100, 100, 100, 100},
       {false, true, false, false, false}},
      {"nothing focused, the pointer over b",
       std::nullopt,
       std::array<float, 2>{300, 100},
       {{vk::kPageDown, kPageDown}},
       {100},
       {460},
       {false}},
      {"nothing focused, the pointer outside every view: the first",
       std::nullopt,
       std::array<float, 2>{450, 450},
       {{vk::kPageDown, kPageDown}},
       {460},
       {100},
       {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::unique_ptr<runtime::Runtime<Keys>> core = make(build);
    quon::runtime::frame::own(*core).interaction_log = true;
    const auto state = [&](const char* key) -> runtime::scroll::ScrollState& {
      return quon::runtime::scroll::own(*core).scrolls.at(core->path_ids.path_ids.at(key));
    };
    at(50ms, [&] {
      for (const char* v : {"root/a", "root/b"}) {
        state(v).offset_y = 100;
        state(v).pinned = false;
      }
      if (c.focus) runtime::input::focus::set_focus(*core, c.focus, true);
    });
    if (c.pointer) move(60ms, (*c.pointer)[0], (*c.pointer)[1]);
    std::vector<double> a, b;
    std::vector<bool> pinned;
    auto at = 100ms;
    for (const Press& p : c.presses) {
      tap(at, p.code, p.key, p.modifiers);
      this->at(at + 40ms, [&] {
        a.push_back(state("root/a").offset_y);
        b.push_back(state("root/b").offset_y);
        pinned.push_back(state("root/a").pinned);
      });
      at += 60ms;
    }
    run(*core, at + 50ms);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
    EXPECT_EQ(pinned, c.pinned_a);
    EXPECT_NE(std::find(core->log.begin(), core->log.end(), "page PageDown"), core->log.end());
    TearDown();
  }
}

}  // namespace
}  // namespace key_commands_test
}  // namespace quon::window
