// Pop-up menus a handler asks for, served by the live host on the system's pop-up menu: shown
// over the window at the anchor, submenus and all, picked or dismissed by the simulated user
// while the menu tracks, and every callback run exactly once, also when the window goes away
// with menus still queued.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "os/appkit/menu_sim.h"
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
  // What the user saw of one tracked menu: each item's title (a submenu's items prefixed with
  // its title and "/"), tag and enabled flag, depth first; where it opened.
  struct Seen {
    std::vector<std::string> titles;
    std::vector<int64_t> tags;
    std::vector<bool> enabled;
    os::appkit::Point location;
    double min_width = 0;
    bool over_window = false;
  };
  static void list(const os::appkit::NSMenu& menu, const std::string& prefix, Seen& seen) {
    for (const auto& item : menu.items()) {
      if (item->separator) continue;
      if (item->submenu) {
        list(*item->submenu, prefix + item->title + "/", seen);
        continue;
      }
      seen.titles.push_back(prefix + item->title);
      seen.tags.push_back(item->tag);
      seen.enabled.push_back(item->enabled);
    }
  }
  // The user answers the menus in turn with these tags (none: a dismissal), then dismisses.
  void answers(std::vector<std::optional<int64_t>> tags) {
    os::appkit::sim::set_menu_user(
        [this, tags = std::move(tags)](const os::appkit::sim::TrackedMenu& t) mutable {
          Seen s;
          list(t.menu, "", s);
          s.location = t.location;
          s.min_width = t.menu.minimum_width;
          s.over_window = t.view && t.view->window() && t.view->window()->visible;
          seen.push_back(std::move(s));
          if (seen.size() > tags.size()) return std::optional<int64_t>();
          return tags[seen.size() - 1];
        });
  }
  Picks picks;
  std::vector<Seen> seen;
};

TEST_F(PopupMenus, AHandlersMenuIsShownAtItsAnchorAndPicked) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  answers({2, 1, std::nullopt});  // cut; the disabled paste; a dismissal
  ask(handle, 50, [this] { return menu("edit", runtime::menus::PopupAnchor::from("button")); });
  ask(handle, 100, [this] { return menu("disabled", runtime::menus::PopupAnchor::point(5, 6)); });
  ask(handle, 150, [this] { return menu("dismissed"); });
  at(200, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());

  ASSERT_EQ(seen.size(), 3u) << "each menu was tracked over its window";
  EXPECT_TRUE(seen[0].over_window);
  EXPECT_EQ(seen[0].titles, (std::vector<std::string>{"Copy", "Paste", "Cut"}));
  EXPECT_EQ(seen[0].tags, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(seen[0].enabled, (std::vector<bool>{true, false, true}));
  // The button is laid out at (20, 40), 80 × 30: the menu opens below it, at least as wide.
  EXPECT_EQ(seen[0].location, (os::appkit::Point{20, 70}));
  EXPECT_EQ(seen[0].min_width, 80);
  EXPECT_EQ(seen[1].location, (os::appkit::Point{5, 6})) << "a point anchor opens at the point";
  EXPECT_EQ(seen[1].min_width, 0);
  const Picks expected = {
      {"edit", {"cut"}}, {"disabled", {std::nullopt}}, {"dismissed", {std::nullopt}}};
  EXPECT_EQ(picks, expected);
}

// A handler's menu of a, a submenu with b and c, and d, anchored to an element's own key: the
// native menu shows the submenu with its items tagged depth first, and tag 2 answers c.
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

