// The standard menus, the model mirrored into the main menu and the Dock menu, activation of
// items and the key fallbacks the standard items leave. Each case runs on a fresh thread that
// counts as the main thread, since the menus' flags are per thread and set once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "os/appkit/menu_sim.h"
#include "os/appkit/ns_menu.h"
#include "os/appkit/ns_window.h"
#include "os/dispatch/sim.h"
#include "os/sim/sim.h"
#include "quon/platform/native_menu.h"

namespace quon::platform::native_menu {
namespace {

namespace ak = os::appkit;

void on_fresh_main(const std::function<void()>& f) {
  std::thread([&] {
    os::dispatch::sim::set_main_thread_override(true);
    f();
  }).join();
}

// One line per top-level menu: its title, then each item as title and key equivalent.
std::vector<std::string> bar() {
  std::vector<std::string> out;
  const auto& main = ak::application_menus().main_menu;
  if (!main) return out;
  for (const auto& top : main->items()) {
    std::string line = top->title + ":";
    if (top->submenu)
      for (const auto& i : top->submenu->items()) {
        if (i->separator) {
          line += " -";
          continue;
        }
        line += " " + i->title;
        if (!i->key_equivalent.empty()) line += "[" + i->key_equivalent + "]";
      }
    out.push_back(line);
  }
  return out;
}

std::shared_ptr<ak::NSMenu> bare_default() {
  auto main = std::make_shared<ak::NSMenu>();
  auto app = std::make_shared<ak::NSMenu>();
  app->add_item(ak::NSMenuItem::make("About", "orderFrontStandardAboutPanel:", ""));
  app->add_item(ak::NSMenuItem::make("Quit", "terminate:", "q"));
  auto top = ak::NSMenuItem::make("App", "", "");
  top->submenu = app;
  main->add_item(top);
  return main;
}

MenuItem item(std::string id, MenuPlacement placement, std::string_view shortcut = {}) {
  MenuItem i;
  i.title = id;
  i.id = std::move(id);
  i.placement = std::move(placement);
  if (!shortcut.empty()) i.shortcut = *element::Shortcut::from_str(shortcut);
  return i;
}

class NativeMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    model->queue = [this](Handler h) { queued.push_back(std::move(h)); };
  }
  void TearDown() override { os::sim::reset(); }
  int run_queued() {
    int ran = 0;
    Tx tx;
    for (Handler& h : std::exchange(queued, {}))
      ran += h(States::of(counter), tx);
    return ran;
  }

  std::shared_ptr<Model> model = std::make_shared<Model>();
  std::vector<Handler> queued;
  int counter = 0;
};

const std::string kEdit = "Edit: Undo[z] Redo[z] - Cut[x] Copy[c] Paste[v] Select All[a]";
const std::string kWindow = "Window: Minimize[m] Close[w]";

TEST_F(NativeMenu, InstallFollowsTheFirstCallRule) {
  struct Case {
    const char* name;
    bool bare_menu;
    std::vector<bool> calls;
    std::vector<std::string> bar;
  };
  const std::string bare = "App: About Quit[q]";
  const Case cases[] = {
      {"no menu, not wanted", false, {false}, {}},
      {"no menu, wanted later", false, {false, true}, {":", kEdit, kWindow}},
      {"bare default menu", true, {false}, {bare, kEdit, kWindow}},
      {"wanted", false, {true}, {":", kEdit, kWindow}},
  };
  for (const Case& c : cases) {
    os::sim::reset();
    if (c.bare_menu) ak::application_menus().main_menu = bare_default();
    on_fresh_main([&] {
      for (bool wanted : c.calls)
        standard_macos::install(wanted);
    });
    EXPECT_EQ(bar(), c.bar) << c.name;
  }
  // Off the main thread nothing happens.
  os::sim::reset();
  std::thread([] {
    os::dispatch::sim::set_main_thread_override(false);
    standard_macos::install(true);
  }).join();
  EXPECT_TRUE(bar().empty());
}

