// The playground from the application's start-up: what the main window and a headless run make
// of `--playground`, `--variant` and QUON_PLAYGROUND, the lookups that end the process, the
// toggle chord outside the application's window, and a scene's 'r' script running on the
// simulated desktop, its presses reaching the stage while a side-column element keeps focus.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"
#include "quon/element/text_builders.h"
#include "quon/platform/prefs.h"
#include "quon/playground/live.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/input_state.h"
#include "quon/tooling/headless.h"

namespace quon::app {
namespace playground_test {
namespace {

struct Form {
  std::string label = "app";
  int presses = 0;
  std::string typed;
};

Form init_form() {
  return {};
}

// The stage's default button "ok" counts presses; the focusable "field" takes typed text.
El form_view(const Form& f, runtime::Cx&) {
  El ok =
      el::row().key("ok").size(80, 24).focusable(true).on_press([](Form& s, Tx&) { ++s.presses; });
  ok.focus_mut().is_default = true;
  El field = el::row().key("field").size(80, 24).focusable(true).on_key(
      [](Form& s, const KeyEvent& k, Tx&) {
        s.typed.append(k.key.text.begin(), k.key.text.end());
        return true;
      });
  return el::col()
      .key("root")
      .w_full()
      .h_full()
      .child(el::text(f.label).key("label"))
      .child(std::move(ok))
      .child(std::move(field));
}

const Scene<Form> kScenes[] = {
    {"Forms/Typing", [](Form& f) { f.label = "typing"; }},
    {"Forms/Empty", [](Form& f) { f.label = "empty"; }},
};

// A stateful story whose state is the variant it was mounted with.
class ButtonStory : public playground::Story<Form> {
 public:
  playground::Mounted mount(const Form&, uint32_t variant, double) override {
    return std::make_shared<uint32_t>(variant);
  }
  States state(Form& app, playground::Mounted& m) override {
    return States::of(app, *static_cast<uint32_t*>(m.get()));
  }
  El view_state(const Form&, const playground::Mounted& m, runtime::Cx&) override {
    return el::text(std::to_string(*static_cast<const uint32_t*>(m.get()))).key("button-variant");
  }
  std::vector<std::string> variants() const override { return {"Primary", "Quiet"}; }
};

playground::PlaygroundSpec<Form> form_playground() {
  playground::PlaygroundSpec<Form> p;
  p.story("Forms/Button", std::make_shared<ButtonStory>());
  // Presses Return at once and after half a second, then types "z" a second after the show.
  p.trigger("Typing", "script", U'r', [](Form&, playground::stage::Play<Form>& play) {
    play.press(KeyEvent::named(element::Key::Kind::Enter));
    play.after(0.5, [](Form&, playground::stage::Play<Form>& p) {
      p.press(KeyEvent::named(element::Key::Kind::Enter));
      p.after(0.5, [](Form&, playground::stage::Play<Form>& q) { q.type("z"); });
    });
  });
  p.side_columns.push_back({"Typing", 0, [](const Form&, runtime::Cx&) {
                              // Takes every key it is offered: a scripted press must not reach it.
                              return el::row()
                                  .key("side-field")
                                  .size(80, 24)
                                  .focusable(true)
                                  .on_key([](Form& f, const KeyEvent&, Tx&) {
                                    f.typed += "side!";
                                    return true;
                                  });
                            }});
  p.toggle_shortcut = *element::Shortcut::from_str("ctrl+p");
  return p;
}

AppSpec<Form> form_spec() {
  AppSpec<Form> spec;
  spec.title = "Forms";
  spec.init = init_form;
  spec.view = form_view;
  spec.scenes = kScenes;
  spec.size = {400, 300};
  return spec;
}

using Live = playground::Live<Form>;

Live* live_of(runtime::Core& rt) {
  return dynamic_cast<Live*>(rt.playground.get());
}

std::optional<std::string> path_of(const runtime::Core& rt, std::string_view key) {
  for (const runtime::Node& n : rt.nodes)
    if (n.key == key) return n.key_path;
  return std::nullopt;
}

class Playground : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    unsetenv("QUON_PLAYGROUND");
    // Tests run side by side in processes of their own: each keeps its own folder.
    prefs_ = std::filesystem::path(::testing::TempDir()) /
             ("playground_app_prefs_" + std::to_string(getpid()));
    std::filesystem::remove_all(prefs_);
    setenv("QUON_PREFS_DIR", prefs_.c_str(), 1);
    auto made = os::window::EventLoop::create({});
    ASSERT_TRUE(made);
    loop.emplace(std::move(*made));
  }
  void TearDown() override {
    loop.reset();
    unsetenv("QUON_PLAYGROUND");
    unsetenv("QUON_PREFS_DIR");
    std::filesystem::remove_all(prefs_);
    os::sim::reset();
  }

