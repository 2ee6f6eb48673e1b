// The application's menus and incoming URLs in a live run: the menus declared through the
// handle reach the menu bar, an item chosen from another thread runs its handler once on the
// main thread, a URL the system hands over reaches the application's hook, and both
// registrations end with the window.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "os/appkit/appearance.h"
#include "os/appkit/menu_sim.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"

namespace quon::app {
namespace menu_url_test {
namespace {

namespace sim = os::window::sim;
namespace nm = platform::native_menu;

struct Doc {
  int saves = 0;
  std::vector<std::string> urls;
};

Doc init_doc() {
  return {};
}
El doc_view(const Doc&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full();
}

App<Doc> doc_app() {
  App<Doc> app = testing::doc_app(init_doc, doc_view);
  app.menus = true;
  app.url_hook = [](Doc& d, std::string_view url, Tx&) { d.urls.emplace_back(url); };
  return app;
}

class MenusAndUrls : public testing::DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    nm::forget_thread_state();
  }
};

TEST_F(MenusAndUrls, AChosenItemRunsItsHandlerOnceOnTheState) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  nm::MenuItem save{.id = "save", .title = "Save", .placement = nm::MenuPlacement::named("File")};
  save.action = [](States s, Tx&) {
    ++s.get<Doc>().saves;
    return true;
  };
  nm::MenuItem print{.id = "print", .title = "Print", .placement = save.placement};
  print.enabled = false;
  handle.set_menus({save, print});
  std::vector<std::string> titles;
  std::optional<nm::MenuError> refused;
  at(50, [&] {
    for (const auto& m : os::appkit::application_menus().main_menu->items())
      titles.push_back(m->title);
    std::thread([&] {
      EXPECT_TRUE(handle.activate_menu_item("save"));
      auto r = handle.activate_menu_item("Print");
      if (!r) refused = r.error();
    }).join();
  });
  int saves = -1;
  at(100, [&] {
    // Chosen from the menu bar as the user would.
    EXPECT_TRUE(os::appkit::sim::choose_menu_bar_item({"File", "Save"}, nullptr));
    handle.with([&](Doc& d, Tx&) {
      saves = d.saves;
      return false;
    });
  });
  at(150, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_EQ(titles, (std::vector<std::string>{"", "File", "Edit", "Window"}));
  EXPECT_EQ(saves, 2);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(), "menu item is disabled: Print");
  std::lock_guard lock(handle.shared()->menus->mutex);
  EXPECT_TRUE(handle.shared()->menus->menu_items.empty()) << "the window's binding ended";
}

struct Keys {
  bool take = false;  // the element takes Command-W and Command-M
  std::vector<std::string> seen;
};

Keys init_keys() {
  return {};
}
El keys_view(const Keys&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full().focusable(true).on_key(
      [](Keys& k, const KeyEvent& e, Tx&) {
        if (!e.is(element::Key::Kind::Command)) return false;
        k.seen.push_back(std::string(1, char(e.key.character)));
        const char32_t c = e.key.character;
        return c == U'c' || (k.take && (c == U'w' || c == U'm'));
      });
}

os::appkit::NSWindow& main_ns_window() {
  return *os::appkit::application_windows().front();
}

// The window is clicked so that its element has the focus, then keys and menu items follow.
class MenuKeys : public testing::DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    nm::forget_thread_state();
  }
  App<Keys> keys_app(bool take = false) {
    App<Keys> app = testing::doc_app(init_keys, keys_view);
    app.menus = true;
    handle.emplace(app.handle());
    handle->with([take](Keys& k, Tx&) {
      k.take = take;
      return false;
    });
    at(30, [] {
      sim::focus(1);
      sim::send(1, os::window::event::CursorMoved{100, 100});
      sim::send(1, os::window::event::MouseInput{true});
      sim::send(1, os::window::event::MouseInput{false});
    });
    return app;
  }
  std::optional<AppHandle> handle;
};

TEST_F(MenuKeys, CommandWAndMCloseOrMinimiseTheWindowOnlyWhenNoElementTakesThem) {
  struct Case {
    uint16_t code;
    const char* key;
    bool take;
    bool closed, minimized;
  };
  const Case cases[] = {
      {13, "w", false, true, false},
      {13, "w", true, false, false},
      {46, "m", false, false, true},
      {46, "m", true, false, false},
  };
  for (const Case& c : cases) {
    SetUp();
    App<Keys> app = keys_app(c.take);
    std::optional<sim::WindowState> after;
    at(60, [&] {
      os::appkit::sim::type_key(main_ns_window(), c.code, c.key, c.key,
                                os::appkit::kModifierCommand);
    });
    at(120, [&] {
      after = sim::window(1);
      sim::request_close(1);
    });
    ASSERT_TRUE(std::move(app).run());
    // A closed main window ends the run before the look at 120 ms.
    if (!after) after = sim::window(1);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->closed || !after->visible, c.closed) << c.key << " taken: " << c.take;
    EXPECT_EQ(after->minimized, c.minimized) << c.key << " taken: " << c.take;
  }
}

TEST_F(MenuKeys, CopyFromTheMenuBarReachesTheElementAsCommandC) {
  App<Keys> app = keys_app();
  std::vector<std::string> got;
  at(60, [] {
    EXPECT_TRUE(os::appkit::sim::choose_menu_bar_item({"Edit", "Copy"}, &main_ns_window()));
  });
  at(90, [&] {
    handle->with([&](Keys& k, Tx&) {
      got = k.seen;
      return false;
    });
  });
  at(130, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_EQ(got, (std::vector<std::string>{"c"}));
  const auto made = os::appkit::sim::made_key_events();
  ASSERT_EQ(made.size(), 2u) << "a synthesised key-down and key-up";
  EXPECT_EQ(made[0].type, os::appkit::EventType::KeyDown);
  EXPECT_EQ(made[1].type, os::appkit::EventType::KeyUp);
}

TEST_F(MenusAndUrls, ReopeningBringsAHiddenWindowBackAndLeavesAVisibleOneToAppKit) {
  auto cls = os::appkit::objc::allocate_class_pair(
      os::appkit::objc::ns_object(),
      "MenuTestAppDelegate" + std::to_string(sim::now().time_since_epoch().count()));
  os::appkit::objc::register_class_pair(cls);
  os::appkit::NSApplication::shared().set_delegate(std::make_shared<os::appkit::Object>(cls));
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  std::optional<bool> with_visible, with_hidden;
  bool back = false;
  at(50, [&] { with_visible = os::appkit::sim::reopen(true); });
  at(60, [&] { handle.hide(); });
  at(100, [&] { with_hidden = os::appkit::sim::reopen(false); });
  at(150, [&] {
    back = sim::window(1)->visible;
    sim::request_close(1);
  });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_EQ(with_visible, true) << "AppKit's own reopening";
  EXPECT_EQ(with_hidden, false) << "the framework brings its window forward";
  EXPECT_TRUE(back);
}

TEST_F(MenusAndUrls, IncomingUrlsReachTheApplicationsHookWhileTheWindowLives) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  std::vector<std::string> seen;
  at(50, [] { EXPECT_TRUE(os::appkit::sim::send_url("vorlane://auth?code=1")); });
  at(60, [] { EXPECT_TRUE(os::appkit::sim::send_url("vorlane://open")); });
  at(100, [&] {
    handle.with([&](Doc& d, Tx&) {
      seen = d.urls;
      return false;
    });
  });
  at(150, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_EQ(seen, (std::vector<std::string>{"vorlane://auth?code=1", "vorlane://open"}));
}

}  // namespace
}  // namespace menu_url_test
}  // namespace quon::app