TEST_F(NativeMenu, InstallKeepsRowsTheMenuAlreadyHas) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> edit;  // title, action
    std::string after;
  };
  const Case cases[] = {
      {{{"Copy!", "copy:"}}, "Edit: Copy! Undo[z] Redo[z] - Cut[x] Paste[v] Select All[a]"},
      {{}, "Edit: Undo[z] Redo[z] - Cut[x] Copy[c] Paste[v] Select All[a]"},
      {{{"Undo!", "undo:"}, {"Redo!", "redo:"}},
       "Edit: Undo! Redo! - Cut[x] Copy[c] Paste[v] Select All[a]"},
  };
  for (const Case& c : cases) {
    os::sim::reset();
    ak::application_menus().main_menu = bare_default();
    auto edit = std::make_shared<ak::NSMenu>("Edit");
    for (const auto& [title, action] : c.edit)
      edit->add_item(ak::NSMenuItem::make(title, action, ""));
    auto top = ak::NSMenuItem::make("Edit", "", "");
    top->submenu = edit;
    ak::application_menus().main_menu->add_item(top);
    on_fresh_main([] { standard_macos::install(true); });
    ASSERT_GE(bar().size(), 2u);
    EXPECT_EQ(bar()[1], c.after);
  }
}

TEST_F(NativeMenu, TheApplicationMenuIsFilledOnDemand) {
  std::vector<std::string> before, after;
  on_fresh_main([&] {
    standard_macos::install(true);
    before = bar();
    default_macos::ensure_app_menu();
    after = bar();
  });
  EXPECT_EQ(before.front(), ":");
  const std::string n = ak::process_name();
  EXPECT_EQ(after.front(), ": About " + n + " - Services Hide " + n +
                               "[h] Hide Others[h] Show All - Quit " + n + "[q]");
  ASSERT_TRUE(ak::application_menus().services_menu);
  const auto hide_others = ak::sim::menu_bar_item({"", "Hide Others"});
  ASSERT_TRUE(hide_others);
  EXPECT_EQ(hide_others->modifier_mask, 0x180000u);
}

TEST_F(NativeMenu, NewTopLevelMenusGoByRank) {
  std::vector<std::string> titles;
  on_fresh_main([&] {
    standard_macos::install(true);
    auto native = macos::Native::make();
    ASSERT_TRUE(native);
    std::vector<MenuItem> items;
    for (const char* menu : {"Help", "View", "File", "Tools"})
      items.push_back(item(std::string("in ") + menu, MenuPlacement::named(menu)));
    ASSERT_TRUE(native->set(items, nullptr));
    for (const auto& top : ak::application_menus().main_menu->items())
      titles.push_back(top->title);
  });
  EXPECT_EQ(titles,
            (std::vector<std::string>{"", "File", "Edit", "View", "Tools", "Window", "Help"}));
}

TEST_F(NativeMenu, ItemsTakeStandardShortcutsAndGiveThemBack) {
  struct Case {
    const char* shortcut;
    const char* line;  // the Edit menu with the item placed in it
  };
  const Case cases[] = {
      {"cmd+c", "Edit: Undo[z] Redo[z] - Cut[x] Copy Paste[v] Select All[a] mine[c]"},
      {"cmd+shift+z", "Edit: Undo[z] Redo - Cut[x] Copy[c] Paste[v] Select All[a] mine[z]"},
      {"cmd+alt+c", "Edit: Undo[z] Redo[z] - Cut[x] Copy[c] Paste[v] Select All[a] mine[c]"},
  };
  for (const Case& c : cases) {
    os::sim::reset();
    std::vector<std::string> with, without;
    on_fresh_main([&] {
      standard_macos::install(true);
      auto native = macos::Native::make();
      ASSERT_TRUE(native);
      ASSERT_TRUE(native->set({item("mine", MenuPlacement::named("Edit"), c.shortcut)}, nullptr));
      with = bar();
      ASSERT_TRUE(native->set({}, nullptr));
      without = bar();
    });
    EXPECT_EQ(with[1], c.line) << c.shortcut;
    EXPECT_EQ(without[1], kEdit) << c.shortcut;
  }
  // An upper-case key equivalent stands for Shift.
  os::sim::reset();
  on_fresh_main([&] {
    standard_macos::install(true);
    auto other = ak::NSMenuItem::make("Other", "other:", "Z");
    ak::application_menus().main_menu->items()[1]->submenu->add_item(other);
    auto native = macos::Native::make();
    ASSERT_TRUE(native->set({}, nullptr));
    EXPECT_EQ(bar()[1], "Edit: Undo[z] Redo - Cut[x] Copy[c] Paste[v] Select All[a] Other[Z]");
  });
}

