// The open playground's keys through the window runtime's key routing: Tab into the side
// column and Up and Down around it with a reveal of each element reached, the side column with
// nothing to focus, Shift+Tab to the stage and Escape back, a focused controls slot keeping
// Left and giving Escape back to the list, the filter field's Escape, Down and Enter, and the
// presses of an auto-repeated trigger key dropped.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quon/edit/text_edit.h"
#include "quon/element/text_builders.h"
#include "quon/playground/launch.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/keys.h"

namespace quon::playground {
namespace routing_test {
namespace {

using K = element::Key::Kind;
using element::KeyEvent;

struct Pad {
  int keys = 0;  // keys the application's hook saw
};

struct SceneDef {
  std::string_view name;
  void (*apply)(Pad&) = nullptr;
};
const SceneDef kScenes[] = {{"Pads/One"}, {"Pads/Two"}, {"Pads/Three"}};
struct PadApp {
  std::string_view title = "Pads";
  Pad (*init)() = [] { return Pad{}; };
  std::span<const SceneDef> scenes = kScenes;
  bool (*poll)(Pad&, element::el::tx::Tx&, double) = nullptr;
};

El pad_view(const Pad&, runtime::Cx&) {
  return el::col().key("pad").w_full().h_full();
}

// Entries: 0 Pads/One (variants a and b, trigger g), 1 Pads/Two (a focusable controls slot),
// 2 Pads/Three (a text field in its side column, trigger g), 3 Plain (a view story: nothing to
// focus in its side column).
PlaygroundSpec<Pad> spec() {
  PlaygroundSpec<Pad> s;
  s.variant("One", "a", [](Pad&) {});
  s.variant("One", "b", [](Pad&) {});
  s.trigger("One", "go", U'g', [](Pad&, stage::Play<Pad>&) {});
  s.side_columns.push_back({"Two", 2, nullptr, nullptr, [](const Pad&, bool, runtime::Cx&) {
                              return el::col().key("knobs").w_full().h(40);
                            }});
  s.trigger("Three", "go", U'g', [](Pad&, stage::Play<Pad>&) {});
  s.side_columns.push_back(
      {"Three", 0, [](const Pad&, runtime::Cx&) {
         return el::text_input(edit::TextEdit(), text::Font{}).key("note").size(120, 24);
       }});
  s.view_story("Plain", [](const Pad&, runtime::Cx&) { return el::col().key("plain"); });
  return s;
}

class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    open_at_launch(rt, std::optional(spec()), PadApp{},
                   std::optional<std::optional<std::string>>(std::optional<std::string>()),
                   std::nullopt, false);
    quon::runtime::input::own(rt).keys.hook =
        element::Fn<bool(States, const KeyEvent&, Tx&)>([this](States, const KeyEvent&, Tx&) {
          ++hooked;
          return false;
        });
    frame();
  }
  void frame() {
    runtime::frame::run(rt, t, 1.0 / 60);
    t += 1.0 / 60;
  }
  // Routes the key as the dispatcher does and runs a frame for what it queued; the reveals and
  // playground requests it left are kept for a look.
  bool press(KeyEvent key, bool repeat = false) {
    Tx fx;
    const bool taken = runtime::input::route_key(rt, key, repeat, fx);
    reveals = fx.reveals;
    requests = fx.playground_requests;
    runtime::host::take_requests(rt, std::move(fx));
    frame();
    return taken;
  }
  std::optional<std::string> path(std::string_view key) const {
    for (const runtime::Node& n : rt.nodes)
      if (n.key == key) return n.key_path;
    return std::nullopt;
  }
  const std::optional<std::string>& focus() const { return rt.input_state.focus; }
  uint8_t zone() const { return rt.playground->keys.zone; }
  Live<Pad>& live() { return *dynamic_cast<Live<Pad>*>(rt.playground.get()); }
  void show(uint32_t entry) {
    Tx tx;
    Request r = Request::of(Request::Kind::Show);
    r.index = entry;
    tx.playground_requests.push_back(r);
    runtime::host::take_requests(rt, std::move(tx));
    frame();
  }

