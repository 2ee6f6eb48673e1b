// The application's menus and incoming URLs in a live run: the menus declared through the
// handle reach the menu bar, an item chosen from another thread runs its handler once on the
// main thread, a URL the system hands over reaches the application's hook, and both
// registrations end with the window.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "os/appkit/main_menu.h"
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
};

TEST_F(MenusAndUrls, AChosenItemRunsItsHandlerOnceOnTheState) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  handle.set_menus({{"File",
                     {{"save", "Save", true,
                       [](States s, Tx&) {
                         ++s.get<Doc>().saves;
                         return true;
                       }},
                      {"print", "Print", false, nullptr}}}});
  std::vector<std::string> titles;
  std::optional<nm::MenuError> refused;
  at(50, [&] {
    for (const auto& m : os::appkit::main_menu())
      titles.push_back(m.title);
    std::thread([&] {
      EXPECT_TRUE(handle.activate_menu_item("save"));
      auto r = handle.activate_menu_item("Print");
      if (!r) refused = r.error();
    }).join();
  });
  int saves = -1;
  at(100, [&] {
    handle.with([&](Doc& d, Tx&) {
      saves = d.saves;
      return false;
    });
  });
  at(150, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_EQ(titles, (std::vector<std::string>{"Doc", "Edit", "Window", "File"}));
  EXPECT_EQ(saves, 1);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(), "menu item Print is disabled");
  std::lock_guard lock(handle.shared()->menus->mutex);
  EXPECT_TRUE(handle.shared()->menus->menus.empty()) << "the window's registration ended";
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
