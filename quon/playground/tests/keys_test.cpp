// The open playground's keys over the scenes A/x, A/Sub/s and C/y, the stateful story
// Controls/Button and the view story Plain: one table of (zone, setup, key) → outcome, and the
// targets of the filter field's Down and Enter.
#include "quon/playground/keys.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "quon/playground/live.h"

namespace quon::playground {
namespace keys_test {
namespace {

using K = element::Key::Kind;
using O = KeyOutcome::Kind;
using element::KeyEvent;
using element::Modifiers;

struct Toy {
  int n = 0;
};

struct SceneDef {
  std::string_view name;
  void (*apply)(Toy&) = nullptr;
};
const SceneDef kScenes[] = {{"A/x"}, {"A/Sub/s"}, {"C/y"}};

struct ToyApp {
  std::string_view title = "Toy";
  Toy (*init)() = nullptr;
  std::span<const SceneDef> scenes = kScenes;
  bool (*poll)(Toy&, element::el::tx::Tx&, double) = nullptr;
};

class Button : public Story<Toy> {
 public:
  Mounted mount(const Toy&, uint32_t, double) override { return std::make_shared<int>(0); }
  States state(Toy& app, Mounted&) override { return States::of(app); }
  El view_state(const Toy&, const Mounted&, runtime::Cx&) override { return el::col(); }
  std::vector<std::string> variants() const override { return {"Primary", "Quiet"}; }
};

// Entries: 0 A/x (variants tall and wide; triggers j and 3), 1 A/Sub/s, 2 C/y,
// 3 Controls/Button (two variants), 4 Plain. Rows with nothing collapsed and no filter:
// [A] x [A/Sub] s [C] y [Controls] Button [Pages] Plain.
PlaygroundSpec<Toy> spec() {
  PlaygroundSpec<Toy> s;
  s.story("Controls/Button", std::make_shared<Button>());
  s.view_story("Plain", [](const Toy&, runtime::Cx&) { return el::col(); });
  s.variant("A/x", "tall", [](Toy&) {});
  s.variant("A/x", "wide", [](Toy&) {});
  s.trigger("A/x", "jump", U'j', [](Toy&, stage::Play<Toy>&) {});
  s.trigger("A/x", "three", U'3', [](Toy&, stage::Play<Toy>&) {});
  return s;
}

KeyEvent named(K k, Modifiers m = {}) {
  KeyEvent e = KeyEvent::named(k);
  e.modifiers = m;
  return e;
}
KeyEvent text(std::string_view s, Modifiers m = {}) {
  KeyEvent e = KeyEvent::text(s);
  e.modifiers = m;
  return e;
}

KeyOutcome queued(Request::Kind kind, uint32_t index = 0, char32_t key = 0,
                  std::string_view group = {}, GroupChange change = GroupChange::Open) {
  Request r = Request::of(kind);
  r.index = index;
  r.key = key;
  r.group = group;
  r.change = change;
  return KeyOutcome::queue(r);
}
KeyOutcome show(uint32_t entry) {
  return queued(Request::Kind::Show, entry);
}
KeyOutcome cursor(std::string_view group) {
  return queued(Request::Kind::CursorGroup, 0, 0, group);
}
KeyOutcome group(std::string_view g, GroupChange change) {
  return queued(Request::Kind::Group, 0, 0, g, change);
}
KeyOutcome trigger(char32_t key) {
  return queued(Request::Kind::Trigger, 0, key);
}
KeyOutcome variant(uint32_t i) {
  return queued(Request::Kind::Variant, i);
}
const KeyOutcome kReplay = queued(Request::Kind::Replay);
const KeyOutcome kPass = KeyOutcome::of(O::Pass);
const KeyOutcome kSwallow = KeyOutcome::of(O::Swallow);

constexpr Modifiers kCmd{.cmd = true};
constexpr Modifiers kShift{.shift = true};

struct Setup {
  uint32_t current = 0;
  std::optional<std::string_view> cursor;
  std::string filter;
  std::vector<std::string_view> closed;
  bool open = true;

  Setup at(uint32_t entry) const {
    return with([&](Setup& s) { s.current = entry; });
  }
  Setup on(std::string_view group) const {
    return with([&](Setup& s) { s.cursor = group; });
  }
  Setup typed(std::string text) const {
    return with([&](Setup& s) { s.filter = text; });
  }
  Setup shut(std::vector<std::string_view> groups) const {
    return with([&](Setup& s) { s.closed = groups; });
  }
  Setup closed_playground() const {
    return with([](Setup& s) { s.open = false; });
  }

