// Native pop-up menus: the system menu built from a presentation, its opening from the main run
// loop, the session's answer with stops before and during tracking, the delivery into a real
// window runtime and the host step's presentation of queued requests.
#include "quon/platform/popup_menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "os/appkit/menu_sim.h"
#include "os/appkit/ns_menu.h"
#include "os/dispatch/main_queue.h"
#include "os/dispatch/sim.h"
#include "os/sim/sim.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::platform::popup_menu {
namespace popup_menu_test {
namespace {

namespace ak = os::appkit;
namespace m = runtime::menus;
using Pick = std::optional<std::string>;

m::PopupMenu nested() {
  m::PopupMenu sub;
  sub.item(m::Item{.id = "b", .title = "B", .enabled = false})
      .item(m::Item{.id = "c", .title = "C", .checked = true});
  m::PopupMenu menu;
  menu.item(m::Item{.id = "a", .title = "A", .symbol = "scissors"})
      .item(m::Separator{})
      .item(m::Submenu{"More", std::make_shared<const m::PopupMenu>(sub)})
      .item(m::Item{.id = "d",
                    .title = "D",
                    .symbol = "no.such.symbol",
                    .shortcut = element::Shortcut::from_str("super+c").value()});
  return menu;
}

class PopupMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    window.visible = true;
    view = window.content_view;
    base::set_log_sink([this](std::string_view l) { lines.emplace_back(l); });
  }
  void TearDown() override {
    base::set_log_sink({});
    os::sim::reset();
  }
  // The user sees each menu, may act while it tracks, and answers `tag`.
  void user(std::optional<int64_t> tag, std::function<void(const ak::sim::TrackedMenu&)> act = {}) {
    ak::sim::set_menu_user([this, tag, act](const ak::sim::TrackedMenu& t) {
      tracked = &t.menu;
      location = t.location;
      positioning = t.positioning ? t.positioning->title : "";
      if (act) act(t);
      return tag;
    });
  }
  bool show(const m::Show& s) {
    return macos::show(view, s, session, [this] { ++wakes; });
  }

  ak::NSWindow window;
  std::shared_ptr<ak::NSView> view;
  element::Rc<Session> session = element::Rc<Session>::make();
  std::vector<std::string> lines;
  int wakes = 0;
  const ak::NSMenu* tracked = nullptr;
  ak::Point location;
  std::string positioning;
};

TEST_F(PopupMenus, TheMenuIsBuiltWithDepthFirstTagsAndOpensFromTheRunLoopLater) {
  user(std::nullopt, [](const ak::sim::TrackedMenu& t) {
    const auto& items = t.menu.items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_FALSE(t.menu.autoenables_items);
    EXPECT_EQ(t.menu.minimum_width, 0) << "a negative width is raised to 0";
    EXPECT_EQ(items[0]->tag, 0);
    ASSERT_TRUE(items[0]->image);
    EXPECT_EQ(items[0]->image->symbol, "scissors");
    EXPECT_TRUE(items[1]->separator);
    ASSERT_TRUE(items[2]->submenu);
    EXPECT_EQ(items[2]->title, "More");
    EXPECT_EQ(items[2]->submenu->title, "More");
    const auto& sub = items[2]->submenu->items();
    ASSERT_EQ(sub.size(), 2u);
    EXPECT_EQ(sub[0]->tag, 1);
    EXPECT_FALSE(sub[0]->enabled);
    EXPECT_EQ(sub[1]->tag, 2);
    EXPECT_EQ(sub[1]->state, 1);
    EXPECT_EQ(items[3]->tag, 3);
    EXPECT_EQ(items[3]->key_equivalent, "c") << "the shortcut is shown";
    EXPECT_EQ(items[3]->modifier_mask, ak::kModifierCommand);
    EXPECT_FALSE(items[3]->image) << "an unknown symbol leaves the item without image";
    EXPECT_EQ(items[3]->action, "quonPopupPick:");
  });
  m::Show s{nested(), "a", 12, 34, -5};
  ASSERT_TRUE(show(s));
  EXPECT_EQ(ak::sim::tracked_menus(), 0u) << "never opened inside the caller";
  EXPECT_EQ(session->answer.kind, Answer::Kind::Pending);
  EXPECT_EQ(os::dispatch::drain_main_queue(), 1u);
  EXPECT_EQ(ak::sim::tracked_menus(), 1u);
  EXPECT_EQ(location, (ak::Point{12, 34}));
  EXPECT_EQ(positioning, "A");
  EXPECT_EQ(session->answer.kind, Answer::Kind::Dismissed);
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(session->menu) << "the menu is let go once it closed";
}

