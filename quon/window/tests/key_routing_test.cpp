// Key presses and releases sent through the simulated window reach key routing: Tab traversal
// with and without a modal, among a text's links and into an editor's list items, Enter on a
// list item, held activation keys, a panel's key handler, Shift with an arrow, modifier
// releases as key releases, a stale focus key, typing into a bound and a secure field, and
// releases swallowed for a composition.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
#include "quon/clipboard/native.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/handler.h"
#include "quon/window/host.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace key_routing_test {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace ev = os::window::event;
namespace vk = os::cg::key;
using WKey = os::window::Key;
using Log = std::vector<std::string>;

struct Keys {
  Log log;
  edit::TextEdit field{""};
  std::function<El(const Keys&)> build;
};

using runtime::testing::handler;

El button(const std::string& key) {
  return el::row().key(key).size(60, 20).focusable(true).on_press(
      [key](Keys& k, Tx&) { k.log.push_back("press " + key); });
}

// A key release handler that logs the key and takes it.
void logs_key_ups(El& e, const std::string& name) {
  e.focus_mut().keys[element::FocusSpec::kKeyUpSlot] = Rc<element::KeyHandler>::make(
      element::KeyHandler{element::Fn<bool(States, const KeyEvent&, Tx&)>(
          handler([name](Keys& k, const KeyEvent& e, Tx&) {
            k.log.push_back("up " + name + " " + element::debug_text(e.key));
            return true;
          }))});
}

El buttons(const Keys&) {
  return el::col()
      .key("root")
      .size(200, 150)
      .child(button("a"))
      .child(button("b"))
      .child(button("c"));
}

// A modal panel with nothing focusable in it, beside a button outside.
El modal_without_stops(const Keys&) {
  El panel = el::col().key("panel").size(100, 60).dismiss(
      [](Keys& k, Tx&) { k.log.push_back("dismiss"); }, false);
  return el::col()
      .key("root")
      .size(200, 150)
      .child(button("a"))
      .child(std::move(panel).child(el::row().key("label").size(40, 20)));
}

// A modal whose button sits in a panel that takes Escape.
El modal_with_panel(const Keys&) {
  El inner = el::col().key("inner").size(100, 40).on_key([](Keys& k, const KeyEvent& e, Tx&) {
    if (!e.is(element::Key::Kind::Escape)) return false;
    k.log.push_back("panel escape");
    return true;
  });
  El modal = el::col().key("modal").size(120, 80).dismiss(
      [](Keys& k, Tx&) { k.log.push_back("dismiss"); }, false);
  return el::col().key("root").size(200, 150).child(
      std::move(modal).child(std::move(inner).child(button("ok"))));
}

// A list group of two items and a default button below it.
El list_and_default(const Keys&) {
  El list = el::col().key("list").size(100, 60);
  list.role = "list";
  list.focus_mut().group = true;
  El ok = button("ok");
  ok.focus_mut().is_default = true;
  return el::col()
      .key("root")
      .size(200, 150)
      .child(std::move(list).child(button("i1")).child(button("i2")))
      .child(std::move(ok));
}

// A menu of two items with a focus highlight.
El highlight_menu(const Keys&) {
  El menu = el::col().key("menu").size(100, 60);
  menu.role = "menu";
  menu.focus_mut().group = true;
  El item = button("m1");
  item.focus_mut().highlight = element::Color{0.2f, 0.4f, 0.8f, 1};
  return el::col().key("root").size(200, 150).child(std::move(menu).child(std::move(item)));
}

// A modal dialog holding one button.
El modal_dialog(const Keys&) {
  El dialog = el::col().key("dialog").size(120, 80).dismiss(
      [](Keys& k, Tx&) { k.log.push_back("dismiss"); }, false);
  return el::col().key("root").size(200, 150).child(std::move(dialog).child(button("ok")));
}

