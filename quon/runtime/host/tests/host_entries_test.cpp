// Host entries: file drags, pop-up picks and stops, file dialogs, titles and the title bar, and
// the overlay's pointer moves.
#include <gtest/gtest.h>

#include "base/log.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/host/tests/host_rig.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/menus/tests/jq.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/testing/actions.h"

namespace quon::runtime::testing {
namespace {

namespace fd = host::file_dialog;
using P = std::optional<std::array<float, 2>>;

// The drop zones lie one under the other: "moving" 0-50, "still" 50-100, then "plain".
constexpr std::array<float, 2> kMoving{10, 10}, kMoving2{20, 30}, kStill{10, 70},
    kOutside{300, 250};

struct Overlay {};

// Rows one under the other: "lit" 0-50 with a hover fill, "tip" 50-100 with help, "plain"
// 100-150 with neither.
El overlay_view(const Overlay&, Cx&) {
  return el::col()
      .key("root")
      .w(400)
      .h(300)
      .child(el::row().key("lit").w(100).h(50).hover_bg({1, 0, 0, 1}))
      .child(el::row().key("tip").w(100).h(50).tooltip("Help"))
      .child(el::row().key("plain").w(100).h(50));
}

TEST(OverlayPointer, ARedrawIsNeededOnlyWhenHoverHelpOrThePointersPresenceChanges) {
  Runtime<Overlay> rt(shared_text(), Overlay{}, overlay_view, true, 400, 300, 1);
  frame::run(rt, 0, 0);
  ASSERT_EQ(rt.paint_state.help.entries.size(), 1u);
  struct Step {
    const char* name;
    float x, y;
    bool redraw;
  };
  const Step steps[] = {
      {"the pointer arrives over nothing that reacts", 200, 200, true},
      {"the same position", 200, 200, false},
      {"elsewhere over nothing", 210, 220, false},
      {"onto plain", 10, 120, false},
      {"onto the help", 10, 70, true},
      {"within the help", 20, 80, false},
      {"onto the hover fill", 10, 10, true},
      {"within the hover fill", 30, 20, false},
      {"off it", 200, 20, true},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(host::overlay_pointer_moved(rt, s.x, s.y), s.redraw) << s.name;
    // The help target follows the pointer in the next paint.
    host::repaint(rt);
  }
}

TEST_F(HostTest, FileDragMovesQueueOneActionPerChange) {
  ASSERT_EQ(rt.paint_state.drop_targets.size(), 2u);
  host::file_drag_enter(rt, {"/tmp/a.txt"}, P(kMoving));
  ASSERT_EQ(tags(), std::vector<input::ActionKind>{input::ActionKind::FileDrag});
  const auto drag = [&](size_t i) -> const input::act::FileDrag& {
    return std::get<input::act::FileDrag>(rt.input_state.actions.entries[i].action);
  };
  EXPECT_EQ(drag(0).kind, input::FileDragKind::Hover);
  EXPECT_EQ(drag(0).paths, std::vector<std::string>{"/tmp/a.txt"});
  EXPECT_EQ(rt.host_state.file_drag.target, (host::FileDrag::Target{"root/moving", true}));
  input::own(rt).actions.entries.clear();

  struct Step {
    P at;
    bool queued;
    std::optional<input::FileDragKind> kind;
  };
  using enum input::FileDragKind;
  const Step steps[] = {
      {P(kMoving), false, {}},     // the same position
      {P(kMoving2), true, Move},   // moved over the same accepting element
      {P(kMoving), false, {}},     // a "moved" action already waits
      {P(kStill), true, Hover},    // onto another element
      {P({12, 72}), false, {}},    // no move handler there
      {P(kOutside), true, Hover},  // left every target
      {P({310, 260}), false, {}},  // still outside
  };
  for (const Step& s : steps) {
    const size_t before = rt.input_state.actions.size();
    EXPECT_EQ(host::file_drag_moved(rt, s.at), s.queued) << (*s.at)[0] << "," << (*s.at)[1];
    if (s.kind) {
      ASSERT_EQ(rt.input_state.actions.size(), before + 1);
      EXPECT_EQ(drag(rt.input_state.actions.size() - 1).kind, *s.kind);
      if (*s.kind == Hover) {
        EXPECT_EQ(drag(rt.input_state.actions.size() - 1).paths,
                  std::vector<std::string>{"/tmp/a.txt"});
      }
    } else {
      EXPECT_EQ(rt.input_state.actions.size(), before);
    }
  }
  EXPECT_FALSE(rt.host_state.file_drag.target);
}

TEST_F(HostTest, AMoveWithoutADragQueuesNothing) {
  EXPECT_FALSE(host::file_drag_moved(rt, P(kMoving)));
  EXPECT_TRUE(rt.input_state.actions.empty());
}

// A pop-up request whose callback records what it was told.
struct Picks {
  std::vector<std::optional<std::string>> seen;
};

Rc<menus::Request> menu_request(std::shared_ptr<Picks> picks) {
  auto r = Rc<menus::Request>::make();
  r->menu.entries = {menus::Item{.id = "copy", .title = "Copy"},
                     menus::Item{.id = "paste", .title = "Paste", .enabled = false}};
  r->callback = menus::Request::Callback(
      [picks](States, std::optional<std::string> item, Tx&) { picks->seen.push_back(item); });
  return r;
}

TEST_F(HostTest, PopupPickErrorsLeaveTheRequestQueuedAndOpen) {
  using K = menus::PopupMenuError::Kind;
  EXPECT_EQ(host::popup_menu_pick(rt, "copy").error().message(), "no pop-up menu is open");
  EXPECT_EQ(host::popup_menu_pick(rt, "copy").error().kind, K::NotOpen);
  auto picks = std::make_shared<Picks>();
  frame::own(rt).popup_queue.push_back(menu_request(picks));
  ASSERT_EQ(host::show_popup_menu(rt).kind, host::PopupShow::Kind::Shown);
  const std::pair<const char*, const char*> cases[] = {
      {"cut", "the pop-up menu has no item cut"},
      {"paste", "pop-up menu item paste is disabled"},
  };
  for (auto [item, text] : cases) {
    auto r = host::popup_menu_pick(rt, item);
    ASSERT_FALSE(r) << item;
    EXPECT_EQ(r.error().message(), text);
    EXPECT_EQ(rt.turn_state.popup_queue.size(), 1u);
    EXPECT_TRUE(rt.host_state.popup_open);
  }
  EXPECT_TRUE(picks->seen.empty());
}

TEST_F(HostTest, AnchorsResolveByOwnKeyOrPathSuffix) {
  struct Case {
    menus::PopupAnchor anchor;
    std::optional<std::array<float, 3>> at;  // x, y, minimum width; none: refused
  };
  // The view lays moving, still and plain out 100 × 50 each, one under the other.
  const Case cases[] = {
      {menus::PopupAnchor::from("still"), std::array<float, 3>{0, 100, 100}},
      {menus::PopupAnchor::from("root/plain"), std::array<float, 3>{0, 150, 100}},
      {menus::PopupAnchor::from("oot/plain"), std::nullopt},
      {menus::PopupAnchor::from("nothing"), std::nullopt},
      {menus::PopupAnchor::point(5, 6), std::array<float, 3>{5, 6, 0}},
  };
  for (const Case& c : cases) {
    const std::string name = c.anchor.key() ? *c.anchor.key() : "a point";
    auto picks = std::make_shared<Picks>();
    auto r = menu_request(picks);
    r->anchor = c.anchor;
    frame::own(rt).popup_queue.push_back(r);
    std::vector<std::string> lines;
    base::set_log_sink([&](std::string_view l) { lines.emplace_back(l); });
    const host::PopupShow shown = host::show_popup_menu(rt);
    base::set_log_sink({});
    EXPECT_TRUE(rt.host_state.popup_open) << name << ": open also on failure";
    if (c.at) {
      ASSERT_EQ(shown.kind, host::PopupShow::Kind::Shown) << name;
      EXPECT_EQ((std::array<float, 3>{shown.show->x, shown.show->y, shown.show->min_width}), *c.at)
          << name;
    } else {
      EXPECT_EQ(shown.kind, host::PopupShow::Kind::Failed) << name;
      EXPECT_EQ(lines, (std::vector<std::string>{"quon: pop-up menu: no element keyed " + name +
                                                 " to anchor to\n"}));
    }
    ASSERT_TRUE(host::popup_menu_pick(rt, std::nullopt));
  }
}

TEST_F(HostTest, ThePopUpStateNamesTheFrontRequestAndHowManyWait) {
  EXPECT_FALSE(host::popup_menu_state(rt));
  auto picks = std::make_shared<Picks>();
  auto first = menu_request(picks);
  first->anchor = menus::PopupAnchor::from("still");
  first->menu.selected = "copy";
  frame::own(rt).popup_queue.push_back(first);
  frame::own(rt).popup_queue.push_back(menu_request(picks));
  const std::string waiting = host::popup_menu_state(rt).value_or("");
  EXPECT_EQ(menus::testing::jq(waiting, "."), waiting + "\n") << "keys sorted";
  EXPECT_EQ(menus::testing::jq(waiting, "[.open, .queued, .anchor, .selected, (.items | length)]"),
            "[false,1,{\"key\":\"still\"},\"copy\",2]\n");
  host::show_popup_menu(rt);
  EXPECT_EQ(menus::testing::jq(*host::popup_menu_state(rt), ".open"), "true\n");
  ASSERT_TRUE(host::popup_menu_pick(rt, std::nullopt));
  EXPECT_EQ(
      menus::testing::jq(*host::popup_menu_state(rt), "[.anchor, .queued, has(\"selected\")]"),
      "[{\"x\":0,\"y\":0},0,false]\n");
}

TEST_F(HostTest, APickAndACancelRunTheCallbackOnceAndLogTheirLines) {
  frame::own(rt).interaction_log = true;
  auto picks = std::make_shared<Picks>();
  frame::own(rt).popup_queue.push_back(menu_request(picks));
  frame::own(rt).popup_queue.push_back(menu_request(picks));
  host::show_popup_menu(rt);
  ASSERT_TRUE(host::popup_menu_pick(rt, "copy"));
  EXPECT_FALSE(rt.host_state.popup_open);
  EXPECT_TRUE(rt.turn_state.dirty);
  ASSERT_TRUE(host::popup_menu_pick(rt, std::nullopt));
  EXPECT_EQ(picks->seen, (std::vector<std::optional<std::string>>{"copy", std::nullopt}));
  EXPECT_EQ(rt.log, (std::vector<std::string>{"popup-menu:open", "popup-menu:pick:copy",
                                              "popup-menu:cancel"}));
  EXPECT_FALSE(host::popup_menu_pick(rt, std::nullopt));
}

TEST_F(HostTest, StoppingMenusThatReopenThemselvesEndsAfterSixtyFourRounds) {
  auto count = std::make_shared<int>(0);
  // Every cancel asks for a new menu through its sink, as a handler would.
  std::function<Rc<menus::Request>()> reopening = [&]() {
    auto r = Rc<menus::Request>::make();
    r->menu.entries = {menus::Item{.id = "a", .title = "A"}};
    r->callback =
        menus::Request::Callback([count, &reopening](States, std::optional<std::string>, Tx& tx) {
          ++*count;
          tx.popups.push_back(reopening());
        });
    return r;
  };
  frame::own(rt).popup_queue.push_back(reopening());
  std::vector<std::string> lines;
  base::set_log_sink([&](std::string_view l) { lines.emplace_back(l); });
  host::stop_popup_menus(rt);
  base::set_log_sink({});
  EXPECT_EQ(*count, 64);
  EXPECT_TRUE(rt.turn_state.popup_queue.empty());
  EXPECT_FALSE(rt.host_state.popup_open);
  EXPECT_EQ(lines, std::vector<std::string>{"quon: pop-up menu callbacks kept asking for menus "
                                            "while their window went away; dropping 1\n"});
}

TEST_F(HostTest, StoppingOrdinaryMenusCancelsEachOnceWithoutALine) {
  auto picks = std::make_shared<Picks>();
  for (int i = 0; i < 3; ++i)
    frame::own(rt).popup_queue.push_back(menu_request(picks));
  std::vector<std::string> lines;
  base::set_log_sink([&](std::string_view l) { lines.emplace_back(l); });
  host::stop_popup_menus(rt);
  base::set_log_sink({});
  EXPECT_EQ(picks->seen.size(), 3u);
  EXPECT_TRUE(lines.empty());
}

TEST_F(HostTest, HeadlessMenusCancelInvalidRequestsAndShowTheFirstValidOne) {
  auto picks = std::make_shared<Picks>();
  auto twice = menu_request(picks);
  twice->menu.entries.push_back(menus::Item{.id = "copy", .title = "Copy again"});
  frame::own(rt).popup_queue.push_back(twice);
  frame::own(rt).popup_queue.push_back(menu_request(picks));
  base::set_log_sink([](std::string_view) {});
  host::popup_menus_headless(rt);
  base::set_log_sink({});
  EXPECT_EQ(picks->seen, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_TRUE(rt.host_state.popup_open);
  EXPECT_EQ(rt.turn_state.popup_queue.size(), 1u);
}

// A file-dialog callback that counts its answers and keeps the last one.
struct Answers {
  int count = 0;
  std::optional<fd::Result> last;
};

fd::Callback counting(std::shared_ptr<Answers> a) {
  return fd::Callback([a](States, const fd::Result& r, Tx&) {
    ++a->count;
    a->last = r;
  });
}

fd::Request dialog(uint64_t id) {
  fd::Request r;
  r.title = "Open";
  r.filters = {{"Audio", {"wav"}}};
  r.id = id;
  return r;
}

TEST_F(HostTest, AFileDialogIsHandedToAPresenterOnce) {
  auto answers = std::make_shared<Answers>();
  host::open_file_dialog(rt, dialog(7), counting(answers));
  const auto taken = host::take_file_dialog(rt);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->id, 1u) << "the runtime numbers its dialogs from 1";
  EXPECT_EQ(taken->filters, (std::vector<fd::Filter>{{"Audio", {"wav"}}}));
  EXPECT_FALSE(host::take_file_dialog(rt));
}

TEST_F(HostTest, AnswerOpenFileDialogAnswersAShownRequestAndALateSecondAnswerIsDropped) {
  EXPECT_EQ(host::answer_open_file_dialog(rt, "/x").error().message(), "no file dialog is open");
  auto answers = std::make_shared<Answers>();
  host::open_file_dialog(rt, dialog(7), counting(answers));
  // The host handed it to the native presenter, then a script answered first.
  ASSERT_TRUE(host::take_file_dialog(rt));
  fd::Presenter presenter;
  presenter.pending = fd::Presenter::Call{1, std::nullopt};
  ASSERT_TRUE(host::answer_open_file_dialog(rt, "/music/a.wav"));
  EXPECT_FALSE(rt.host_state.file_dialog);
  presenter.pending->result = fd::Result{std::optional<std::string>("/music/b.wav")};
  EXPECT_FALSE(host::collect_file_dialog_answer(rt, presenter))
      << "its request was already answered";
  EXPECT_FALSE(presenter.pending);
  EXPECT_EQ(tags(), std::vector<input::ActionKind>{input::ActionKind::FileDialog});
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(answers->count, 1);
  EXPECT_EQ(answers->last, fd::Result{std::optional<std::string>("/music/a.wav")});
  // After the callback ran, an answer for the same id still reaches nobody.
  presenter.pending = fd::Presenter::Call{1, fd::Result{std::optional<std::string>()}};
  EXPECT_FALSE(host::collect_file_dialog_answer(rt, presenter));
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(answers->count, 1);
}

TEST_F(HostTest, APlatformFailureBecomesTheAnswer) {
  auto answers = std::make_shared<Answers>();
  host::fail_file_dialog(rt, "ignored: nothing pending");
  host::open_file_dialog(rt, dialog(3), counting(answers));
  host::fail_file_dialog(rt, "no file dialogs here");
  EXPECT_FALSE(rt.host_state.file_dialog);
  host::fail_file_dialog(rt, "twice");
  frame::run(rt, 0, 0.016);
  EXPECT_EQ(answers->count, 1);
  EXPECT_EQ(answers->last, fd::Result{fd::Failure{"no file dialogs here"}});
}

TEST_F(HostTest, TheTitleChangesOnlyForNewText) {
  host::Title t;
  t.start("Vorlane");
  EXPECT_EQ(t.text, "Vorlane");
  EXPECT_FALSE(t.changed);
  t.start("Other");
  EXPECT_EQ(t.text, "Vorlane");
  t.set("Vorlane");
  EXPECT_FALSE(t.changed);
  t.set("Vorlane - notes");
  EXPECT_TRUE(t.changed);
  t.changed = false;
  t.set("Vorlane - notes");
  EXPECT_FALSE(t.changed);
}

TEST(Titlebar, DoubleClicksNeedTheIntervalAndFourPoints) {
  struct Case {
    double dt;
    float dx, dy;
    bool twice;
  };
  const Case cases[] = {
      {0.3, 3, 3, true},  {0.5, 4, -4, true}, {0.6, 0, 0, false},
      {0.3, 5, 0, false}, {0.3, 0, 5, false},
  };
  for (const Case& c : cases) {
    host::Titlebar empty;
    empty.band = 28;
    empty.press_empty(1, 100, 10, 0.5);
    empty.press_empty(1 + c.dt, 100 + c.dx, 10 + c.dy, 0.5);
    EXPECT_EQ(empty.outcome, c.twice ? std::optional<bool>(true) : std::nullopt)
        << c.dt << " " << c.dx << " " << c.dy;
    host::Titlebar region;
    region.press_region(1, 100, 10, 0.5);
    EXPECT_EQ(region.outcome, false) << "a single press drags the window";
    region.press_region(1 + c.dt, 100 + c.dx, 10 + c.dy, 0.5);
    EXPECT_EQ(region.outcome, c.twice);
  }
}

TEST(Titlebar, PressesBelowTheBandChangeNothing) {
  host::Titlebar t;
  t.band = 28;
  t.press_empty(1, 10, 28, 0.5);
  t.press_empty(1.1, 10, 40, 0.5);
  t.press_empty(1.2, 10, std::nanf(""), 0.5);
  EXPECT_FALSE(t.last);
  EXPECT_FALSE(t.outcome);
}

}  // namespace
}  // namespace quon::runtime::testing
