// Main-window start-up driven directly: what `create` makes of the options and the builder
// (theme, size, trace, scroll-bar policy, overlays, fit-content, the headless diversion), and
// the serving of the shared record through a window's runtime.
#include <gtest/gtest.h>

#include <cmath>

#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::app {
namespace start_test {
namespace {

struct Note {
  int value = 0;
  float content = 300;  // the height of the view's content, points
};

int g_inits = 0;

Note init_note() {
  ++g_inits;
  return {};
}

El note_view(const Note& s, runtime::Cx&) {
  return el::col().key("root").w_full().child(el::row().key("body").h(s.content).w_full());
}

AppSpec<Note> note_spec() {
  AppSpec<Note> spec;
  spec.title = "Notes";
  spec.init = init_note;
  spec.view = note_view;
  spec.size = {200, 150};
  return spec;
}

struct Overlay : window::PendingOverlay {
  explicit Overlay(int n) : n(n) {}
  std::unique_ptr<window::AnyHost> attach(const window::LoopContext&, size_t) && override {
    return nullptr;
  }
  int n;
};

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    g_inits = 0;
    auto made = os::window::EventLoop::create({});
    ASSERT_TRUE(made);
    loop.emplace(std::move(*made));
  }
  void TearDown() override {
    loop.reset();
    os::sim::reset();
  }

  // Runs `create` for the builder with these options; the host, or none after a headless run.
  std::unique_ptr<window::AnyHost> create(App<Note> app, std::vector<std::string> args,
                                          bool native_trace = false) {
    HostContext cx{loop->proxy(), std::make_shared<std::weak_ptr<render::Gpu>>(), &overlays, 0,
                   native_trace};
    WindowSpec<Note> spec(std::move(app), "main");
    return std::move(spec).create(tooling::Args::parse_from(args), std::move(cx));
  }
  static AppHost<Note>& host_of(const std::unique_ptr<window::AnyHost>& h) {
    return dynamic_cast<AppHost<Note>&>(*h);
  }

  std::optional<os::window::EventLoop> loop;
  std::vector<std::unique_ptr<window::PendingOverlay>> overlays;
};

TEST_F(StartUp, TheOptionsReachTheRuntime) {
  struct Case {
    std::vector<std::string> args;
    bool native_trace;
    bool dark;
    std::array<float, 2> viewport;
    bool log;
    uint8_t policy;
    bool opens_links;
  };
  const Case cases[] = {
      // The simulated system sets no "AppleShowScrollBars": scroll bars show automatically.
      {{}, false, true, {200, 150}, false, 0, true},
      {{"--theme", "light"}, false, false, {200, 150}, false, 0, true},
      {{"--theme", "Light"}, false, true, {200, 150}, false, 0, true},
      {{"--theme", "dark"}, false, true, {200, 150}, false, 0, true},
      {{"--size", "800x600"}, false, true, {800, 600}, false, 0, true},
      {{"--scroll-bars", "always"}, false, true, {200, 150}, false, 2, true},
      // --native keeps a live window; its trace stays only where the window keeps one.
      {{"--native", "--trace", "t.jsonl"}, true, true, {200, 150}, true, 0, false},
      {{"--native", "--trace", "t.jsonl"}, false, true, {200, 150}, false, 0, true},
  };
  for (const Case& c : cases) {
    SetUp();
    auto host = create(App<Note>(note_spec()), c.args, c.native_trace);
    ASSERT_TRUE(host);
    auto& rt = host_of(host).runtime();
    const std::string name = c.args.empty() ? "none" : c.args.front() + " " + c.args.back();
    EXPECT_EQ(rt.dark, c.dark) << name;
    EXPECT_EQ(rt.viewport, c.viewport) << name;
    EXPECT_EQ(rt.scale, 1.0f) << name;
    EXPECT_EQ(rt.turn_state.interaction_log, c.log) << name;
    EXPECT_EQ(rt.host_state.scroll_bar_style,
              (element::scroll_bars::Style{true, false, element::scroll_bars::Show(c.policy)}))
        << name << ": the two flags still follow the system";
    EXPECT_EQ(rt.host_state.opens_links, c.opens_links) << name;
    EXPECT_FALSE(rt.host_state.visible) << "the runtime starts hidden";
    EXPECT_FALSE(rt.wake->is_visible());
    EXPECT_TRUE(rt.turn_state.dirty) << "the first frame builds and commits";
    EXPECT_TRUE(rt.clock_start);
    EXPECT_EQ(rt.host_state.title.text, "Notes");
    host.reset();
    TearDown();
  }
}