TEST_F(PopupMenus, ANestedMenuShowsItsSubmenuAndItsPickReachesTheHandler) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  auto picks = std::make_shared<std::vector<Pick>>();
  answers({2, std::nullopt});
  ask(handle, 50, [picks] { return nested_menu(picks); });
  ask(handle, 120, [picks] { return nested_menu(picks); });
  at(200, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].titles, (std::vector<std::string>{"A", "More/B", "More/C", "D"}));
  EXPECT_EQ(seen[0].tags, (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(seen[0].location.y, 70) << "below the button (40 + 30)";
  EXPECT_EQ(*picks, (std::vector<Pick>{"c", std::nullopt})) << "picked, then dismissed";
}

// A right click through the window on an element whose secondary-press handler opens the
// nested menu anchored to its own key: the user picks tag 2 and the handler hears "c"; the
// next right click's menu is dismissed and the handler hears none.
std::shared_ptr<std::vector<Pick>>& right_picks() {
  static std::shared_ptr<std::vector<Pick>> picks;
  return picks;
}

El right_click_view(const Doc&, runtime::Cx&) {
  El button = el::col().key("button").w(80).h(30).mt(40).ml(20);
  button.handlers_mut().on_secondary_press = el::handler_set::PointerAction(States::call_handler(
      [](Doc&, const PointerEvent&, Tx& tx) { tx.popups.push_back(nested_menu(right_picks())); }));
  return el::col().key("root").w_full().h_full().child(std::move(button));
}

TEST_F(PopupMenus, ARightClickOpensTheHandlersMenuAndThePickComesBack) {
  right_picks() = std::make_shared<std::vector<Pick>>();
  App<Doc> app = testing::doc_app(init_doc, right_click_view);
  answers({2, std::nullopt});  // tag 2, then a dismissal
  namespace ev = os::window::event;
  using os::window::MouseButton;
  using std::chrono::milliseconds;
  for (int round = 0; round < 2; ++round) {
    const auto t = t0 + milliseconds(60 + 100 * round);
    sim::send_at(t, 1, ev::CursorMoved{50 * 2.0, 50.0 * 2 + round});  // physical, scale 2
    sim::send_at(t + milliseconds(10), 1, ev::MouseInput{true, MouseButton::Right});
    sim::send_at(t + milliseconds(20), 1, ev::MouseInput{false, MouseButton::Right});
  }
  at(300, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_EQ(*right_picks(), (std::vector<Pick>{"c", std::nullopt}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].titles, (std::vector<std::string>{"A", "More/B", "More/C", "D"}));
  EXPECT_EQ(seen[0].location, (os::appkit::Point{20, 70})) << "below the element";
  right_picks().reset();
}

// Asked for before the event loop exists: the menu waits for the window to come on screen.
TEST_F(PopupMenus, AMenuAskedForBeforeStartUpWaitsForTheWindow) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  answers({0});
  handle.with([this](Doc&, Tx& tx) {
    tx.popups.push_back(menu("early"));
    return false;
  });
  at(150, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  const Picks expected = {{"early", {"copy"}}};
  EXPECT_EQ(picks, expected);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].over_window);
}

TEST_F(PopupMenus, MenusQueuedBehindTheShownOneFollowItInOrder) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  answers({0, 2});
  at(50, [&] {
    handle.with([this](Doc&, Tx& tx) {
      tx.popups.push_back(menu("first"));
      tx.popups.push_back(menu("second"));
      return false;
    });
  });
  at(200, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  const Picks expected = {{"first", {"copy"}}, {"second", {"cut"}}};
  EXPECT_EQ(picks, expected);
  EXPECT_EQ(seen.size(), 2u) << "one menu on screen at a time";
}

// Closing the window with menus queued, one of which keeps reopening itself: each hears one
// answer, the reopening one is cut off, and no menu is tracked after the window went away.
TEST_F(PopupMenus, EveryCallbackRunsOnceWhenTheWindowCloses) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  uint32_t tracked_at_close = 0;
  at(50, [&] {
    handle.with([this](Doc&, Tx& tx) {
      tx.popups.push_back(menu("shown"));
      tx.popups.push_back(menu("queued"));
      tx.popups.push_back(menu("reopening", {}, 2));
      return false;
    });
  });
  at(100, [&] {
    tracked_at_close = os::appkit::sim::tracked_menus();
    sim::request_close(1);
  });
  ASSERT_TRUE(std::move(app).run());
  const Picks expected = {{"shown", {std::nullopt}},
                          {"queued", {std::nullopt}},
                          {"reopening", {std::nullopt, std::nullopt, std::nullopt}}};
  EXPECT_EQ(picks, expected);
  EXPECT_GE(tracked_at_close, 1u);
  EXPECT_EQ(os::appkit::sim::tracked_menus(), tracked_at_close);
}

// A menu asked for together with the window's hiding is never tracked: it hears a cancel.
TEST_F(PopupMenus, HidingTheWindowCancelsItsMenus) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  answers({0});
  at(50, [&] {
    std::thread([&] {
      handle.with([this](Doc&, Tx& tx) {
        tx.popups.push_back(menu("hidden"));
        return false;
      });
      handle.hide();
    }).join();
  });
  at(150, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  const Picks expected = {{"hidden", {std::nullopt}}};
  EXPECT_EQ(picks, expected);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace popup_test
}  // namespace quon::app