TEST_F(NativeMenu, PlacementsAppMenuDockAndClearing) {
  on_fresh_main([&] {
    standard_macos::install(true);
    auto delegate = std::make_shared<ak::Object>(
        ak::objc::allocate_class_pair(ak::objc::ns_object(), "MenuTestDelegate"));
    ak::NSApplication::shared().set_delegate(delegate);
    auto native = macos::Native::make();
    ASSERT_TRUE(native);
    EXPECT_EQ(macos::Native::make().error().kind, MenuError::Kind::Owned);
    // Only Dock items: the bar stays, the Dock gets a menu.
    const auto plain = bar();
    ASSERT_TRUE(native->set({item("d1", MenuPlacement::dock())}, nullptr));
    EXPECT_EQ(bar(), plain);
    ASSERT_TRUE(ak::sim::dock_menu());
    EXPECT_EQ(ak::sim::dock_menu()->items().front()->title, "d1");
    const uint32_t sets = ak::NSApplication::shared().delegate_sets();
    ASSERT_TRUE(native->set(
        {item("a1", MenuPlacement::app_menu()), item("a2", MenuPlacement::app_menu()),
         item("v", MenuPlacement::named("View"), "cmd+x"), item("d2", MenuPlacement::dock())},
        nullptr));
    EXPECT_EQ(ak::NSApplication::shared().delegate_sets(), sets) << "hooked once";
    EXPECT_EQ(bar(), (std::vector<std::string>{": a1 a2",
                                               "Edit: Undo[z] Redo[z] - Cut Copy[c] Paste[v] "
                                               "Select All[a]",
                                               "View: v[x]", kWindow}));
    EXPECT_EQ(ak::sim::dock_menu()->items().size(), 1u);
    // Emptying removes the placed items, the created menu and the Dock menu.
    ASSERT_TRUE(native->set({}, nullptr));
    EXPECT_EQ(bar(), (std::vector<std::string>{":", kEdit, kWindow}));
    EXPECT_FALSE(ak::sim::dock_menu());
  });
}

TEST_F(NativeMenu, TheDockHookRefusesADelegateWithItsOwnDockMenu) {
  on_fresh_main([&] {
    standard_macos::install(true);
    auto native = macos::Native::make();
    ASSERT_TRUE(native);
    const std::vector<MenuItem> items = {item("v", MenuPlacement::named("View")),
                                         item("d", MenuPlacement::dock())};
    EXPECT_EQ(native->set(items, nullptr).error().message(),
              "native menu: missing application delegate");
    auto cls = ak::objc::allocate_class_pair(ak::objc::ns_object(), "MenuTestOwnDock");
    ak::objc::class_add_method(*cls, "applicationDockMenu:",
                               [](ak::Object&, std::vector<std::any>) { return std::any{}; });
    ak::NSApplication::shared().set_delegate(std::make_shared<ak::Object>(cls));
    EXPECT_EQ(native->set(items, nullptr).error().message(),
              "native menu: application delegate already supplies a Dock menu");
    EXPECT_EQ(bar(), (std::vector<std::string>{":", kEdit, kWindow})) << "the bar is untouched";
  });
}

TEST_F(NativeMenu, ActivationResolvesAndQueues) {
  auto count = [](States s, Tx&) {
    ++s.get<int>();
    return true;
  };
  std::vector<MenuItem> items = {
      item("save", MenuPlacement::named("File")), item("open", MenuPlacement::named("File")),
      item("print", MenuPlacement::named("File")), item("sep", MenuPlacement::named("File"))};
  items[0].action = count;
  items[1].title = "Save";  // a second item titled Save
  items[2].enabled = false;
  items[3].separator = true;
  items.push_back(item("z1", MenuPlacement::named("View")));
  items.back().title = "Zoom";
  items.push_back(item("z2", MenuPlacement::named("View")));
  items.back().title = "Zoom";
  model->set_items(items);
  auto guard = std::make_optional(Guard::attach(model, true));
  struct Case {
    std::string_view text;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"save", std::nullopt},
      {"Zoom", "ambiguous menu title: Zoom; use its id"},
      {"sep", "unknown menu item: sep"},
      {"print", "menu item is disabled: print"},
      {"nothing", "unknown menu item: nothing"},
  };
  for (const Case& c : cases) {
    auto r = activate_item(model, c.text);
    EXPECT_EQ(r ? std::nullopt : std::optional(r.error().message()), c.error) << c.text;
  }
  ASSERT_TRUE(activate_item(model, "save"));
  EXPECT_EQ(run_queued(), 2) << "chosen twice, run twice";
  EXPECT_EQ(counter, 2);
  // An activation from an older bar does nothing; a queued call of an older model neither.
  EXPECT_TRUE(activate_item(model, "save", 0));
  EXPECT_TRUE(queued.empty());
  ASSERT_TRUE(activate_item(model, "save"));
  model->set_items(items);
  EXPECT_EQ(run_queued(), 0);
  guard.reset();
  EXPECT_EQ(activate_item(model, "save").error().message(), "the menu's app is not running");
  std::lock_guard lock(model->mutex);
  EXPECT_TRUE(model->menu_items.empty());
}