// A button whose key-up handler logs, inside a panel whose key-up handler logs too.
El key_up_panel(const Keys&) {
  El panel = el::col().key("panel").size(200, 100);
  logs_key_ups(panel, "panel");
  El b = button("b");
  logs_key_ups(b, "b");
  return el::col().key("root").size(200, 150).child(std::move(panel).child(std::move(b)));
}

// A field bound to the state, with change and submit handlers that log.
El bound_field(const Keys& s, bool secure, bool root_key_ups = false) {
  edit::TextEdit shown = s.field;
  if (secure) shown.set_secure(true);
  El f = el::text_input(shown, text::Font{}).key("field").size(160, 24).single_line();
  f.input->hooks[0] = Rc<std::function<void()>>::make([] {});
  element::InputHandlers& h = f.input->handlers;
  h.binding = element::Fn<edit::TextEdit&(States)>(
      handler([](Keys& k) -> edit::TextEdit& { return k.field; }));
  h.change =
      element::Fn<void(States, Tx&)>(handler([](Keys& k, Tx&) { k.log.push_back("change"); }));
  h.submit =
      element::Fn<void(States, Tx&)>(handler([](Keys& k, Tx&) { k.log.push_back("submit"); }));
  El root = el::col().key("root").size(200, 150);
  if (root_key_ups) logs_key_ups(root, "root");
  return std::move(root).child(std::move(f)).child(button("after"));
}

// A focusable text with three links, between two buttons.
El linked_text(const Keys&) {
  El t = el::text("one two six").key("links").size(120, 20).focusable(true);
  for (uint32_t i = 0; i < 3; ++i) {
    text::Link link;
    link.target = "t" + std::to_string(i);
    link.start = 4 * i;
    link.end = 4 * i + 3;
    t.text_mut().links.push_back(std::move(link));
  }
  return el::col()
      .key("root")
      .size(200, 150)
      .child(button("a"))
      .child(std::move(t))
      .child(button("b"));
}

// A multi-line field bound to the state, then a button.
El editor_field(const Keys&) {
  El f = el::text_input(edit::TextEdit(""), text::Font{}).key("editor").size(160, 60);
  f.input->hooks[0] = Rc<std::function<void()>>::make([] {});
  f.input->handlers.binding = element::Fn<edit::TextEdit&(States)>(
      handler([](Keys& k) -> edit::TextEdit& { return k.field; }));
  return el::col().key("root").size(200, 150).child(std::move(f)).child(button("after"));
}

class KeyRouting : public testing::SimWindow {
 protected:
  // A key press, or its release, at `at`.
  void key(std::chrono::milliseconds at, uint16_t code, WKey k, bool pressed = true,
           bool repeat = false) {
    sim::send_at(t0 + at, 1, sim::key(code, k, k, pressed, repeat));
  }
  void modifiers(std::chrono::milliseconds at, uint32_t state) {
    sim::send_at(t0 + at, 1, ev::ModifiersChanged{state});
  }
  // Notes the focus key at `at`.
  void note_focus(std::chrono::milliseconds at, runtime::Core& core) {
    sim::run_at(t0 + at,
                [this, &core] { focus_trail.push_back(core.input_state.focus.value_or("none")); });
  }

  std::unique_ptr<runtime::Runtime<Keys>> make(std::function<El(const Keys&)> build) {
    Keys keys;
    keys.build = std::move(build);
    return std::make_unique<runtime::Runtime<Keys>>(
        runtime::testing::shared_text(), std::move(keys),
        [](const Keys& k, runtime::Cx&) { return k.build(k); }, false, 200, 150, 2);
  }

  std::vector<std::string> focus_trail;
};

const WKey kTab = WKey::named("Tab"), kEnter = WKey::named("Enter"),
           kEscape = WKey::named("Escape"), kSpace = WKey::named("Space"),
           kDown = WKey::named("ArrowDown");

// One press (with its release 4 ms later) per step, 60 ms apart, the modifiers held around
// it; the focus is noted 30 ms after each press.
struct Press {
  uint16_t code;
  WKey key;
  uint32_t modifiers = 0;
  int repeats = 0;  // auto-repeats before the release
};

