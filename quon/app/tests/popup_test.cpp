// Pop-up menus a handler asks for, served by the live host on the system's pop-up menu: shown
// over the window at the anchor, picked or dismissed by the user, and every callback run
// exactly once, also when the window goes away with menus still queued.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "os/appkit/popup_menu.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"

namespace quon::app {
namespace popup_test {
namespace {

namespace sim = os::window::sim;
using Pick = std::optional<std::string>;
using Picks = std::map<std::string, std::vector<Pick>>;

struct Doc {};

Doc init_doc() {
  return {};
}
El doc_view(const Doc&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full().child(
      el::col().key("button").w(80).h(30).mt(40).ml(20).bg(Color{0.3f, 0.3f, 0.8f, 1}));
}

App<Doc> doc_app() {
  return testing::doc_app(init_doc, doc_view);
}

class PopupMenus : public testing::DeskTest {
 protected:
  // A menu named `name` whose callback records its answer; `again` reopens it once per pick.
  Rc<runtime::menus::Request> menu(std::string name, runtime::menus::PopupAnchor anchor = {},
                                   int again = 0) {
    auto r = Rc<runtime::menus::Request>::make();
    namespace m = runtime::menus;
    r->menu.entries = {m::Item{.id = "copy", .title = "Copy"},
                       m::Item{.id = "paste", .title = "Paste", .enabled = false},
                       m::Item{.id = "cut", .title = "Cut"}};
    r->anchor = std::move(anchor);
    r->callback = runtime::menus::Request::Callback([this, name, again](States, Pick item, Tx& tx) {
      picks[name].push_back(item);
      if (again > 0) tx.popups.push_back(menu(name, {}, again - 1));
    });
    return r;
  }
  // At `ms`, a handler run from another thread asks for the menu.
  void ask(AppHandle& handle, int ms, std::function<Rc<runtime::menus::Request>()> make) {
    at(ms, [&handle, make] {
      std::thread([&handle, make] {
        handle.with([make](Doc&, Tx& tx) {
          tx.popups.push_back(make());
          return false;
        });
      }).join();
    });
  }
  Picks picks;
};

TEST_F(PopupMenus, AHandlersMenuIsShownAtItsAnchorAndPicked) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  std::optional<os::appkit::PopupMenuShown> shown;
  ask(handle, 50, [this] { return menu("edit", runtime::menus::PopupAnchor::from("button")); });
  at(80, [&] {
    shown = os::appkit::sim::open_menu();
    EXPECT_FALSE(os::appkit::sim::choose_menu_item("paste")) << "a disabled item";
    EXPECT_TRUE(os::appkit::sim::choose_menu_item("cut"));
  });
  ask(handle, 120, [this] { return menu("dismissed"); });
  at(150, [] { EXPECT_TRUE(os::appkit::sim::choose_menu_item(std::nullopt)); });
  at(200, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());