  // The main window's start-up with these options, its first frame run.
  std::unique_ptr<window::AnyHost> window(bool declared, std::vector<std::string> args) {
    App<Form> app(form_spec());
    if (declared) app.playground(form_playground());
    HostContext cx{loop->proxy(), std::make_shared<std::weak_ptr<render::Gpu>>(), &overlays, 0,
                   false};
    auto host = WindowSpec<Form>(std::move(app), "main")
                    .create(tooling::Args::parse_from(args), std::move(cx));
    if (host) runtime::frame::run(runtime(*host), 0, 1.0 / 60);
    return host;
  }
  static runtime::Runtime<Form>& runtime(window::AnyHost& host) {
    return dynamic_cast<AppHost<Form>&>(host).runtime();
  }
  // A headless run's runtime as the driver builds it, its first frame run.
  std::unique_ptr<runtime::Runtime<Form>> headless(std::vector<std::string> args) {
    App<Form> app(form_spec());
    app.playground(form_playground());
    const tooling::Args options = tooling::Args::parse_from(args);
    auto built = tooling::headless::build_window(app, options.scene);
    auto rt =
        tooling::headless::start(app, built, options, {.size = {400, 300}, .scale = 2}, [] {});
    runtime::frame::run(*rt, 0, 1.0 / 60);
    return rt;
  }

  std::optional<os::window::EventLoop> loop;
  std::vector<std::unique_ptr<window::PendingOverlay>> overlays;
  std::filesystem::path prefs_;
};

TEST_F(Playground, WhatTheWindowAndHeadlessRunsOpenAtLaunch) {
  struct Case {
    const char* name;
    bool windowed;
    bool declared;
    const char* env;  // QUON_PLAYGROUND, or none
    std::vector<std::string> args;
    bool created;
    bool open;
    std::string shown;  // the current entry's name while open
    uint32_t variant;
  };
  const Case cases[] = {
      {"no spec", true, false, nullptr, {"--playground"}, false, false, "", 0},
      {"window, closed", true, true, nullptr, {}, true, false, "", 0},
      {"window, hidden", true, true, "0", {}, false, false, "", 0},
      {"window, other values do not hide", true, true, "off", {}, true, false, "", 0},
      {"window, hidden but asked for",
       true,
       true,
       "0",
       {"--playground"},
       true,
       true,
       "Forms/Typing",
       0},
      {"first in display order",
       true,
       true,
       nullptr,
       {"--playground"},
       true,
       true,
       "Forms/Typing",
       0},
      {"a story on its second variant",
       true,
       true,
       nullptr,
       {"--playground", "Forms/Button", "--variant", "2"},
       true,
       true,
       "Forms/Button",
       1},
      {"a variant by name, any case",
       true,
       true,
       nullptr,
       {"--playground", "forms-button", "--variant", "quiet"},
       true,
       true,
       "Forms/Button",
       1},
      {"headless without the option", false, true, nullptr, {}, false, false, "", 0},
      {"headless at a scene by its short name",
       false,
       true,
       nullptr,
       {"--playground", "Empty"},
       true,
       true,
       "Forms/Empty",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.env)
      setenv("QUON_PLAYGROUND", c.env, 1);
    else
      unsetenv("QUON_PLAYGROUND");
    std::unique_ptr<window::AnyHost> host;
    std::unique_ptr<runtime::Runtime<Form>> alone;
    runtime::Runtime<Form>* rt = nullptr;
    if (c.windowed) {
      host = c.declared ? window(true, c.args) : window(false, c.args);
      ASSERT_TRUE(host);
      rt = &runtime(*host);
    } else {
      alone = headless(c.args);
      rt = alone.get();
    }
    Live* live = live_of(*rt);
    ASSERT_EQ(live != nullptr, c.created);
    if (!live) continue;
    EXPECT_EQ(live->windowed, c.windowed);
    ASSERT_EQ(live->is_open(), c.open);
    if (!c.open) {
      EXPECT_TRUE(path_of(*rt, "label")) << "the application's own view";
      continue;
    }
    EXPECT_EQ(live->index.names[live->current], c.shown);
    EXPECT_EQ(live->variant_of[live->current], c.variant);
    const std::string stage = fmt::format("playground-stage-{}", live->generation);
    ASSERT_TRUE(path_of(*rt, stage)) << "the current entry on its stage";
    if (c.shown == "Forms/Button") {
      ASSERT_TRUE(path_of(*rt, "button-variant"));
      EXPECT_EQ(rt->states().get<uint32_t>(), c.variant) << "handlers see the story's state";
    } else {
      EXPECT_EQ(rt->states().get<Form>().label, c.shown == "Forms/Empty" ? "empty" : "typing");
      EXPECT_EQ(rt->state.label, "app");
    }
  }
}

TEST_F(Playground, AStoryOrVariantThatDoesNotExistEndsTheLaunch) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {{"--playground", "Forms/Button", "--variant", "0"},
       "no variant \"0\" of \"Forms/Button\"; it has: Primary, Quiet"},
      {{"--playground", "Nope"},
       "no story \"Nope\" in the playground; it has: Forms/Typing, Forms/Empty, Forms/Button"},
      {{"--playground", "Empty", "--variant", "1"}, "\"Forms/Empty\" has no variants"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EXIT(window(true, c.args), ::testing::ExitedWithCode(2),
                std::string("^") + c.line + "\n$");
    EXPECT_EXIT(headless(c.args), ::testing::ExitedWithCode(2), std::string("^") + c.line + "\n$");
  }
}