TEST_F(KeyRouting, FocusKindTimesKey) {
  struct Case {
    const char* name;
    std::function<El(const Keys&)> build;
    std::optional<std::string> focus;  // given before the keys
    std::vector<Press> presses;
    Log log;
    std::vector<std::string> trail;     // the focus after each press; empty: not looked at
    bool hook = false;                  // an application key hook that takes every key
    std::optional<std::string> line{};  // a line the interaction log must hold
    bool ring = true;                   // the given focus shows its ring
  };
  const Case cases[] = {
      {"Tab from nothing, wrapping, then Shift+Tab",
       buttons,
       std::nullopt,
       {{vk::kTab, kTab},
        {vk::kTab, kTab},
        {vk::kTab, kTab},
        {vk::kTab, kTab},
        {vk::kTab, kTab, os::window::kShift}},
       {},
       {"root/a", "root/b", "root/c", "root/a", "root/c"}},
      {"Tab in a modal with nothing focusable is taken and changes nothing",
       modal_without_stops,
       std::nullopt,
       {{vk::kTab, kTab}},
       {},
       {"root/panel"}},
      {"Enter on a list item presses the item, not the default button",
       list_and_default,
       "root/list/i1",
       {{vk::kReturn, kEnter}},
       {"press i1"},
       {"root/list/i1"}},
      {"Enter with focus outside any group presses the default button",
       list_and_default,
       "root/ok",
       {{vk::kReturn, kEnter}},
       {"press ok"},
       {"root/ok"}},
      {"Space held on a button presses it once",
       buttons,
       "root/b",
       {{vk::kSpace, kSpace, 0, 3}},
       {"press b"},
       {"root/b"}},
      {"Space on a highlighted menu item focused without its ring presses nothing",
       highlight_menu,
       "root/menu/m1",
       {{vk::kSpace, kSpace}},
       {},
       {"root/menu/m1"},
       false,
       std::nullopt,
       false},
      {"Space on a highlighted menu item showing its ring presses it",
       highlight_menu,
       "root/menu/m1",
       {{vk::kSpace, kSpace}},
       {"press m1"},
       {"root/menu/m1"}},
      {"Escape held in a modal dismisses it once",
       modal_dialog,
       "root/dialog/ok",
       {{vk::kEscape, kEscape, 0, 3}},
       {"dismiss"},
       {}},
      {"Escape taken by a panel's key handler never reaches the dismiss",
       modal_with_panel,
       "root/modal/inner/ok",
       {{vk::kEscape, kEscape}},
       {"panel escape"},
       {"root/modal/inner/ok"}},
      {"Shift+Down on a list item moves nothing and reaches the key hook",
       list_and_default,
       "root/list/i1",
       {{vk::kDownArrow, kDown, os::window::kShift}},
       {"hook Down"},
       {"root/list/i1"},
       true,
       "key Down"},
      {"A focus key naming no node: Tab starts at the first stop",
       buttons,
       "root/gone",
       {{vk::kTab, kTab}},
       {},
       {"root/a"}},
      {"A focus key naming no node: a typed key reaches the hook as with focus",
       buttons,
       "root/gone",
       {{vk::kLetters['X' - 'A'], WKey::character("x")}},
       {"hook Text(\"x\")"},
       {},
       true,
       "key Text(\"x\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    focus_trail.clear();
    std::unique_ptr<runtime::Runtime<Keys>> core = make(c.build);
    // Full keyboard access: Tab visits every stop, buttons included.
    quon::runtime::input::own(*core).keys.full_keyboard_access[0] = true;
    quon::runtime::frame::own(*core).interaction_log = true;
    if (c.hook) {
      quon::runtime::input::own(*core).keys.hook = element::Fn<bool(States, const KeyEvent&, Tx&)>(
          handler([](Keys& k, const KeyEvent& e, Tx&) {
            k.log.push_back("hook " + element::debug_text(e.key));
            return true;
          }));
    }
    if (c.focus)
      sim::run_at(t0 + 50ms, [&] { runtime::input::focus::set_focus(*core, c.focus, c.ring); });
    auto at = 100ms;
    for (const Press& p : c.presses) {
      if (p.modifiers) modifiers(at - 5ms, p.modifiers);
      key(at, p.code, p.key);
      for (int r = 1; r <= p.repeats; ++r)
        key(at + std::chrono::milliseconds(20 * r), p.code, p.key, true, true);
      const auto up = at + std::chrono::milliseconds(20 * p.repeats + 4);
      key(up, p.code, p.key, false);
      if (p.modifiers) modifiers(up + 2ms, 0);
      note_focus(up + 30ms, *core);
      at = up + 60ms;
    }
    run(*core, at + 50ms);
    if (!c.trail.empty()) {
      EXPECT_EQ(focus_trail, c.trail);
    }
    EXPECT_EQ(core->state.log, c.log);
    if (c.line) {
      EXPECT_NE(std::find(core->log.begin(), core->log.end(), *c.line), core->log.end());
    }
    TearDown();
  }
}

TEST_F(KeyRouting, AModifierReleasedWhileTrackedIsRoutedAsAKeyRelease) {
  std::unique_ptr<runtime::Runtime<Keys>> core = make(key_up_panel);
  quon::runtime::input::own(*core).keys.track_modifiers = true;
  sim::run_at(t0 + 50ms, [&] { runtime::input::focus::set_focus(*core, "root/panel/b", true); });
  modifiers(100ms, os::window::kShift);
  modifiers(150ms, 0);
  run(*core, 300ms);
  EXPECT_EQ(core->state.log, (Log{"up b Modifier { modifier: ShiftLeft, pressed: false }"}));
}

TEST_F(KeyRouting, TypingIntoABoundFieldNotifiesChangesSubmitsOnceAndEscapeLeaves) {
  std::unique_ptr<runtime::Runtime<Keys>> core =
      make([](const Keys& k) { return bound_field(k, false); });
  quon::runtime::frame::own(*core).interaction_log = true;
  sim::run_at(t0 + 50ms, [&] { runtime::input::focus::set_focus(*core, "root/field", true); });
  const WKey a = WKey::character("a");
  key(100ms, vk::kLetters[0], a);
  key(104ms, vk::kLetters[0], a, false);
  // A caret move changes no text.
  key(160ms, vk::kLeftArrow, WKey::named("ArrowLeft"));
  key(164ms, vk::kLeftArrow, WKey::named("ArrowLeft"), false);
  // Return held: one submit.
  key(220ms, vk::kReturn, kEnter);
  key(240ms, vk::kReturn, kEnter, true, true);
  key(260ms, vk::kReturn, kEnter, true, true);
  key(264ms, vk::kReturn, kEnter, false);
  note_focus(300ms, *core);
  key(340ms, vk::kEscape, kEscape);
  key(344ms, vk::kEscape, kEscape, false);
  note_focus(380ms, *core);
  run(*core, 450ms);
  EXPECT_EQ(core->state.field.text, "a");
  EXPECT_EQ(core->state.log, (Log{"change", "submit"}));
  EXPECT_EQ(focus_trail, (std::vector<std::string>{"root/field", "none"}));
  EXPECT_NE(std::find(core->log.begin(), core->log.end(), "submit root/field"), core->log.end());
}

TEST_F(KeyRouting, ASecureFieldYieldsNoCopyAndItsKeysAreLoggedRedacted) {
  std::unique_ptr<runtime::Runtime<Keys>> core =
      make([](const Keys& k) { return bound_field(k, true); });
  core->state.field = edit::TextEdit("hunter2");
  core->state.field.set_selection(0, 7);
  quon::runtime::frame::own(*core).interaction_log = true;
  // Cmd+C goes to the field; Cmd+K is no editing key and reaches the key hook.
  quon::runtime::input::own(*core).keys.hook = element::Fn<bool(States, const KeyEvent&, Tx&)>(
      handler([](Keys&, const KeyEvent& e, Tx&) { return e.is(element::Key::Kind::Command); }));
  sim::run_at(t0 + 50ms, [&] { runtime::input::focus::set_focus(*core, "root/field", true); });
  modifiers(95ms, os::window::kSuper);
  key(100ms, vk::kLetters['C' - 'A'], WKey::character("c"));
  key(104ms, vk::kLetters['C' - 'A'], WKey::character("c"), false);
  key(160ms, vk::kLetters['K' - 'A'], WKey::character("k"));
  key(164ms, vk::kLetters['K' - 'A'], WKey::character("k"), false);
  modifiers(170ms, 0);
  bool copied = true;
  sim::run_at(t0 + 200ms, [&] {
    copied = core->host_state.clipboard_write.has_value() ||
             core->turn_state.effects.rich_copy.has_value();
  });
  run(*core, 300ms);
  EXPECT_TRUE(core->state.field.secure) << "switched before the first key";
  EXPECT_FALSE(copied);
  // The worker serves in arrival order: once a later read is answered, any copy the run had
  // sent would be on the pasteboard.
  clipboard::Client probe;
  probe.read_for({clipboard::HandlerRead{1}});
  EXPECT_TRUE(base::testing::eventually([&] { return probe.try_answer().has_value(); }));
  EXPECT_TRUE(os::appkit::sim::pasteboard::items().empty());
  EXPECT_NE(std::find(core->log.begin(), core->log.end(), "key [redacted]"), core->log.end());
  for (const std::string& line : core->log)
    EXPECT_EQ(line.find("Command"), std::string::npos) << line;
}

// Command+C in a rich field, sent through the window: the copy pairs the selection's plain text
// with its HTML on the simulated pasteboard, and importing that HTML gives back the selected
// text with its marks.
TEST_F(KeyRouting, CommandCInARichFieldCopiesHtmlThatImportsBackToTheSelection) {
  std::unique_ptr<runtime::Runtime<Keys>> core =
      make([](const Keys& k) { return bound_field(k, false); });
  core->state.field = edit::TextEdit::from_html("<p>plain <strong>bold</strong> <em>it</em></p>");
  core->state.field.rich = true;
  core->state.field.set_selection(6, core->state.field.text.size());
  sim::run_at(t0 + 50ms, [&] { runtime::input::focus::set_focus(*core, "root/field", true); });
  modifiers(95ms, os::window::kSuper);
  key(100ms, vk::kLetters['C' - 'A'], WKey::character("c"));
  key(104ms, vk::kLetters['C' - 'A'], WKey::character("c"), false);
  modifiers(110ms, 0);
  run(*core, 300ms);
  // The copy reaches the simulated pasteboard through the clipboard worker.
  std::optional<std::string> plain, html;
  EXPECT_TRUE(base::testing::eventually([&] {
    for (const os::appkit::pasteboard::Item& item : os::appkit::sim::pasteboard::items()) {
      plain = os::appkit::pasteboard::text_of(item);
      html = os::appkit::pasteboard::data_of(item, os::appkit::pasteboard::kTypeHTML);
    }
    return plain.has_value();
  }));
  const edit::TextEdit& field = core->state.field;
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "bold it");
  ASSERT_TRUE(html);
  const edit::TextEdit back = edit::TextEdit::from_html(*html);
  EXPECT_EQ(back.text, *plain);
  // The marks of the copy, moved to where the selection starts.
  std::vector<edit::model::MarkRange> want;
  for (edit::model::MarkRange m : field.marks) {
    if (m.end <= 6) continue;
    m.start = std::max<uint32_t>(m.start, 6) - 6;
    m.end -= 6;
    want.push_back(m);
  }
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(back.marks, want);
}