TEST_F(PopupMenus, PicksAndRefusals) {
  struct Case {
    const char* name;
    std::optional<int64_t> tag;
    bool clear_targets;  // the chosen item's action reaches nobody
    Answer::Kind kind;
    std::string id;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a top-level item", 0, false, Answer::Kind::Picked, "a", {}},
      {"an item of the submenu", 2, false, Answer::Kind::Picked, "c", {}},
      {"the last item", 3, false, Answer::Kind::Picked, "d", {}},
      {"a disabled item cannot be chosen", 1, false, Answer::Kind::Dismissed, "", {}},
      {"a dismissal", std::nullopt, false, Answer::Kind::Dismissed, "", {}},
      {"a pick without its action",
       0,
       true,
       Answer::Kind::Dismissed,
       "",
       {"quon: pop-up menu reported a pick without its action\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session = element::Rc<Session>::make();
    lines.clear();
    user(c.tag, [&c](const ak::sim::TrackedMenu& t) {
      if (!c.clear_targets) return;
      for (const auto& item : t.menu.items())
        item->target.reset();
    });
    ASSERT_TRUE(show(m::Show{nested(), std::nullopt, 0, 0, 0}));
    os::dispatch::drain_main_queue();
    EXPECT_EQ(session->answer.kind, c.kind);
    EXPECT_EQ(session->answer.id, c.id);
    EXPECT_EQ(lines, c.lines);
    ASSERT_TRUE(tracked);
  }
}

TEST_F(PopupMenus, ASelectedItemInsideASubmenuPositionsNothing) {
  user(std::nullopt);
  ASSERT_TRUE(show(m::Show{nested(), "c", 0, 0, 0}));
  os::dispatch::drain_main_queue();
  EXPECT_EQ(positioning, "");
}

TEST_F(PopupMenus, WithoutSymbolImagesItemsHaveNone) {
  ak::sim::set_system_symbol_images(false);
  user(std::nullopt, [](const ak::sim::TrackedMenu& t) { EXPECT_FALSE(t.menu.items()[0]->image); });
  ASSERT_TRUE(show(m::Show{nested(), std::nullopt, 0, 0, 0}));
  os::dispatch::drain_main_queue();
  EXPECT_EQ(ak::sim::tracked_menus(), 1u);
}

TEST_F(PopupMenus, NothingIsScheduledOffTheMainThreadOrWithoutAView) {
  os::dispatch::sim::set_main_thread_override(false);
  EXPECT_FALSE(show(m::Show{nested(), std::nullopt, 0, 0, 0}));
  os::dispatch::sim::set_main_thread_override(true);
  EXPECT_FALSE(macos::show(nullptr, m::Show{nested(), std::nullopt, 0, 0, 0}, session, {}));
  EXPECT_EQ(os::dispatch::sim::pending(), 0u);
}

TEST_F(PopupMenus, AHiddenWindowGivesADismissalWithoutShowingTheMenu) {
  user(0);
  window.visible = false;
  ASSERT_TRUE(show(m::Show{nested(), std::nullopt, 0, 0, 0}));
  os::dispatch::drain_main_queue();
  EXPECT_EQ(ak::sim::tracked_menus(), 0u);
  EXPECT_EQ(session->answer.kind, Answer::Kind::Dismissed);
  EXPECT_EQ(wakes, 1);
}

TEST_F(PopupMenus, StoppingBeforeOrDuringTrackingLeavesTheSessionUnanswered) {
  for (const bool during : {false, true}) {
    SCOPED_TRACE(during ? "while the menu tracks" : "before it opens");
    Presenter presenter;
    session = element::Rc<Session>::make();
    presenter.hold(session);
    uint32_t cancels = 0;
    user(0, [&](const ak::sim::TrackedMenu& t) {
      presenter.stop();
      cancels = t.menu.cancels();
    });
    ASSERT_TRUE(show(m::Show{nested(), std::nullopt, 0, 0, 0}));
    const uint32_t tracked0 = ak::sim::tracked_menus();
    if (!during) presenter.stop();
    os::dispatch::drain_main_queue();
    EXPECT_TRUE(session->cancelled);
    EXPECT_EQ(session->answer.kind, Answer::Kind::Pending);
    EXPECT_EQ(wakes, 0);
    EXPECT_FALSE(presenter.session());
    EXPECT_EQ(ak::sim::tracked_menus() - tracked0, during ? 1u : 0u);
    EXPECT_EQ(cancels, during ? 1u : 0u) << "closed without animation";
  }
}

TEST_F(PopupMenus, APanicInTheBlockIsCaughtAndPrinted) {
  user(0, [](const ak::sim::TrackedMenu&) { throw std::runtime_error("boom"); });
  ASSERT_TRUE(show(m::Show{nested(), std::nullopt, 0, 0, 0}));
  os::dispatch::drain_main_queue();
  EXPECT_EQ(lines, std::vector<std::string>{"quon: pop-up menu panicked\n"});
}

// A window runtime with a keyed button at (20, 40), 80 × 30.
struct Doc {
  std::vector<Pick> picks;
};
El doc_view(const Doc&, runtime::Cx&) {
  return el::col().key("root").w(300).h(200).child(
      el::col().key("button").w(80).h(30).mt(40).ml(20));
}

class HostStep : public PopupMenus {
 protected:
  HostStep() : rt(runtime::testing::shared_text(), Doc{}, doc_view, true, 300, 200, 1) {
    runtime::frame::run(rt, 0, 0);
    presenter.connect([this] { ++wakes; });
  }
  Rc<m::Request> request(m::PopupAnchor anchor, std::string id = "a") {
    auto r = Rc<m::Request>::make();
    r->menu = nested();
    r->menu.entries[0] = m::Item{.id = std::move(id), .title = "A"};
    r->anchor = std::move(anchor);
    r->callback =
        m::Request::Callback([this](States, Pick p, Tx&) { rt.state.picks.push_back(p); });
    return r;
  }
  runtime::Runtime<Doc> rt;
  Presenter presenter;
};

TEST_F(HostStep, AKeyedRequestOpensBelowItsElementAndItsPickReachesTheCallback) {
  user(2);
  quon::runtime::frame::own(rt).popup_queue.push_back(request(m::PopupAnchor::from("button")));
  quon::runtime::frame::own(rt).popup_queue.push_back(request(m::PopupAnchor::point(1, 2)));
  ASSERT_TRUE(popup_menu_host(presenter, rt, view, false));
  ASSERT_TRUE(presenter.session());
  EXPECT_FALSE(deliver_pick(presenter, rt)) << "the menu has not answered yet";
  os::dispatch::drain_main_queue();
  EXPECT_EQ(location, (ak::Point{20, 70}));
  EXPECT_EQ(tracked->minimum_width, 80);
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(deliver_pick(presenter, rt));
  EXPECT_FALSE(deliver_pick(presenter, rt)) << "delivered once";
  EXPECT_EQ(rt.state.picks, std::vector<Pick>{"c"});
  EXPECT_EQ(rt.turn_state.popup_queue.size(), 1u) << "the second waits its turn";
}

TEST_F(HostStep, ARefusedPickIsPrintedAndAnsweredAsADismissal) {
  quon::runtime::frame::own(rt).popup_queue.push_back(request(m::PopupAnchor::point(1, 2)));
  user(1);
  ASSERT_TRUE(popup_menu_host(presenter, rt, view, false));
  os::dispatch::drain_main_queue();
  // The menu answers an item the request does not know, as a stale menu could.
  presenter.session()->answer = Answer{Answer::Kind::Picked, "zz"};
  EXPECT_TRUE(deliver_pick(presenter, rt));
  EXPECT_EQ(lines, std::vector<std::string>{"quon: the pop-up menu has no item zz\n"});
  EXPECT_EQ(rt.state.picks, std::vector<Pick>{std::nullopt});
  EXPECT_TRUE(rt.turn_state.popup_queue.empty());
}

TEST_F(HostStep, WithoutAViewEveryRequestIsCancelledInOrder) {
  quon::runtime::frame::own(rt).popup_queue.push_back(request(m::PopupAnchor::from("button"), "x"));
  quon::runtime::frame::own(rt).popup_queue.push_back(
      request(m::PopupAnchor::from("missing"), "y"));
  quon::runtime::frame::own(rt).popup_queue.push_back(
      request(m::PopupAnchor::point(0, 0), "b"));  // a duplicate
  EXPECT_TRUE(popup_menu_host(presenter, rt, nullptr, true));
  EXPECT_EQ(rt.state.picks, (std::vector<Pick>{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"quon: pop-up menu: no element keyed missing to anchor to\n",
                                      "quon: pop-up menu: duplicate item id \"b\"\n"}));
  EXPECT_FALSE(popup_menu_host(presenter, rt, nullptr, true)) << "nothing left to show";
  EXPECT_EQ(os::dispatch::sim::pending(), 0u);
}

TEST_F(HostStep, AKeyedRequestWaitsForAPendingRebuildAPointedOneDoesNot) {
  quon::runtime::frame::own(rt).popup_queue.push_back(request(m::PopupAnchor::from("button")));
  quon::runtime::frame::own(rt).dirty = true;
  EXPECT_TRUE(popup_menu_host(presenter, rt, view, true));
  EXPECT_FALSE(presenter.session()) << "waits for the rebuild";
  EXPECT_FALSE(rt.host_state.popup_open);
  quon::runtime::frame::own(rt).popup_queue.front() = request(m::PopupAnchor::point(3, 4));
  EXPECT_TRUE(popup_menu_host(presenter, rt, view, true));
  EXPECT_TRUE(presenter.session());
}

}  // namespace
}  // namespace popup_menu_test
}  // namespace quon::platform::popup_menu