TEST_F(NativeMenu, DrainFollowsTheGenerationAndReportsInvalidModels) {
  on_fresh_main([&] {
    standard_macos::install(true);
    std::vector<MenuItem> bad = {item("a", MenuPlacement::named("View")),
                                 item("a", MenuPlacement::named("View"))};
    model->set_items(bad);
    auto guard = Guard::attach(model, false);
    EXPECT_EQ(model->take_errors(),
              (std::vector<MenuError>{{MenuError::Kind::Invalid, "duplicate id a"}}));
    EXPECT_FALSE(guard.has_native()) << "attaching emptied the invalid model";
    model->set_items({item("v", MenuPlacement::named("View"))});
    guard.drain();
    EXPECT_EQ(bar()[2], "View: v");
    // A bad model later keeps the last good bar and is reported once.
    auto blank = item("", MenuPlacement::named(" "));
    model->set_items({blank});
    guard.drain();
    guard.drain();
    EXPECT_EQ(model->take_errors(),
              (std::vector<MenuError>{{MenuError::Kind::Invalid, "empty menu title"}}));
    EXPECT_EQ(bar()[2], "View: v");
    // The bar's item activates through the model.
    model->set_items({item("v", MenuPlacement::named("View"))});
    guard.drain();
    EXPECT_TRUE(ak::sim::choose_menu_bar_item({"View", "v"}, nullptr));
    EXPECT_EQ(queued.size(), 1u);
    model->set_items({});
    guard.drain();
    EXPECT_FALSE(guard.has_native());
    EXPECT_EQ(bar(), (std::vector<std::string>{":", kEdit, kWindow}));
  });
}

TEST_F(NativeMenu, KeyEquivalentsOfShortcuts) {
  struct Case {
    std::optional<const char*> shortcut;
    std::string key;
    uint64_t mask;
  };
  const Case cases[] = {
      {std::nullopt, "", 0},
      {"cmd+k", "k", ak::kModifierCommand},
      {"ctrl+alt+shift+cmd+enter", "\r", 0x1e0000},
      {"cmd+f5", "\uF708", ak::kModifierCommand},
      {"cmd+f24", "\uF71B", ak::kModifierCommand},
      {"cmd+up", "\uF700", ak::kModifierCommand},
      {"cmd+pagedown", "\uF72D", ak::kModifierCommand},
      {"cmd+backspace", "\x08", ak::kModifierCommand},
      {"cmd+escape", "\x1b", ak::kModifierCommand},
      {"cmd+7", "7", ak::kModifierCommand},
  };
  for (const Case& c : cases) {
    ak::NSMenuItem i;
    std::optional<element::Shortcut> s;
    if (c.shortcut) s = *element::Shortcut::from_str(*c.shortcut);
    key_equivalent(i, s);
    EXPECT_EQ(i.key_equivalent, c.key) << c.shortcut.value_or("none");
    EXPECT_EQ(i.modifier_mask, c.mask) << c.shortcut.value_or("none");
  }
}

// A view of the window layer's class that records the keys it is sent.
struct KeyView {
  std::shared_ptr<ak::NSView> view;
  std::shared_ptr<std::vector<ak::NSEvent>> seen = std::make_shared<std::vector<ak::NSEvent>>();
  std::shared_ptr<std::vector<std::optional<KeyFallback>>> taken =
      std::make_shared<std::vector<std::optional<KeyFallback>>>();
};

KeyView key_view(ak::NSWindow& window) {
  static int n = 0;
  auto cls =
      ak::objc::allocate_class_pair(ak::content_view_class(), "MenuTestView" + std::to_string(++n));
  KeyView kv;
  for (const char* sel : {"keyDown:", "keyUp:"}) {
    const bool down = std::string_view(sel) == "keyDown:";
    ak::objc::class_add_method(
        *cls, sel,
        [seen = kv.seen, taken = kv.taken, down](ak::Object&,
                                                 std::vector<std::any> args) -> std::any {
          const auto e = std::any_cast<ak::NSEvent>(args.at(0));
          seen->push_back(e);
          // The host takes the fallback while the press is delivered.
          if (down)
            taken->push_back(take_unhandled(element::KeyEvent::command(
                char32_t(e.characters_ignoring_modifiers.at(0) | 0x20), {.cmd = true})));
          return {};
        });
  }
  kv.view = window.content_view;
  kv.view->set_class(cls);
  return kv;
}