TEST_F(Playground, TheWindowLoadsTheStoredWidthsAndHeadlessRunsLeaveThem) {
  platform::Prefs prefs = platform::Prefs::open("Forms");  // no registered id: the title
  ASSERT_TRUE(prefs.set("playground_sidebar_w", 900));
  ASSERT_TRUE(prefs.set("playground_side_w", 300));
  auto host = window(true, {});
  EXPECT_EQ(live_of(runtime(*host))->controls.sidebar_w, 520);
  EXPECT_EQ(live_of(runtime(*host))->controls.side_w, 300);
  auto rt = headless({"--playground"});
  EXPECT_EQ(live_of(*rt)->controls.sidebar_w, 200);
  EXPECT_EQ(live_of(*rt)->controls.side_w, 264);
}

TEST_F(Playground, TheToggleChordOpensAndClosesOnlyOutsideTheApplicationsWindow) {
  const KeyEvent chord = KeyEvent::command(U'p', {.ctrl = true});
  auto rt = headless({"--playground"});
  ASSERT_TRUE(live_of(*rt)->is_open());
  runtime::input::push_key_event(*rt, chord);
  runtime::frame::run(*rt, 1.0 / 60, 1.0 / 60);
  runtime::frame::run(*rt, 1.0 / 60, 1.0 / 60);
  EXPECT_FALSE(live_of(*rt)->is_open());
  runtime::input::push_key_event(*rt, chord);
  runtime::frame::run(*rt, 1.0 / 60, 1.0 / 60);
  runtime::frame::run(*rt, 1.0 / 60, 1.0 / 60);
  EXPECT_TRUE(live_of(*rt)->is_open());

  auto host = window(true, {"--playground"});
  runtime::Runtime<Form>& in_window = runtime(*host);
  runtime::input::push_key_event(in_window, chord);
  runtime::frame::run(in_window, 1.0 / 60, 1.0 / 60);
  runtime::frame::run(in_window, 1.0 / 60, 1.0 / 60);
  EXPECT_TRUE(live_of(in_window)->is_open());
}