bool note_key(Note&, const KeyEvent&) {
  return true;
}

// The window's start-up and the --desktop run's share one: the description's colour setting,
// activation hook, transparency, theme and scroll-bar policy reach both runtimes alike; only
// the window hears the description's key hook.
TEST_F(StartUp, TheWindowAndTheDesktopRunApplyTheDescriptionAlike) {
  const auto described = [] {
    AppSpec<Note> spec = note_spec();
    spec.key = note_key;
    App<Note> app(spec);
    app.colour = false;
    app.settings.options.transparent = true;
    app.activation_hook = [](Note&, bool, Tx&) { return true; };
    return app;
  };
  const std::vector<std::string> args{"--theme", "light", "--scroll-bars", "always"};
  struct Started {
    const char* name;
    runtime::Core* rt;
    bool key_hook;
  };
  auto window = create(described(), args);
  ASSERT_TRUE(window);
  App<Note> desk_app = described();
  auto desk = make_desk_host(desk_app, desk_app.settings, "main", false,
                             tooling::Args::parse_from(args), true, 2);
  const Started started[] = {
      {"window", &host_of(window).runtime(), true},
      {"desktop", &static_cast<DeskHost&>(*desk).runtime(), false},
  };
  for (const Started& s : started) {
    auto& rt = static_cast<runtime::Runtime<Note>&>(*s.rt);
    EXPECT_FALSE(rt.settle_state.encode_srgb) << s.name;
    EXPECT_TRUE(rt.host_state.transparent) << s.name;
    EXPECT_TRUE(rt.activation_hook) << s.name;
    EXPECT_FALSE(rt.dark) << s.name;
    EXPECT_EQ(rt.host_state.scroll_bar_style.show, element::scroll_bars::Show::Always) << s.name;
    EXPECT_EQ(bool(rt.input_state.keys.hook), s.key_hook) << s.name;
  }
}