TEST_F(NativeMenu, StandardItemsSendTheirKeyPressToTheView) {
  on_fresh_main([&] {
    standard_macos::install(true);
    ak::NSWindow window;
    KeyView kv = key_view(window);
    // Chosen with the mouse: a synthesised Command-C down and up.
    kv.view->marked_text = "ka";
    ASSERT_TRUE(ak::sim::choose_menu_bar_item({"Edit", "Copy"}, &window));
    ASSERT_EQ(kv.seen->size(), 2u);
    EXPECT_EQ((*kv.seen)[0].type, ak::EventType::KeyDown);
    EXPECT_EQ((*kv.seen)[0].characters, "c");
    EXPECT_EQ((*kv.seen)[0].key_code, 8);
    EXPECT_EQ((*kv.seen)[0].modifier_flags, 0x100000u);
    EXPECT_EQ((*kv.seen)[0].window_number, window.window_number);
    EXPECT_EQ((*kv.seen)[1].type, ak::EventType::KeyUp);
    EXPECT_EQ(ak::sim::made_key_events().size(), 2u);
    EXPECT_FALSE(kv.view->has_marked_text());
    EXPECT_EQ(kv.view->unmarks, 1u);
    EXPECT_FALSE(kv.taken->front()) << "Copy leaves no fallback";
    // Redo sends Shift too, with an upper-case character.
    kv.seen->clear();
    ASSERT_TRUE(ak::sim::choose_menu_bar_item({"Edit", "Redo"}, &window));
    EXPECT_EQ(kv.seen->front().characters, "Z");
    EXPECT_EQ(kv.seen->front().modifier_flags, 0x120000u);
    // Typed: the key equivalent forwards that very event, and Close leaves its fallback.
    kv.seen->clear();
    ak::sim::type_key(window, 13, "w", "w", ak::kModifierCommand);
    ASSERT_EQ(kv.seen->size(), 2u);
    EXPECT_EQ(ak::sim::made_key_events().size(), 4u) << "nothing synthesised";
    ASSERT_TRUE(kv.taken->back());
    EXPECT_EQ(kv.taken->back()->kind, KeyFallback::Kind::Close);
  });
}

TEST_F(NativeMenu, CloseLeavesNoFallbackWithoutAnEnabledButtonOrInAPanel) {
  struct Case {
    const char* name;
    uint64_t style;
    bool panel;
    bool fallback;
  };
  const Case cases[] = {
      {"closable window", ak::kStyleTitled | ak::kStyleClosable, false, true},
      {"close button disabled", ak::kStyleTitled, false, false},
      {"panel", ak::kStyleTitled | ak::kStyleClosable, true, false},
      {"no buttons", ak::kStyleClosable, false, false},
  };
  for (const Case& c : cases) {
    os::sim::reset();
    on_fresh_main([&] {
      standard_macos::install(true);
      ak::NSWindow window;
      window.style_mask = c.style;
      window.is_panel = c.panel;
      KeyView kv = key_view(window);
      ASSERT_TRUE(ak::sim::choose_menu_bar_item({"Window", "Close"}, &window));
      ASSERT_EQ(kv.taken->size(), 1u) << c.name << ": the press still reaches the view";
      EXPECT_EQ(kv.taken->front().has_value(), c.fallback) << c.name;
    });
  }
}

TEST_F(NativeMenu, APendingFallbackLivesForOneKeyPress) {
  on_fresh_main([&] {
    standard_macos::install(true);
    ak::NSWindow window;
    window.style_mask = ak::kStyleTitled | ak::kStyleMiniaturizable;
    auto cls = ak::objc::allocate_class_pair(ak::content_view_class(), "MenuTestPendingView");
    std::vector<bool> taken;
    // The view hands on a different key first: the slot empties on that press.
    ak::objc::class_add_method(*cls, "keyDown:", [&](ak::Object&, std::vector<std::any>) {
      EXPECT_FALSE(take_unhandled(std::nullopt)) << "a release leaves the slot";
      taken.push_back(take_unhandled(element::KeyEvent::command(U'q', {.cmd = true})).has_value());
      taken.push_back(take_unhandled(element::KeyEvent::command(U'm', {.cmd = true})).has_value());
      return std::any{};
    });
    window.content_view->set_class(cls);
    ASSERT_TRUE(ak::sim::choose_menu_bar_item({"Window", "Minimize"}, &window));
    EXPECT_EQ(taken, (std::vector<bool>{false, false}));
  });
}

}  // namespace
}  // namespace quon::platform::native_menu