 private:
  template <class F>
  Setup with(F f) const {
    Setup s = *this;
    f(s);
    return s;
  }
};
const Setup kAt0;

struct Case {
  const char* name;
  uint8_t zone;
  Setup setup;
  KeyEvent key;
  KeyOutcome outcome;
};

TEST(PlaygroundKeys, WhatEachKeyMeansByZoneAndSetup) {
  const Case cases[] = {
      // The stage takes every key, Escape too; so does the application with Option or Control.
      {"stage: Escape", 1, kAt0, named(K::Escape), kPass},
      {"stage: Down", 1, kAt0, named(K::Down), kPass},
      {"stage: a trigger's key", 1, kAt0, text("j"), kPass},
      {"closed", 0, kAt0.closed_playground(), named(K::Down), kPass},
      {"Option+Up", 0, kAt0, named(K::Up, {.alt = true}), kPass},
      {"Control+Down", 2, kAt0, named(K::Down, {.ctrl = true}), kPass},
      // Triggers come before the rows' j and k, capitals lowered.
      {"j bound to a trigger", 0, kAt0, text("j"), trigger(U'j')},
      {"J is j", 0, kAt0, text("J", kShift), trigger(U'j')},
      {"r replays a scene", 0, kAt0, text("r"), kReplay},
      {"r replays a stateful story", 0, kAt0.at(3), text("r"), kReplay},
      {"r on a view story: nothing", 0, kAt0.at(4), text("r"), kPass},
      {"j without a trigger: next entry", 0, kAt0.at(2), text("j"), show(3)},
      {"k skips headers back", 0, kAt0.at(2), text("k"), show(1)},
      {"j wraps past the end", 0, kAt0.at(4), text("j"), show(0)},
      {"k from a header", 0, kAt0.at(2).on("C"), text("k"), show(1)},
      {"/", 0, kAt0, text("/"), KeyOutcome::of(O::Filter)},
      {"Tab", 0, kAt0, named(K::Tab), KeyOutcome::of(O::Side)},
      {"Shift+Tab", 0, kAt0, named(K::Tab, kShift), KeyOutcome::of(O::Stage)},
      // Up and Down walk every row, wrapping; Command jumps to the first and last entry.
      {"Down to a header", 0, kAt0, named(K::Down), cursor("A/Sub")},
      {"Down wraps", 0, kAt0.at(4), named(K::Down), cursor("A")},
      {"Up to a header", 0, kAt0, named(K::Up), cursor("A")},
      {"Up wraps, blank filter", 0, kAt0.on("A"), named(K::Up), show(4)},
      {"Up wraps, spaces only", 0, kAt0.on("A").typed("  "), named(K::Up), show(4)},
      // With "a" typed the rows are [A] x [A/Sub] s [Pages] Plain.
      {"Up from the first entry, filtered", 0, kAt0.typed("a"), named(K::Up),
       KeyOutcome::of(O::Filter)},
      {"Up from above it, filtered", 0, kAt0.on("A").typed("a"), named(K::Up),
       KeyOutcome::of(O::Filter)},
      {"Up below the first entry, filtered", 0, kAt0.at(1).typed("a"), named(K::Up),
       cursor("A/Sub")},
      {"Up with no cursor row, filtered", 0, kAt0.at(2).typed("a"), named(K::Up),
       KeyOutcome::of(O::Filter)},
      {"Down with no cursor row", 0, kAt0.at(2).typed("a"), named(K::Down), cursor("A")},
      {"Cmd+Up", 0, kAt0.at(2), named(K::Up, kCmd), show(0)},
      {"Cmd+Down past trailing headers", 0, kAt0.shut({"Pages"}), named(K::Down, kCmd), show(3)},
      // Enter, Left and Right on groups and entries.
      {"Enter toggles the group", 0, kAt0.on("C"), named(K::Enter),
       group("C", GroupChange::Toggle)},
      {"Enter on an entry", 0, kAt0, named(K::Enter), kSwallow},
      {"Cmd+Enter", 0, kAt0.on("C"), named(K::Enter, kCmd), kPass},
      {"Left on an entry climbs to its group", 0, kAt0.at(1), named(K::Left), cursor("A/Sub")},
      {"Left on a default group's entry", 0, kAt0.at(4), named(K::Left), cursor("Pages")},
      {"Left on an expanded group collapses", 0, kAt0.on("A/Sub"), named(K::Left),
       group("A/Sub", GroupChange::Close)},
      {"a second Left climbs", 0, kAt0.on("A/Sub").shut({"A/Sub"}), named(K::Left), cursor("A")},
      {"Left on a collapsed top group", 0, kAt0.on("A").shut({"A"}), named(K::Left), kSwallow},
      {"Left while filtering never collapses", 0, kAt0.on("A/Sub").typed("s"), named(K::Left),
       cursor("A")},
      {"Cmd+Left", 0, kAt0.on("A/Sub"), named(K::Left, kCmd), kPass},
      {"Right on an entry", 0, kAt0, named(K::Right), KeyOutcome::of(O::Side)},
      {"Shift+Right on an entry", 0, kAt0, named(K::Right, kShift), kSwallow},
      {"Cmd+Right", 0, kAt0, named(K::Right, kCmd), kPass},
      {"Right opens a collapsed group", 0, kAt0.on("C").shut({"C"}), named(K::Right),
       group("C", GroupChange::Open)},
      {"Right enters an open group's entry", 0, kAt0.on("C"), named(K::Right), show(2)},
      // With "s" typed the rows are [A] [A/Sub] s [Controls] Button.
      {"Right enters a subgroup", 0, kAt0.on("A").typed("s"), named(K::Right), cursor("A/Sub")},
      {"Right on a group filtered away", 0, kAt0.on("C").typed("a"), named(K::Right), kSwallow},
      // Keys the list does not take.
      {"a plain letter", 0, kAt0, text("q"), kPass},
      {"Escape in the list", 0, kAt0, named(K::Escape), kPass},
      {"no rows: Down", 0, kAt0.typed("zzz"), named(K::Down), kSwallow},
      {"no rows: Cmd+Down", 0, kAt0.typed("zzz"), named(K::Down, kCmd), kPass},
      {"no rows: a letter", 0, kAt0.typed("zzz"), text("q"), kPass},
      // The side column.
      {"side: Left", 2, kAt0, named(K::Left), KeyOutcome::of(O::List)},
      {"side: Escape", 2, kAt0, named(K::Escape), KeyOutcome::of(O::List)},
      {"side: Shift+Tab", 2, kAt0, named(K::Tab, kShift), KeyOutcome::of(O::List)},
      {"side: Up", 2, kAt0, named(K::Up), KeyOutcome::by(-1)},
      {"side: Down", 2, kAt0, named(K::Down), KeyOutcome::by(+1)},
      {"side: Cmd+Down", 2, kAt0, named(K::Down, kCmd), kPass},
      {"side: Right", 2, kAt0, named(K::Right), kPass},
      {"side: Space", 2, kAt0, text(" "), kPass},
      {"side: 2 of two variants", 2, kAt0, text("2"), variant(1)},
      {"side: 3 of two variants, bound", 2, kAt0, text("3"), trigger(U'3')},
      {"side: 3 of two variants, unbound", 2, kAt0.at(3), text("3"), kPass},
      {"side: 1 of a story", 2, kAt0.at(3), text("1"), variant(0)},
      {"side: 0", 2, kAt0, text("0"), kPass},
      {"side: r", 2, kAt0, text("r"), kReplay},
      {"side: j", 2, kAt0, text("j"), trigger(U'j')},
      {"side: two characters", 2, kAt0, text("jj"), kPass},
  };
  for (const Case& c : cases) {
    Live<Toy> live(spec(), ToyApp{}, false);
    live.keys.open = c.setup.open;
    live.current = c.setup.current;
    live.group_cursor = c.setup.cursor;
    live.controls.filter.set_text(c.setup.filter);
    live.closed_groups = c.setup.closed;
    EXPECT_EQ(live.on_key(c.key, c.zone), c.outcome) << c.name;
  }
}

// Right on an open top-level header whose next row is another top-level header has nothing to
// enter; the sidebar's own rows never put one there, so the rows are given.
TEST(PlaygroundKeys, RightOnAnOpenGroupWithNothingUnderItIsSwallowed) {
  Live<Toy> live(spec(), ToyApp{}, false);
  const std::vector<tree::Row> rows = {{"A", 0, 0, 0}, {"C", 2, 0, 0}, {std::nullopt, 0, 2, 1}};
  const std::vector<TriggerEntry> none;
  const KeyModel m{true, row_source(live), rows, 2, "A", none, 0};
  EXPECT_EQ(on_key(m, named(K::Right), 0), kSwallow);
  EXPECT_EQ(on_key(m, named(K::Down), 0), cursor("C"));
}

TEST(PlaygroundKeys, TheFilterFieldsTargets) {
  Live<Toy> live(spec(), ToyApp{}, false);
  live.keys.open = true;
  live.current = 2;  // C/y
  live.controls.filter.set_text("s");
  // "s" matches A/Sub/s, Controls/Button and C/y is not one of them.
  EXPECT_EQ(live.first_story_row(), 1u);
  EXPECT_EQ(live.filter_enter_target(), 1u) << "the current entry does not match";
  live.current = 3;
  EXPECT_EQ(live.filter_enter_target(), std::nullopt) << "the current entry matches";
  live.group_cursor = "Controls";
  EXPECT_EQ(live.filter_enter_target(), 1u) << "a group under the cursor";
  live.controls.filter.set_text("zzz");
  EXPECT_EQ(live.first_story_row(), std::nullopt);
  EXPECT_EQ(live.filter_enter_target(), std::nullopt);
  live.controls.filter.set_text("");
  live.closed_groups = {"A"};
  live.group_cursor.reset();
  EXPECT_EQ(live.first_story_row(), 2u) << "the first entry row under no collapsed group";
}

}  // namespace
}  // namespace keys_test
}  // namespace quon::playground