TEST_F(StartUp, OverlaysMoveToTheWindowLayerInDeclarationOrder) {
  overlays.push_back(std::make_unique<Overlay>(0));
  App<Note> app(note_spec());
  app.overlay(std::make_unique<Overlay>(1)).overlay(std::make_unique<Overlay>(2));
  auto host = create(std::move(app), {});
  ASSERT_EQ(overlays.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(static_cast<Overlay&>(*overlays[i]).n, i);
}

TEST_F(StartUp, AToolingOptionRunsTheHeadlessDriverAndMakesNoHost) {
  App<Note> app(note_spec());
  app.overlay(std::make_unique<Overlay>(1));
  EXPECT_FALSE(create(std::move(app), {"--snap", "s.png"}));
  EXPECT_EQ(g_inits, 1);
  EXPECT_TRUE(overlays.empty()) << "a headless window hands no overlays to the loop";
  EXPECT_FALSE(os::window::sim::window(1));
}

TEST_F(StartUp, AReplacementArgumentListWinsOverTheGivenOptions) {
  App<Note> app(note_spec());
  app.args = std::vector<std::string>{"--theme", "light"};
  auto host = create(std::move(app), {"--theme", "dark"});
  EXPECT_FALSE(host_of(host).runtime().dark);
}

TEST_F(StartUp, AContentFittedWindowTakesItsContentHeightWithinItsBounds) {
  struct Case {
    std::optional<Size2> min, max;
    float content;
    std::array<float, 2> viewport;
  };
  const Case cases[] = {
      {{}, {}, 300, {1024, 300}},
      {{}, Size2{900, 250}, 300, {900, 250}},
      {Size2{500, 400}, {}, 300, {1024, 400}},
      {{}, {}, 100, {1024, 100}},
  };
  for (const Case& c : cases) {
    SetUp();
    AppSpec<Note> spec = note_spec();
    spec.size = {1024, 768};
    App<Note> app(spec);
    app.fit_content = true;
    app.settings.options.min_inner_size = c.min;
    app.settings.options.max_inner_size = c.max;
    app.replacement_init = [content = c.content] { return Note{0, content}; };
    auto host = create(std::move(app), {"--size", "1024x768"});
    auto& h = host_of(host);
    EXPECT_EQ(h.runtime().viewport, c.viewport) << c.content;
    EXPECT_TRUE(h.kept.fits_content);
    EXPECT_FALSE(h.kept.args.size) << "--size is dropped from the host's options";
    EXPECT_EQ(g_inits, 0) << "the replacement init ran instead";
    host.reset();
    TearDown();
  }
}

TEST(FitContent, BoundsAndSizes) {
  const FitBounds none = fit_bounds({}, {}, {});
  EXPECT_EQ(none.lower, (Size2{420, 0}));
  EXPECT_TRUE(none.default_lower);
  EXPECT_EQ(fit_bounds({}, Size2{860, 520}, {}).lower, (Size2{860, 520}));
  EXPECT_EQ(fit_bounds(Size2{300, 200}, Size2{860, 520}, {}).lower, (Size2{300, 200}));
  const FitBounds held = fit_bounds({}, Size2{860, 520}, Size2{700, 600});
  EXPECT_EQ(held.lower, (Size2{700, 520})) << "the lower bound stays under the maximum";
  EXPECT_EQ(fit_size(1024, 300, {420, 0}, {}), (Size2{1024, 300}));
  EXPECT_EQ(fit_size(1024, 300, {420, 0}, Size2{900, 250}), (Size2{900, 250}));
  EXPECT_EQ(fit_size(300, 10, {420, 0}, {}), (Size2{420, 10}));
  EXPECT_EQ(fit_size(1024, NAN, {420, 50}, {}), (Size2{1024, 50})) << "NaN operands are ignored";
  EXPECT_EQ(points_of_pixels({2048, 1536}, 2), (Size2{1024, 768}));
  EXPECT_EQ(points_of_pixels({2048, 1536}, 4), (Size2{512, 384}));
}

TEST(Theme, OnlyTheExactValueLightIsLight) {
  EXPECT_TRUE(dark_of(std::nullopt));
  EXPECT_TRUE(dark_of("dark"));
  EXPECT_TRUE(dark_of("Light"));
  EXPECT_TRUE(dark_of(""));
  EXPECT_FALSE(dark_of("light"));
}

// Serving the shared record through a window's runtime, without a window.
struct Served : ::testing::Test {
  Shared shared;
  runtime::Runtime<Note> rt{Note{}, note_view, true, 200, 150, 1};
};

TEST_F(Served, UpdatesQueuedWhileOthersRunWaitForTheNextServing) {
  shared.with(Update(States::call_handler([this](Note& n, Tx&) {
    ++n.value;
    shared.with(Update(States::call_handler([](Note& m, Tx&) {
      m.value += 10;
      return true;
    })));
    return true;
  })));
  runtime::frame::run(rt, 0, 0);  // the first frame commits: nothing is dirty any more
  const auto first = shared.take_requests(rt);
  EXPECT_TRUE(first.updates_ran);
  EXPECT_TRUE(first.needs_frame);
  EXPECT_TRUE(rt.turn_state.dirty) << "a changed state commits on the next frame";
  EXPECT_EQ(rt.state.value, 1);
  EXPECT_TRUE(shared.has_pending()) << "the update queued meanwhile stays in the record";
  const auto second = shared.take_requests(rt);
  EXPECT_TRUE(second.updates_ran);
  EXPECT_EQ(rt.state.value, 11);
  EXPECT_FALSE(shared.has_pending());
}

TEST_F(Served, TheBlockIsTakenWholeAndTheDefaultsStay) {
  shared.request_check();
  shared.open();
  shared.move_to(10, -20);
  shared.set_dock_icon(false);
  shared.quit();
  const auto served = shared.take_requests(rt);
  EXPECT_FALSE(served.updates_ran);
  EXPECT_EQ(served.block.visibility, (Visibility{Visibility::Kind::Open, {}}));
  EXPECT_FALSE(served.block.pending_check) << "open clears the further request";
  EXPECT_EQ(served.block.origin, (std::pair{10, -20}));
  EXPECT_EQ(served.block.dock_icon, false);
  EXPECT_TRUE(served.block.quit);
  const auto again = shared.take_requests(rt);
  EXPECT_FALSE(again.block.visibility);
  EXPECT_FALSE(again.block.quit);
  EXPECT_FALSE(again.block.dock_icon);
}

TEST_F(Served, WhatABlockAsksOfTheWindow) {
  struct Case {
    const char* name;
    void (*request)(Shared&);
    bool redraw, front, close, focus;
  };
  const Case cases[] = {
      {"dock icon only", [](Shared& s) { s.set_dock_icon(true); }, false, false, false, false},
      {"runtime wake", [](Shared& s) { s.wake_runtime(); }, true, false, false, false},
      {"show", [](Shared& s) { s.show(); }, false, true, false, false},
      {"open", [](Shared& s) { s.open(); }, false, true, false, false},
      {"close", [](Shared& s) { s.close(); }, false, false, true, false},
      {"focus", [](Shared& s) { s.focus(); }, false, false, false, true},
      {"unchanged update", [](Shared& s) { s.with([](States, Tx&) { return false; }); }, false,
       false, false, false},
      // A queued wake is kept by the runtime's wake times; it needs no frame now.
      {"update with only a wake",
       [](Shared& s) {
         s.with([](States, Tx& tx) {
           tx.wake_after(1, 0);
           return false;
         });
       },
       false, false, false, false},
      {"changed update", [](Shared& s) { s.with([](States, Tx&) { return true; }); }, true, false,
       false, false},
  };
  for (const Case& c : cases) {
    Shared fresh;
    c.request(fresh);
    const BlockEffects e = effects_of(fresh.take_requests(rt));
    EXPECT_EQ(e.redraw, c.redraw) << c.name;
    EXPECT_EQ(e.bring_to_front, c.front) << c.name;
    EXPECT_EQ(e.close, c.close) << c.name;
    EXPECT_EQ(e.focus, c.focus) << c.name;
    EXPECT_FALSE(e.quit) << c.name;
  }
}

TEST(PlacementOrigin, DisplayPointerAndFallbacks) {
  using M = os::window::Monitor;
  const std::vector<M> monitors = {
      M{.id = 7, .name = "a", .position = {0, 0}, .size = {2000, 1000}, .scale_factor = 2},
      M{.id = 9, .name = "b", .position = {2000, 0}, .size = {1000, 800}, .scale_factor = 1}};
  using R = Placement::Relative;
  struct Case {
    Placement placement;
    std::optional<std::pair<float, float>> pointer;
    std::optional<std::pair<float, float>> origin;
    const char* why;
  };
  const Case cases[] = {
      {{R::Display, 9, 10, 20},
       std::nullopt,
       std::pair{2010.f, 20.f},
       "the second display, by its own scale"},
      {{R::Display, 7, 10, 20}, std::nullopt, std::pair{10.f, 20.f}, "the primary by its id"},
      {{R::Display, 3, 10, 20}, std::nullopt, std::pair{10.f, 20.f}, "no such display: primary"},
      {{R::Pointer, 0, 5, -5}, std::pair{300.f, 400.f}, std::pair{305.f, 395.f}, "the pointer"},
      {{R::Pointer, 9, 5, 5}, std::nullopt, std::pair{5.f, 5.f}, "pointer unknown: primary"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(placement_origin(c.placement, monitors, monitors[0], c.pointer), c.origin) << c.why;
  EXPECT_EQ(placement_origin({R::Display, 9, 1, 1}, monitors, std::nullopt, std::nullopt),
            (std::pair{2001.f, 1.f}));
  EXPECT_EQ(placement_origin({}, {}, std::nullopt, std::nullopt), std::nullopt) << "no displays";
}

}  // namespace
}  // namespace start_test
}  // namespace quon::app