// Enter and Escape pressed during a composition belong to it (one of them auto-repeating): the
// two releases after the composition ends are swallowed, and the next key's release routes.
TEST_F(KeyRouting, ReleasesOfPressesMadeDuringACompositionAreSwallowed) {
  std::unique_ptr<runtime::Runtime<Keys>> core =
      make([](const Keys& k) { return bound_field(k, false, true); });
  sim::run_at(t0 + 50ms, [&] { runtime::input::focus::set_focus(*core, "root/field", true); });
  sim::send_at(t0 + 100ms, 1, ev::Ime{ev::Ime::Kind::Preedit, "ka"});
  key(120ms, vk::kReturn, kEnter);
  key(130ms, vk::kReturn, kEnter, true, true);
  key(140ms, vk::kEscape, kEscape);
  sim::send_at(t0 + 150ms, 1, ev::Ime{ev::Ime::Kind::Commit, "\u304b"});
  key(152ms, vk::kReturn, kEnter, false);
  key(154ms, vk::kEscape, kEscape, false);
  const WKey a = WKey::character("a");
  key(200ms, vk::kLetters[0], a);
  key(204ms, vk::kLetters[0], a, false);
  run(*core, 300ms);
  EXPECT_EQ(core->state.field.text, "\u304ba");
  EXPECT_EQ(core->state.log, (Log{"change", "change", "up root Text(\"a\")"}));
  EXPECT_EQ(core->input_state.focus, "root/field") << "Escape during the composition did not leave";
}