  ASSERT_TRUE(shown) << "the menu was popped up";
  ASSERT_EQ(shown->items.size(), 3u);
  EXPECT_EQ(shown->items[1].id, "paste");
  EXPECT_FALSE(shown->items[1].enabled);
  // The button is laid out at (20, 40), 80 × 30: the menu opens below it.
  EXPECT_FLOAT_EQ(shown->x, 20);
  EXPECT_FLOAT_EQ(shown->y, 70);
  const Picks expected = {{"edit", {"cut"}}, {"dismissed", {std::nullopt}}};
  EXPECT_EQ(picks, expected);
}

// A handler's menu of a, a submenu with b and c, and d, anchored to an element's own key: the
// native menu lists the items depth first below the element, and the pick reaches the handler.
Rc<runtime::menus::Request> nested_menu(std::shared_ptr<std::vector<Pick>> picks) {
  namespace m = runtime::menus;
  auto r = Rc<m::Request>::make();
  m::PopupMenu sub;
  sub.item(m::Item{.id = "b", .title = "B"}).item(m::Item{.id = "c", .title = "C"});
  r->menu.item(m::Item{.id = "a", .title = "A"})
      .item(m::Submenu{"More", std::make_shared<const m::PopupMenu>(sub)})
      .item(m::Item{.id = "d", .title = "D"});
  r->anchor = m::PopupAnchor::from("button");
  r->callback =
      m::Request::Callback([picks](States, Pick item, Tx&) { picks->push_back(std::move(item)); });
  return r;
}

TEST_F(PopupMenus, ANestedMenuIsListedDepthFirstAndItsPickReachesTheHandler) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  auto picks = std::make_shared<std::vector<Pick>>();
  std::optional<os::appkit::PopupMenuShown> shown;
  ask(handle, 50, [picks] { return nested_menu(picks); });
  at(80, [&] {
    shown = os::appkit::sim::open_menu();
    EXPECT_TRUE(os::appkit::sim::choose_menu_item("c"));
  });
  ask(handle, 120, [picks] { return nested_menu(picks); });
  at(150, [] { EXPECT_TRUE(os::appkit::sim::choose_menu_item(std::nullopt)); });
  at(200, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  ASSERT_TRUE(shown);
  std::vector<std::string> ids;
  for (const auto& i : shown->items)
    ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_FLOAT_EQ(shown->y, 70) << "below the button (40 + 30)";
  EXPECT_EQ(*picks, (std::vector<Pick>{"c", std::nullopt})) << "picked, then dismissed";
}

// Asked for before the event loop exists: the menu waits for the window to come on screen.
TEST_F(PopupMenus, AMenuAskedForBeforeStartUpWaitsForTheWindow) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  handle.with([this](Doc&, Tx& tx) {
    tx.popups.push_back(menu("early"));
    return false;
  });
  at(80, [] { EXPECT_TRUE(os::appkit::sim::choose_menu_item("copy")); });
  at(150, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  const Picks expected = {{"early", {"copy"}}};
  EXPECT_EQ(picks, expected);
}

TEST_F(PopupMenus, MenusQueuedBehindTheShownOneFollowItInOrder) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  std::vector<std::string> seen_on_screen;
  at(50, [&] {
    handle.with([this](Doc&, Tx& tx) {
      tx.popups.push_back(menu("first"));
      tx.popups.push_back(menu("second"));
      return false;
    });
  });
  at(80, [&] { EXPECT_TRUE(os::appkit::sim::choose_menu_item("copy")); });
  at(110, [&] { EXPECT_TRUE(os::appkit::sim::choose_menu_item("cut")); });
  at(140, [&] { EXPECT_FALSE(os::appkit::sim::open_menu()) << "both were answered"; });
  at(200, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  const Picks expected = {{"first", {"copy"}}, {"second", {"cut"}}};
  EXPECT_EQ(picks, expected);
}

// Closing the window with one menu on screen and another queued behind it: each hears one
// cancel, a menu that keeps reopening itself is cut off, and no menu outlives the window.
TEST_F(PopupMenus, EveryCallbackRunsOnceWhenTheWindowCloses) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  at(50, [&] {
    handle.with([this](Doc&, Tx& tx) {
      tx.popups.push_back(menu("shown"));
      tx.popups.push_back(menu("queued"));
      tx.popups.push_back(menu("reopening", {}, 2));
      return false;
    });
  });
  at(80, [] { EXPECT_TRUE(os::appkit::sim::open_menu()); });
  at(100, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  const Picks expected = {{"shown", {std::nullopt}},
                          {"queued", {std::nullopt}},
                          {"reopening", {std::nullopt, std::nullopt, std::nullopt}}};
  EXPECT_EQ(picks, expected);
  EXPECT_FALSE(os::appkit::sim::open_menu());
}

TEST_F(PopupMenus, HidingTheWindowCancelsItsMenus) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  ask(handle, 50, [this] { return menu("hidden"); });
  at(80, [&] {
    EXPECT_TRUE(os::appkit::sim::open_menu());
    std::thread([&] { handle.hide(); }).join();
  });
  at(120, [] { EXPECT_FALSE(os::appkit::sim::open_menu()); });
  at(150, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  const Picks expected = {{"hidden", {std::nullopt}}};
  EXPECT_EQ(picks, expected);
}

}  // namespace
}  // namespace popup_test
}  // namespace quon::app