// The stage's clock is the runtime's: a headless run steps it frame by frame.
TEST_F(Playground, TheRScriptRunsOnTheSteppedClockAndItsPressesReachTheStage) {
  auto rt = headless({"--playground", "Typing"});
  Live* live = live_of(*rt);
  ASSERT_TRUE(live && live->scene_stage);
  const double shown = rt->now;
  const auto step_to = [&](double t) {
    while (rt->now < t)
      runtime::frame::run(*rt, 1.0 / 60, 1.0 / 60);
  };
  const Form& stage = live->scene_stage->state;
  runtime::frame::run(*rt, 1.0 / 60, 1.0 / 60);
  EXPECT_EQ(stage.presses, 1) << "the first press ran in the frame after the opening";
  EXPECT_EQ(rt->state.presses, 0);

  const std::optional<std::string> side = path_of(*rt, "side-field");
  ASSERT_TRUE(side);
  runtime::host::focus_element(*rt, *side);
  step_to(shown + 0.45);
  EXPECT_EQ(stage.presses, 1);
  step_to(shown + 0.55);
  EXPECT_EQ(stage.presses, 2) << "the press reached the stage's default button";
  EXPECT_EQ(stage.typed, "") << "and not the focused element off the stage";
  EXPECT_EQ(rt->input_state.focus, side) << "the side column's element kept its focus";
  EXPECT_EQ(live->keys.zone, runtime::playground::kSide);
  EXPECT_EQ(rt->state.presses, 0);

  const std::optional<std::string> field = path_of(*rt, "field");
  ASSERT_TRUE(field);
  runtime::host::focus_element(*rt, *field);
  step_to(shown + 1.05);
  EXPECT_EQ(stage.typed, "z") << "a focused stage element takes the press";
  EXPECT_EQ(rt->input_state.focus, field);
  EXPECT_EQ(live->press_count, 3u);
  EXPECT_TRUE(live->scene_stage->steps.empty());
}

// Requests from a handler's effects: a replay keeps a focus in the side column and clears one
// on the stage; a show clears any focus; both give the stage a new generation.
TEST_F(Playground, ReplaysKeepTheSideColumnsFocusAndShowsClearIt) {
  auto rt = headless({"--playground", "Typing"});
  Live* live = live_of(*rt);
  const auto ask = [&](runtime::playground::Request::Kind kind, uint32_t index = 0) {
    Tx fx;
    runtime::playground::Request r = runtime::playground::Request::of(kind);
    r.index = index;
    fx.playground_requests.push_back(r);
    runtime::host::take_requests(*rt, std::move(fx));
    runtime::frame::run(*rt, 1.0 / 60, 1.0 / 60);
  };
  using K = runtime::playground::Request::Kind;
  runtime::frame::run(*rt, 1.0 / 60, 1.0 / 60);
  const std::optional<std::string> side = path_of(*rt, "side-field");
  ASSERT_TRUE(side);
  runtime::host::focus_element(*rt, *side);
  const uint32_t first = live->generation;
  ask(K::Replay);
  EXPECT_EQ(live->generation, first + 1);
  EXPECT_EQ(rt->input_state.focus, side);
  EXPECT_TRUE(path_of(*rt, "playground-stage-" + std::to_string(first + 1))) << "remounted";
  for (const runtime::Node& n : rt->nodes) {
    if (n.key != "playground-stage-" + std::to_string(first)) continue;
    EXPECT_TRUE(rt->scene.leaving(n.id)) << "the old stage only fades out";
  }

  runtime::host::focus_element(*rt, *path_of(*rt, "field"));
  ask(K::Replay);
  EXPECT_EQ(rt->input_state.focus, std::nullopt) << "a stage element loses the focus";

  runtime::host::focus_element(*rt, *path_of(*rt, "side-field"));
  ask(K::Show, 1);
  EXPECT_EQ(rt->input_state.focus, std::nullopt);
  EXPECT_EQ(live->index.names[live->current], "Forms/Empty");
  EXPECT_EQ(rt->states().get<Form>().label, "empty");
}

class PlaygroundWindow : public testing::DeskTest {};

// On the simulated desktop: the window opens at the scene and its 'r' script presses the
// stage's button in the frames that follow, without touching the application's state.
TEST_F(PlaygroundWindow, TheRScriptPressesTheStageFromTheFirstFrames) {
  App<Form> app(form_spec());
  app.playground(form_playground());
  app.args = std::vector<std::string>{"--playground", "Typing"};
  AppHandle handle = app.handle();
  AppHost<Form>* host = nullptr;
  int stage_presses = -1, app_presses = -1;
  at(300, [&] {
    runtime::Runtime<Form>& rt = host->runtime();
    Live* live = live_of(rt);
    if (live && live->scene_stage) stage_presses = live->scene_stage->state.presses;
    app_presses = rt.state.presses;
  });
  at(400, [&] { handle.quit(); });
  ASSERT_TRUE(testing::run_spied(std::move(app), &host));
  EXPECT_EQ(stage_presses, 1);
  EXPECT_EQ(app_presses, 0);
}

}  // namespace
}  // namespace playground_test
}  // namespace quon::app