// Tab moves among the links of the focused text before it leaves the text, and Shift+Tab onto
// a text starts at its last link.
TEST_F(KeyRouting, TabVisitsTheFocusedTextsLinksBeforeTheNextStop) {
  std::unique_ptr<runtime::Runtime<Keys>> core = make(linked_text);
  quon::runtime::input::own(*core).keys.full_keyboard_access[0] = true;
  sim::run_at(t0 + 50ms, [&] {
    runtime::input::focus::set_focus(*core, "root/links", true);
    quon::runtime::input::own(*core).focused_link = 1;
  });
  std::vector<std::optional<size_t>> links;
  auto at = 100ms;
  for (const uint32_t mods : {0u, 0u, uint32_t(os::window::kShift)}) {
    if (mods) modifiers(at - 5ms, mods);
    key(at, vk::kTab, kTab);
    key(at + 4ms, vk::kTab, kTab, false);
    if (mods) modifiers(at + 6ms, 0);
    note_focus(at + 30ms, *core);
    sim::run_at(t0 + at + 30ms, [&] { links.push_back(core->input_state.focused_link); });
    at += 60ms;
  }
  run(*core, at + 50ms);
  EXPECT_EQ(focus_trail, (std::vector<std::string>{"root/links", "root/b", "root/links"}));
  EXPECT_EQ(links, (std::vector<std::optional<size_t>>{2, std::nullopt, 2}));
}

