// The live playground over a toy state with the scenes A/x, B/y and A/z and a mocked stateful
// story: construction, display order, show and its triggers, the queued requests with their
// standard-error lines, variants, groups and their persistence, and the state handlers see.
#include "quon/playground/live.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "base/log.h"

namespace quon::playground {
namespace live_test {
namespace {

using ::testing::_;
using ::testing::Return;
using K = Request::Kind;

struct Toy {
  std::string trail;  // what the scene's setup, variants and steps wrote
  int copies = 0;
};

Toy fresh() {
  return {"fresh", 0};
}

struct SceneDef {
  std::string_view name;
  void (*apply)(Toy&) = nullptr;
};
const SceneDef kScenes[] = {
    {"A/x", [](Toy& t) { t.trail += ":x"; }},
    {"B/y", [](Toy& t) { t.trail += ":y"; }},
    {"A/z", [](Toy& t) { t.trail += ":z"; }},
};

struct ToyApp {
  std::string_view title = "Toy";
  Toy (*init)() = fresh;
  std::span<const SceneDef> scenes = kScenes;
  bool (*poll)(Toy&, element::el::tx::Tx&, double) = nullptr;
};

class MockStory : public Story<Toy> {
 public:
  MOCK_METHOD(Mounted, mount, (const Toy&, uint32_t, double), (override));
  MOCK_METHOD(States, state, (Toy&, Mounted&), (override));
  MOCK_METHOD(El, view_state, (const Toy&, const Mounted&, runtime::Cx&), (override));
  MOCK_METHOD(void, trigger, (Mounted&, char32_t, double), (override));
  MOCK_METHOD(void, leave, (Mounted&), (override));
  MOCK_METHOD(std::vector<std::string>, variants, (), (const, override));
};

Request req(K kind) {
  return Request::of(kind);
}
Request show(uint32_t i) {
  Request r = req(K::Show);
  r.index = i;
  return r;
}
Request open_at(std::string story, std::optional<std::string> variant = std::nullopt) {
  Request r = req(K::OpenAt);
  r.story = std::move(story);
  r.variant = std::move(variant);
  return r;
}
Request open_named(std::string story) {
  Request r = req(K::Open);
  r.story = std::move(story);
  return r;
}
Request variant(uint32_t i) {
  Request r = req(K::Variant);
  r.index = i;
  return r;
}
Request group(std::string_view g, GroupChange change) {
  Request r = req(K::Group);
  r.group = g;
  r.change = change;
  return r;
}

class LiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::set_log_sink([this](std::string_view line) { lines.emplace_back(line); });
    story = std::make_shared<::testing::NiceMock<MockStory>>();
    ON_CALL(*story, variants()).WillByDefault(Return(std::vector<std::string>{"Primary", "quiet"}));
    ON_CALL(*story, mount(_, _, _)).WillByDefault([](const Toy&, uint32_t v, double) {
      return Mounted(std::make_shared<uint32_t>(v));
    });
    ON_CALL(*story, state(_, _)).WillByDefault([](Toy& app, Mounted& m) {
      return States::of(app, *static_cast<uint32_t*>(m.get()));
    });
  }
  void TearDown() override { base::set_log_sink({}); }

  PlaygroundSpec<Toy> spec() {
    PlaygroundSpec<Toy> s;
    s.story("Controls/Button", story);
    s.view_story("Plain", [](const Toy&, runtime::Cx&) { return el::col(); });
    s.variant("A/x", "tall", [](Toy& t) { t.trail += ":tall"; });
    s.variant("A/x", "wide", [](Toy& t) { t.trail += ":wide"; });
    s.trigger("x", "replay", U'r', [](Toy& t, stage::Play<Toy>& play) {
      t.trail += ":r";
      play.type("k");
    });
    s.trigger("A/x", "second r", U'r', [](Toy& t, stage::Play<Toy>&) { t.trail += ":r2"; });
    s.trigger("A/x", "go", U'g', [](Toy& t, stage::Play<Toy>&) { t.trail += ":g"; });
    return s;
  }
  // Applies the requests; the steps that are due run as the turn would run them.
  bool apply(Live<Toy>& live, std::vector<Request> requests, double now = 1) {
    live.requests = std::move(requests);
    const bool applied = live.apply_requests(app, now);
    element::el::tx::Tx fx;
    (void)live.turn(app, fx, now);
    return applied;
  }
  const Toy* stage_state(Live<Toy>& live) {
    return live.scene_stage ? &live.scene_stage->state : nullptr;
  }