  runtime::Runtime<Pad> rt{Pad{}, pad_view, false, 1000, 700, 1};
  double t = 0;
  int hooked = 0;
  decltype(Tx::reveals) reveals;
  decltype(Tx::playground_requests) requests;
};

TEST_F(Routing, TabEntersTheSideColumnAndUpAndDownWrapAroundItRevealingEachStop) {
  ASSERT_TRUE(live().is_open());
  const auto v0 = path("playground-variant-0"), v1 = path("playground-variant-1");
  const auto r = path("playground-trigger-r"), g = path("playground-trigger-g");
  ASSERT_TRUE(v0 && v1 && r && g);
  EXPECT_TRUE(press(KeyEvent::named(K::Tab)));
  EXPECT_EQ(focus(), v0);
  EXPECT_EQ(zone(), runtime::playground::kSide);
  EXPECT_TRUE(rt.input_state.focus_visible);
  const struct {
    K key;
    std::optional<std::string> to;
  } steps[] = {{K::Down, v1}, {K::Down, r}, {K::Down, g}, {K::Down, v0}, {K::Up, g}};
  for (const auto& s : steps) {
    EXPECT_TRUE(press(KeyEvent::named(s.key)));
    EXPECT_EQ(focus(), s.to);
    ASSERT_EQ(reveals.size(), 1u);
    EXPECT_EQ(reveals[0].key, *s.to);
    EXPECT_FALSE(reveals[0].scope.has_value());
    EXPECT_FALSE(reveals[0].center);
    EXPECT_FALSE(reveals[0].smooth);
  }
  EXPECT_TRUE(press(KeyEvent::text("2"))) << "the second variant";
  EXPECT_EQ(live().variant_of[0], 1u);
  EXPECT_EQ(zone(), runtime::playground::kSide) << "a replay keeps the side column's focus";
  EXPECT_TRUE(press(KeyEvent::named(K::Left)));
  EXPECT_EQ(focus(), std::nullopt);
  EXPECT_EQ(zone(), runtime::playground::kStoryList);
  EXPECT_EQ(hooked, 0) << "every key was the playground's";
}

TEST_F(Routing, ASideColumnWithNothingToFocusStillTakesTheZone) {
  show(3);
  ASSERT_EQ(live().current, 3u);
  EXPECT_TRUE(press(KeyEvent::named(K::Tab)));
  EXPECT_EQ(focus(), std::nullopt);
  EXPECT_EQ(zone(), runtime::playground::kSide);
  EXPECT_TRUE(press(KeyEvent::named(K::Down))) << "nothing to move to, still taken";
  EXPECT_TRUE(reveals.empty());
  EXPECT_EQ(focus(), std::nullopt);
}

TEST_F(Routing, ShiftTabHandsKeysToTheStageAndEscapeComesBack) {
  EXPECT_TRUE(press(KeyEvent::named(K::Tab)));
  EXPECT_TRUE(press(KeyEvent::named(K::Escape)));
  EXPECT_EQ(zone(), runtime::playground::kStoryList);
  KeyEvent back = KeyEvent::named(K::Tab);
  back.modifiers.shift = true;
  EXPECT_TRUE(press(back));
  EXPECT_EQ(zone(), runtime::playground::kStage);
  EXPECT_EQ(focus(), std::nullopt);
  const int before = hooked;
  press(KeyEvent::text("g"));
  EXPECT_TRUE(requests.empty()) << "no trigger while the stage has the keys";
  EXPECT_EQ(hooked, before + 1) << "the key went on to the application";
  EXPECT_TRUE(press(KeyEvent::named(K::Escape)));
  EXPECT_EQ(zone(), runtime::playground::kStoryList);
  EXPECT_TRUE(live().is_open()) << "the first Escape only leaves the stage";
  EXPECT_TRUE(press(KeyEvent::named(K::Escape)));
  EXPECT_FALSE(live().is_open()) << "from the list Escape closes the playground";
}

TEST_F(Routing, AFocusedSlotKeepsLeftAndGivesEscapeAndTabBack) {
  show(1);
  const auto slot = path("playground-slot-1");
  ASSERT_TRUE(slot);
  for (const K back : {K::Escape, K::Tab}) {
    EXPECT_TRUE(press(KeyEvent::named(K::Tab)));
    ASSERT_EQ(focus(), slot) << "the slot is the side column's first stop";
    EXPECT_TRUE(press(KeyEvent::named(K::Left))) << "Left stays with the story";
    EXPECT_EQ(focus(), slot);
    EXPECT_EQ(zone(), runtime::playground::kSide);
    EXPECT_TRUE(press(KeyEvent::named(K::Down))) << "other keys go on to the commands";
    EXPECT_EQ(focus(), path("playground-trigger-r"));
    EXPECT_TRUE(press(KeyEvent::named(K::Up)));
    ASSERT_EQ(focus(), slot);
    EXPECT_TRUE(press(KeyEvent::named(back)));
    EXPECT_EQ(focus(), std::nullopt);
    EXPECT_EQ(zone(), runtime::playground::kStoryList);
  }
}

TEST_F(Routing, TheFilterFieldsEscapeDownAndEnter) {
  const auto filter = path("playground-filter");
  ASSERT_TRUE(filter);
  EXPECT_TRUE(press(KeyEvent::text("/")));
  ASSERT_EQ(focus(), filter);
  for (const char* c : {"t", "w", "o"})
    EXPECT_TRUE(press(KeyEvent::text(c)));
  EXPECT_EQ(live().controls.filter.text, "two");
  EXPECT_TRUE(press(KeyEvent::named(K::Escape)));
  EXPECT_EQ(live().controls.filter.text, "");
  EXPECT_EQ(focus(), filter) << "emptied, the field keeps the focus";
  press(KeyEvent::command(U'z', {.cmd = true, .logo = true}));
  EXPECT_EQ(live().controls.filter.text, "") << "nothing to undo in the emptied field";
  EXPECT_TRUE(press(KeyEvent::named(K::Escape)));
  EXPECT_EQ(focus(), std::nullopt) << "an empty field's Escape leaves it";
  EXPECT_TRUE(live().is_open());

  // Down picks the first row's entry and leaves; Enter the first match unless the current one
  // matches.
  EXPECT_TRUE(press(KeyEvent::text("/")));
  for (const char* c : {"t", "w", "o"})
    press(KeyEvent::text(c));
  EXPECT_TRUE(press(KeyEvent::named(K::Down)));
  EXPECT_EQ(live().current, 1u);
  EXPECT_EQ(focus(), std::nullopt);
  EXPECT_TRUE(press(KeyEvent::text("/")));
  EXPECT_TRUE(press(KeyEvent::named(K::Enter)));
  EXPECT_TRUE(requests.empty()) << "the current entry matches";
  EXPECT_EQ(focus(), std::nullopt);
  EXPECT_TRUE(press(KeyEvent::text("/")));
  KeyEvent shifted = KeyEvent::named(K::Escape);
  shifted.modifiers.shift = true;
  press(shifted);
  EXPECT_EQ(live().controls.filter.text, "two") << "Shift+Escape is not the field's command";
}

// A text field other than the filter keeps its keys from the playground's commands.
TEST_F(Routing, AFocusedTextFieldInTheSideColumnKeepsTriggerAndArrowKeys) {
  show(2);
  const auto note = path("note");
  ASSERT_TRUE(note);
  EXPECT_TRUE(press(KeyEvent::text("g")));
  ASSERT_EQ(requests.size(), 1u) << "with nothing focused g fires the trigger";
  runtime::host::focus_element(rt, *note);
  frame();
  ASSERT_EQ(focus(), note);
  press(KeyEvent::text("g"));
  EXPECT_TRUE(requests.empty()) << "typed, not a trigger";
  press(KeyEvent::named(K::Down));
  EXPECT_TRUE(reveals.empty()) << "no move within the side column";
  EXPECT_EQ(focus(), note);
}

TEST_F(Routing, AnAutoRepeatedTriggerKeyQueuesNothingButRowMovesRepeat) {
  const uint32_t generation = live().generation;
  EXPECT_TRUE(press(KeyEvent::text("r")));
  EXPECT_EQ(live().generation, generation + 1) << "replayed";
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(press(KeyEvent::text("r"), true)) << "a repeat is still taken";
    EXPECT_TRUE(press(KeyEvent::text("g"), true));
  }
  EXPECT_EQ(live().generation, generation + 1) << "and never replays";
  EXPECT_TRUE(press(KeyEvent::named(K::Down), true));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, Request::Kind::Show) << "Down walks the rows while held";
}

}  // namespace
}  // namespace routing_test
}  // namespace quon::playground