// Keys typed on the simulated desktop edit a bound rich editor through the window host and key
// routing as the editing rules say: Enter on a non-empty bullet starts another, Tab indents it,
// Backspace at its start lowers it again, Command+B bolds the selection and Command+Z takes
// the bold back.
TEST_F(KeyRouting, KeysThroughTheWindowEditABulletListInARichEditor) {
  std::unique_ptr<runtime::Runtime<Keys>> core = make(editor_field);
  core->state.field = edit::TextEdit::from_parts("item", {}, {edit::Block{edit::kBulletList, 0}});
  core->state.field.rich = true;
  core->state.field.set_caret(4);
  sim::run_at(t0 + 50ms, [&] { runtime::input::focus::set_focus(*core, "root/editor", true); });
  std::vector<edit::TextEdit> after;  // the field after each step
  auto at = 100ms;
  const auto press = [&](uint16_t code, WKey k, uint32_t mods = 0) {
    if (mods) modifiers(at - 5ms, mods);
    key(at, code, k);
    key(at + 4ms, code, k, false);
    if (mods) modifiers(at + 6ms, 0);
    sim::run_at(t0 + at + 30ms, [&] { after.push_back(core->state.field); });
    at += 60ms;
  };
  press(vk::kReturn, kEnter);
  press(vk::kLetters['X' - 'A'], WKey::character("x"));
  press(vk::kTab, kTab);
  press(vk::kLeftArrow, WKey::named("ArrowLeft"));
  press(vk::kDelete, WKey::named("Backspace"));
  press(vk::kRightArrow, WKey::named("ArrowRight"), os::window::kShift);
  press(vk::kLetters['B' - 'A'], WKey::character("b"), os::window::kSuper);
  press(vk::kLetters['Z' - 'A'], WKey::character("z"), os::window::kSuper);
  run(*core, at + 50ms);
  ASSERT_EQ(after.size(), 8u);
  using edit::Block;
  const Block b0{edit::kBulletList, 0}, b1{edit::kBulletList, 1};
  EXPECT_EQ(after[0].text, "item\n");
  EXPECT_EQ(after[0].blocks, (std::vector<Block>{b0, b0})) << "Enter: a new item";
  EXPECT_EQ(after[1].text, "item\nx");
  EXPECT_EQ(after[2].blocks, (std::vector<Block>{b0, b1})) << "Tab: indented";
  EXPECT_EQ(after[3].caret, 5u);
  EXPECT_EQ(after[4].text, "item\nx") << "Backspace at the item's start deletes nothing";
  EXPECT_EQ(after[4].blocks, (std::vector<Block>{b0, b0})) << "and lowers its level";
  EXPECT_EQ(after[5].range(), (std::pair<size_t, size_t>{5, 6}));
  ASSERT_EQ(after[6].marks.size(), 1u) << "Command+B";
  EXPECT_EQ(after[6].marks[0].mark.kind, edit::model::kBold);
  EXPECT_EQ(std::pair(after[6].marks[0].start, after[6].marks[0].end), std::pair(5u, 6u));
  EXPECT_TRUE(after[7].marks.empty()) << "Command+Z";
  EXPECT_EQ(after[7].text, "item\nx");
}