  std::shared_ptr<::testing::NiceMock<MockStory>> story;
  Toy app{"app", 0};
  std::vector<std::string> lines;
};

// Entries: 0 A/x, 1 B/y, 2 A/z, 3 Controls/Button, 4 Plain.
TEST_F(LiveTest, ConstructionOrdersEntriesAndDropsUnknownScenes) {
  PlaygroundSpec<Toy> s = spec();
  s.trigger("Nowhere", "lost", U'q', [](Toy&, stage::Play<Toy>&) {});
  s.stage_options.push_back({"B/y", 2});
  s.stage_options.push_back({"Missing \"one\"", 1});
  s.side_columns.push_back({"z", 0, nullptr});
  Live<Toy> live(std::move(s), ToyApp{}, false);
  EXPECT_EQ(live.order, (std::vector<uint32_t>{0, 2, 1, 3, 4}));
  EXPECT_EQ(live.current, 0u);
  EXPECT_EQ(live.triggers.size(), 3u);
  ASSERT_EQ(live.stage_options.size(), 1u);
  EXPECT_EQ(live.side_columns.at(0).scene, 2u) << "found by its short name";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "quon: the playground has a trigger, side column or stage for "
                       "\"Nowhere\", which isn't one of AppSpec::scenes\n",
                       "quon: the playground has a trigger, side column or stage for "
                       "\"Missing \\\"one\\\"\", which isn't one of AppSpec::scenes\n"}));
  EXPECT_EQ(live.find("Button", live.order), 3u);
  EXPECT_EQ(live.find("controls-button", live.order), 3u);
  EXPECT_EQ(live.all_groups(), (std::vector<std::string_view>{"A", "B", "Controls", "Pages"}));

  PlaygroundSpec<Toy> ordered = spec();
  ordered.group_order = {"B", "Pages"};
  Live<Toy> by_order(std::move(ordered), ToyApp{}, false);
  EXPECT_EQ(by_order.order, (std::vector<uint32_t>{1, 4, 0, 2, 3}));
  EXPECT_EQ(by_order.current, 1u) << "the first in display order";

  Live<Toy> empty(PlaygroundSpec<Toy>{}, ToyApp{"", fresh, {}, nullptr}, false);
  EXPECT_TRUE(empty.order.empty());
  EXPECT_EQ(empty.current, 0u);
  EXPECT_TRUE(apply(empty, {req(K::Open), req(K::Replay), show(3)}));
  EXPECT_TRUE(empty.is_open());
  EXPECT_EQ(empty.scene_stage, nullptr) << "nothing to show";
}

TEST_F(LiveTest, ShowingASceneCopiesNothingButItsOwnSetupVariantAndFirstRTrigger) {
  Live<Toy> live(spec(), ToyApp{}, false);
  EXPECT_TRUE(apply(live, {req(K::Open)}));
  ASSERT_TRUE(stage_state(live));
  EXPECT_EQ(stage_state(live)->trail, "fresh:x:tall:r") << "only the first 'r' trigger fires";
  EXPECT_EQ(app.trail, "app") << "the application's state is not the stage's";
  ASSERT_EQ(live.presses.size(), 1u);
  EXPECT_EQ(std::string(live.presses[0].key.text.begin(), live.presses[0].key.text.end()), "k");
  const uint32_t first = live.generation;

  live.presses.clear();
  apply(live, {variant(1)});
  EXPECT_EQ(stage_state(live)->trail, "fresh:x:wide:r");
  EXPECT_EQ(live.generation, first + 1);
  apply(live, {variant(2)});
  EXPECT_EQ(live.generation, first + 1) << "past the last variant: nothing";
  Request fire = req(K::Trigger);
  fire.key = U'g';
  apply(live, {fire});
  EXPECT_EQ(stage_state(live)->trail, "fresh:x:wide:r:g");
  apply(live, {show(2)});
  EXPECT_EQ(stage_state(live)->trail, "fresh:z") << "no variants, no trigger";

  // copy_state makes the stage's state from the application's.
  PlaygroundSpec<Toy> copying = spec();
  copying.copy_state = [](const Toy& t) { return Toy{t.trail + "-copy", t.copies + 1}; };
  Live<Toy> copied(std::move(copying), ToyApp{}, false);
  copied.variant_of[0] = 7;
  apply(copied, {req(K::Toggle)});
  EXPECT_EQ(stage_state(copied)->trail, "app-copy:x:r") << "a variant past the end runs none";
}

TEST_F(LiveTest, TheRequestTable) {
  struct Case {
    const char* name;
    std::vector<Request> requests;
    bool open;
    uint32_t current;
    std::vector<std::string> stderr_lines;
  };
  const Case cases[] = {
      {"open at the current entry", {req(K::Open)}, true, 0, {}},
      {"open at a name", {open_named("z")}, true, 2, {}},
      {"open at an unknown name, no message", {open_named("nope")}, true, 0, {}},
      {"open_at an unknown story",
       {open_at("nope")},
       true,
       0,
       {"quon: Tx::open_playground_at: no story \"nope\" in the playground; it has: A/x, A/z, "
        "B/y, Controls/Button, Plain\n"}},
      {"open_at a bad variant keeps going",
       {open_at("Button", "loud")},
       true,
       3,
       {"quon: Tx::open_playground_at: no variant \"loud\" of \"Controls/Button\"; it has: "
        "Primary, quiet\n"}},
      {"open_at a view story's variant",
       {open_at("Plain", "1")},
       true,
       4,
       {"quon: Tx::open_playground_at: \"Plain\" has no variants\n"}},
      {"toggle twice", {req(K::Toggle), req(K::Toggle)}, false, 0, {}},
      {"show clamps", {req(K::Open), show(99)}, true, 4, {}},
      {"close keeps the entry", {open_named("y"), req(K::Close)}, false, 1, {}},
      {"an open while open that finds nothing", {show(2), open_named("nope")}, true, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    Live<Toy> live(spec(), ToyApp{}, false);
    EXPECT_TRUE(apply(live, c.requests));
    EXPECT_EQ(live.is_open(), c.open);
    EXPECT_EQ(live.current, c.current);
    EXPECT_EQ(lines, c.stderr_lines);
  }
  Live<Toy> live(spec(), ToyApp{}, false);
  EXPECT_FALSE(apply(live, {}, 4.5)) << "an empty queue";
  EXPECT_EQ(live.now, 4.5);
  EXPECT_FALSE(live.is_open());
}

TEST_F(LiveTest, VariantsOfAStoryRemountAndATogglePutsEveryVariantBack) {
  Live<Toy> live(spec(), ToyApp{}, false);
  EXPECT_CALL(*story, mount(_, 1u, 1.0));
  apply(live, {open_at("controls-button", "2")});
  EXPECT_EQ(live.current, 3u);
  EXPECT_EQ(live.variant_of[3], 1u);
  uint32_t* mounted = static_cast<uint32_t*>(live.story_states[0].get());
  ASSERT_NE(mounted, nullptr);
  EXPECT_EQ(&live.states(app).get<uint32_t>(), mounted) << "handlers see the story's state";
  EXPECT_EQ(&live.states(app).get<Toy>(), &app);

  EXPECT_CALL(*story, trigger(_, U'r', 2.0));
  EXPECT_CALL(*story, mount(_, 0u, 2.0));
  apply(live, {variant(0)}, 2);
  EXPECT_CALL(*story, leave(_));
  apply(live, {show(0)}, 3);
  EXPECT_NE(live.story_states[0], nullptr) << "left, but its state stays";

  live.variant_of[0] = 1;
  apply(live, {req(K::Toggle)});
  EXPECT_FALSE(live.is_open());
  EXPECT_EQ(live.variant_of, std::vector<uint32_t>(5, 0u));
  EXPECT_EQ(live.story_states[0], nullptr);
  EXPECT_EQ(live.scene_stage, nullptr);
  EXPECT_EQ(&live.states(app).get<Toy>(), &app) << "closed: the application's state";
}

TEST_F(LiveTest, SettingsAndTheGroupCursor) {
  Live<Toy> live(spec(), ToyApp{}, false);
  Request dark = req(K::SetDark);
  dark.flag = true;
  Request size = req(K::SetSize);
  size.index = 2;
  Request motion = req(K::SetReduceMotion);
  motion.flag = true;
  apply(live, {dark, size, motion});
  EXPECT_EQ(live.dark, 1);
  EXPECT_EQ(live.size, 2u);
  EXPECT_TRUE(live.reduce_motion);
  dark.flag = false;
  apply(live, {dark});
  EXPECT_EQ(live.dark, 0);

  // While open, a collapsed group of the current entry takes the cursor.
  apply(live, {req(K::Open), group("A", GroupChange::Close)});
  EXPECT_EQ(live.group_cursor, std::optional<std::string_view>("A"));
  Request cursor = req(K::CursorGroup);
  cursor.group = "B";
  apply(live, {group("A", GroupChange::Open), cursor});
  EXPECT_EQ(live.group_cursor, std::optional<std::string_view>("B"));
}

TEST_F(LiveTest, GroupsPersistCollapsedOrOpenLists) {
  std::vector<std::vector<std::string>> saved;
  const auto saver = std::make_shared<std::function<void(const std::vector<std::string>&)>>(
      [&saved](const std::vector<std::string>& g) { saved.push_back(g); });
  PlaygroundSpec<Toy> s = spec();
  s.groups_saver = saver;
  s.groups_loader = [] { return std::vector<std::string>{"B", "Gone"}; };
  Live<Toy> live(std::move(s), ToyApp{}, false);
  apply(live, {});
  EXPECT_EQ(live.closed_groups, (std::vector<std::string_view>{"B"})) << "loaded, known only";
  apply(live, {group("A", GroupChange::Toggle)});
  apply(live, {group("A", GroupChange::Toggle)});
  EXPECT_EQ(saved, (std::vector<std::vector<std::string>>{{"B", "A"}, {"B"}}));
  live.controls.filter = edit::TextEdit(" b ");
  apply(live, {group("A", GroupChange::Close)});
  EXPECT_EQ(live.closed_groups, (std::vector<std::string_view>{"B"})) << "ignored while filtering";
  live.controls.filter = edit::TextEdit("  ");
  apply(live, {group("B", GroupChange::Open), group("B", GroupChange::Open)});
  EXPECT_EQ(saved.size(), 3u) << "the second open changed nothing";

  saved.clear();
  PlaygroundSpec<Toy> collapsed = spec();
  collapsed.collapsed_by_default = true;
  collapsed.groups_saver = saver;
  Live<Toy> folded(std::move(collapsed), ToyApp{}, false);
  EXPECT_EQ(folded.closed_groups, folded.all_groups()) << "every group starts collapsed";
  apply(folded, {open_named("y")});
  EXPECT_EQ(saved, (std::vector<std::vector<std::string>>{{"B"}})) << "the open groups persist";
  PlaygroundSpec<Toy> loaded = spec();
  loaded.collapsed_by_default = true;
  loaded.groups_loader = [] { return std::vector<std::string>{"A"}; };
  Live<Toy> opened(std::move(loaded), ToyApp{}, false);
  apply(opened, {});
  EXPECT_EQ(opened.closed_groups, (std::vector<std::string_view>{"B", "Controls", "Pages"}));
}

TEST_F(LiveTest, LaunchSelectionFindsTheStoryAndItsVariant) {
  Live<Toy> live(spec(), ToyApp{}, true);
  EXPECT_TRUE(live.select("Controls/Button", "2"));
  EXPECT_EQ(live.variant_of[3], 1u);
  EXPECT_TRUE(live.select(std::nullopt, "wide")) << "the current entry A/x";
  EXPECT_EQ(live.variant_of[0], 1u);
  EXPECT_EQ(live.select("Button", "0").error(),
            "no variant \"0\" of \"Controls/Button\"; it has: Primary, quiet");
  EXPECT_EQ(live.select("y", "1").error(), "\"B/y\" has no variants");
  EXPECT_EQ(live.select("Nope", std::nullopt).error(),
            "no story \"Nope\" in the playground; it has: A/x, A/z, B/y, Controls/Button, Plain");
  EXPECT_FALSE(live.keys.toggle) << "the application's window leaves the chord alone";
}

}  // namespace
}  // namespace live_test
}  // namespace quon::playground