// Tab in a multi-line editor: in a list item it indents, in a code block it types a tab, and
// in a plain paragraph (or Shift+Tab in a code block) it moves focus on.
TEST_F(KeyRouting, TabGoesToTheEditorInListItemsAndCodeBlocksOnly) {
  struct Case {
    const char* name;
    uint8_t block;
    bool shift;
    std::string focus;  // after the press
  };
  const Case cases[] = {
      {"Tab in a list item", edit::kBulletList, false, "root/editor"},
      {"Shift+Tab in a list item", edit::kNumberedList, true, "root/editor"},
      {"Tab in a code block", edit::kCodeBlock, false, "root/editor"},
      {"Shift+Tab in a code block", edit::kCodeBlock, true, "root/after"},
      {"Tab in a plain paragraph", edit::kParagraph, false, "root/after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    focus_trail.clear();
    std::unique_ptr<runtime::Runtime<Keys>> core = make(editor_field);
    quon::runtime::input::own(*core).keys.full_keyboard_access[0] = true;
    const uint8_t level = edit::model::Block{c.block}.is_list() ? 1 : 0;
    core->state.field = edit::TextEdit::from_parts("line", {}, {edit::Block{c.block, level}});
    core->state.field.set_caret(2);
    const edit::TextEdit before = core->state.field;
    sim::run_at(t0 + 50ms, [&] { runtime::input::focus::set_focus(*core, "root/editor", true); });
    if (c.shift) modifiers(95ms, os::window::kShift);
    key(100ms, vk::kTab, kTab);
    key(104ms, vk::kTab, kTab, false);
    if (c.shift) modifiers(106ms, 0);
    note_focus(130ms, *core);
    run(*core, 200ms);
    EXPECT_EQ(focus_trail, std::vector<std::string>{c.focus});
    // The editor changed its text or block exactly when it took the key.
    const bool edited =
        core->state.field.text != before.text || core->state.field.blocks != before.blocks;
    EXPECT_EQ(edited, c.focus == "root/editor");
    TearDown();
  }
}

}  // namespace
}  // namespace key_routing_test
}  // namespace quon::window
