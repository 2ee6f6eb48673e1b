// Application windows on the virtual desktop: the desk host serving visibility, closing,
// pop-up menus and file dialogs, and whole --desktop runs that write composed frames.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "os/carbon/sim.h"
#include "os/sim/sim.h"
#include "quon/app/run.h"
#include "quon/element/text_builders.h"
#include "quon/gpu/builtin.h"
#include "quon/gpu/testing/golden.h"
#include "quon/render/offscreen.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/window_services.h"
#include "quon/tooling/headless_run.h"
#include "quon/window/desktop/composite.h"

namespace quon::app {
namespace {

namespace wd = window::desktop;
namespace fs = std::filesystem;

struct Panel {
  Color fill{0.85f, 0.85f, 0.88f, 1};
  int closes = 0;
};

Panel grey_panel() {
  return {};
}
Panel red_panel() {
  return {Color{0.9f, 0.1f, 0.1f, 1}, 0};
}

El panel_view(const Panel& s, runtime::Cx&) {
  return el::col().key("root").w_full().h_full().bg(s.fill);
}

AppSpec<Panel> panel_spec(Panel (*init)(), Size2 size) {
  AppSpec<Panel> spec;
  spec.title = "Panel";
  spec.init = init;
  spec.view = panel_view;
  spec.size = size;
  return spec;
}

wd::VirtualDesktop one_display() {
  wd::VirtualDesktop d;
  d.displays.push_back({0, 0, 400, 300, 1, 1, true});
  return d;
}

// One application window's desk host, built as a --desktop run builds it.
struct Hosted {
  App<Panel> app{panel_spec(grey_panel, {120, 80})};
  AppHandle handle = app.handle();
  std::unique_ptr<wd::DeskWindow> window;
  wd::VirtualDesktop desktop = one_display();

  DeskHost& host() { return static_cast<DeskHost&>(*window); }
  Panel& state() { return static_cast<runtime::Runtime<Panel>&>(host().runtime()).state; }
  void build() {
    window = make_desk_host(app, app.settings, "main", false, tooling::Args{}, true, 1);
    window->open_on(desktop);
  }
  wd::Front step() { return window->step(desktop, 0); }
};

void request(AppHandle& h, Visibility::Kind kind) {
  switch (kind) {
    case Visibility::Kind::Open:
      h.open();
      break;
    case Visibility::Kind::Show:
      h.show();
      break;
    case Visibility::Kind::Hide:
      h.hide();
      break;
    case Visibility::Kind::Close:
      h.close();
      break;
  }
}

TEST(DeskHost, VisibilityRequestsShowHideAndCloseTheWindow) {
  using K = Visibility::Kind;
  struct Case {
    const char* name;
    bool hide_on_close;
    bool starts_shown;
    std::vector<K> requests;
    std::vector<bool> shown_after;  // after each request's step
    std::vector<wd::Front> fronts;
    int closes;   // close hook runs
    bool closed;  // closed for good
    int hides;    // added to the hide counter
  };
  const Case cases[] = {
      {"hiding twice counts one hide",
       false,
       true,
       {K::Hide, K::Hide},
       {false, false},
       {{false, false}, {false, false}},
       0,
       false,
       1},
      {"a hide-on-close window hides, runs its hook once and opens again",
       true,
       true,
       {K::Close, K::Close, K::Open},
       {false, false, true},
       {{false, false}, {false, false}, {true, true}},
       1,
       false,
       1},
      {"without hide-on-close a close is for good",
       false,
       true,
       {K::Close, K::Open},
       {false, false},
       {{false, false}, {false, false}},
       1,
       true,
       1},
      {"show raises without making key; open does both",
       false,
       false,
       {K::Show, K::Hide, K::Open},
       {true, false, true},
       {{true, false}, {false, false}, {true, true}},
       0,
       false,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hosted h;
    h.app.hide_on_close = c.hide_on_close;
    h.app.settings.shown_at_start = c.starts_shown;
    h.app.close_hook = [](Panel& s, Tx&) { ++s.closes; };
    h.build();
    EXPECT_EQ(h.window->visible(), c.starts_shown);
    const uint64_t hides0 = runtime::host::WindowServices::HIDES.load();
    for (size_t i = 0; i < c.requests.size(); ++i) {
      request(h.handle, c.requests[i]);
      const wd::Front f = h.step();
      EXPECT_EQ(h.window->visible(), c.shown_after[i]) << "after request " << i;
      EXPECT_EQ(f.raise, c.fronts[i].raise) << "after request " << i;
      EXPECT_EQ(f.make_key, c.fronts[i].make_key) << "after request " << i;
      EXPECT_EQ(h.handle.main_visible(), c.shown_after[i]);
    }
    EXPECT_EQ(h.state().closes, c.closes);
    EXPECT_EQ(h.host().closed(), c.closed);
    EXPECT_EQ(runtime::host::WindowServices::HIDES.load() - hides0, uint64_t(c.hides));
    EXPECT_EQ(h.window->reopen_status().reopenable, !c.closed);
  }
}

TEST(DeskHost, TheWindowOpensCentredAndAPlacementMovesIt) {
  Hosted h;
  h.build();
  EXPECT_EQ(h.window->frame(), (wd::Frame{140, 110, 120, 80}));
  EXPECT_EQ(h.host().runtime().host_state.screen_origin, (std::array<float, 2>{140, 110}));
  h.handle.place({Placement::Relative::Display, 1, 12, 30});
  ::testing::internal::CaptureStdout();
  h.window->step(h.desktop, 0.5);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "quon-placed {\"display\":1,\"frame\":[12.0,30.0,120.0,80.0],\"t\":0.5,"
            "\"window\":\"main\"}\n");
  EXPECT_EQ(h.window->frame(), (wd::Frame{12, 30, 120, 80}));
  EXPECT_EQ(h.host().runtime().host_state.screen_origin, (std::array<float, 2>{12, 30}));
  EXPECT_TRUE(h.host().placed());
}

// A pop-up request whose callback records what it was told.
struct Picks {
  std::vector<std::optional<std::string>> seen;
};

Rc<runtime::menus::Request> menu(std::shared_ptr<Picks> picks) {
  auto r = Rc<runtime::menus::Request>::make();
  r->menu.entries = {runtime::menus::Item{.id = "copy", .title = "Copy"},
                     runtime::menus::Item{.id = "paste", .title = "Paste", .enabled = false}};
  r->callback = runtime::menus::Request::Callback(
      [picks](States, std::optional<std::string> item, Tx&) { picks->seen.push_back(item); });
  return r;
}

TEST(DeskHost, APopUpMenuWaitsForItsAnswerWhileTheWindowIsShown) {
  Hosted h;
  h.build();
  auto picks = std::make_shared<Picks>();
  h.handle.with([picks](Panel&, Tx& tx) {
    tx.popups.push_back(menu(picks));
    return true;
  });
  h.step();
  ASSERT_TRUE(h.window->has_popup_menu());
  EXPECT_TRUE(h.host().runtime().host_state.popup_open) << "served offscreen, as if shown";
  EXPECT_EQ(h.window->answer_popup_menu("paste").error(), "pop-up menu item paste is disabled");
  ASSERT_TRUE(h.window->answer_popup_menu("copy"));
  EXPECT_EQ(picks->seen, (std::vector<std::optional<std::string>>{"copy"}));
  EXPECT_FALSE(h.window->has_popup_menu());
  EXPECT_EQ(h.window->answer_popup_menu("copy").error(), "no pop-up menu is open");
}

TEST(DeskHost, HidingAnswersPopUpsWithNoItemAndFailsFileDialogs) {
  Hosted h;
  h.build();
  auto picks = std::make_shared<Picks>();
  h.handle.with([picks](Panel&, Tx& tx) {
    tx.popups.push_back(menu(picks));
    return true;
  });
  h.handle.hide();
  h.step();
  EXPECT_FALSE(h.window->visible());
  EXPECT_EQ(picks->seen, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_FALSE(h.window->has_popup_menu());

  namespace fd = runtime::host::file_dialog;
  auto result = std::make_shared<std::optional<fd::Result>>();
  fd::Request dialog;
  dialog.title = "Open";
  dialog.id = 3;
  runtime::host::open_file_dialog(
      h.host().runtime(), dialog,
      fd::Callback([result](States, const fd::Result& r, Tx&) { *result = r; }));
  ASSERT_TRUE(h.window->has_file_dialog());
  h.step();
  EXPECT_FALSE(h.window->has_file_dialog());
  runtime::host::pump_file_dialogs(h.host().runtime());
  ASSERT_TRUE(*result);
  EXPECT_EQ(**result,
            fd::Result(fd::Failure{"cannot open a file dialog while the window is hidden"}));
}

TEST(DeskHost, ACloseHooksQuitRequestReachesTheRun) {
  // The hook asks for more than the close: its sink is folded into the runtime's effects, so
  // the quit it carries is taken by the same step's request passes.
  Hosted h;
  h.app.close_hook = [](Panel& s, Tx& tx) {
    ++s.closes;
    tx.window_request = el::tx::WindowRequest::Stronger;
  };
  h.build();
  EXPECT_FALSE(h.window->quit_requested());
  h.handle.close();
  h.step();
  EXPECT_EQ(h.state().closes, 1);
  EXPECT_TRUE(h.window->quit_requested());
  EXPECT_FALSE(h.host().runtime().turn_state.effects.window_request) << "taken, not left for later";
}

TEST(DeskHost, AReopenHooksCloseRequestClosesTheWindowOnTheNextStep) {
  Hosted h;
  h.app.reopen_hook = [](Panel&, bool any_visible, Tx& tx) {
    if (any_visible) tx.close_window();
    return true;
  };
  h.build();
  EXPECT_TRUE(h.window->reopen(true));
  EXPECT_TRUE(h.window->visible());
  h.step();
  EXPECT_FALSE(h.window->visible());
  EXPECT_TRUE(h.host().closed());
}

// A whole --desktop run through App::run, in a folder of its own.
class DesktopRun : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    dir_ = fs::path(::testing::TempDir()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A backdrop with a vertical blue-to-teal ramp, so that the shadows' blur over it shows;
    // without --size the output takes its pixel size.
    const uint32_t w = 200, h = 130;
    std::vector<uint8_t> px(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* p = &px[(size_t{y} * w + x) * 4];
        p[0] = 30;
        p[1] = static_cast<uint8_t>(60 + y);
        p[2] = 160;
        p[3] = 255;
      }
    ASSERT_TRUE(render::write_png(backdrop(), w, h, px));
  }
  void TearDown() override { os::sim::reset(); }

  fs::path backdrop() const { return dir_ / "backdrop.png"; }
  fs::path out() const { return dir_ / "frames"; }
  std::vector<std::string> args(uint64_t frames) const {
    return {"--desktop", backdrop().string(),    "--scale", "1",
            "--frames",  std::to_string(frames), "--out",   out().string()};
  }
  size_t frames_written() const {
    size_t n = 0;
    if (fs::exists(out()))
      for (const auto& e : fs::directory_iterator(out()))
        n += e.path().extension() == ".png";
    return n;
  }

  fs::path dir_;
};

std::vector<nlohmann::json> placed_lines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("quon-placed ")) lines.push_back(nlohmann::json::parse(line.substr(12)));
  return lines;
}

TEST_F(DesktopRun, TwoWindowsAreComposedWhereTheyWerePlacedWithShadows) {
  App<Panel> main(panel_spec(grey_panel, {120, 80}));
  main.args = args(2);
  App<Panel> hud(panel_spec(red_panel, {60, 20}));
  hud.settings.options.level = window::WindowLevel::AlwaysOnTop;  // floats above the main window
  AppHandle hud_handle = hud.handle();
  hud_handle.place({Placement::Relative::Display, 1, 14, 92});
  auto hud_spec = std::make_unique<WindowSpec<Panel>>(std::move(hud), "hud");
  hud_spec->not_primary = true;
  main.window(std::move(hud_spec));

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(std::move(main).run());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("quon: desktop of 2 windows, 2 frames in "), std::string::npos) << err;

  const auto placed = placed_lines(printed);
  ASSERT_EQ(placed.size(), 1u) << printed;
  EXPECT_EQ(placed[0]["window"], "hud");
  EXPECT_EQ(placed[0]["display"], 1);
  EXPECT_EQ(placed[0]["t"], 0.0);
  const std::vector<float> frame = placed[0]["frame"];
  ASSERT_EQ(frame, (std::vector<float>{14, 92, 60, 20}));
  EXPECT_EQ(frames_written(), 2u);

  auto image = gpu::testing::read_png((out() / "frame_0001.png").string());
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 200u);
  ASSERT_EQ(image->height, 130u);
  auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &image->rgba[(size_t{y} * image->width + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const auto red = [&](uint32_t x, uint32_t y) {
    const auto c = at(x, y);
    return c[0] > 200 && c[1] < 120;
  };
  // The panel's red covers its placed frame (its rounded ends aside) over the main window,
  // and stops at the frame's edges.
  for (auto [x, y] : {std::pair{24u, 92u}, {64u, 111u}, {44u, 100u}, {14u, 102u}, {73u, 102u}})
    EXPECT_TRUE(red(x, y)) << x << "," << y;
  for (auto [x, y] : {std::pair{44u, 91u}, {44u, 112u}, {13u, 102u}, {74u, 102u}})
    EXPECT_FALSE(red(x, y)) << x << "," << y;
  // The main window, centred: light grey inside its frame, the backdrop outside it.
  EXPECT_GT(at(100, 60)[1], 220);
  EXPECT_GT(at(41, 60)[1], 220);
  EXPECT_LT(at(38, 60)[1], 200);
  // The key panel's shadow darkens the backdrop below it; far from it the ramp is untouched.
  EXPECT_LT(at(44, 118)[1], at(190, 118)[1] - 20);
  gpu::testing::expect_golden(*image, std::string(VORLANE_SOURCE_DIR) + "/quon/app/tests/goldens",
                              "desktop_two_windows");
}

TEST_F(DesktopRun, TheRunPublishesWhereItsWindowsWere) {
  // The record is published once per process: the run goes in a fresh process of its own
  // (not a fork of this one, which may have published already), which prints what it published.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        App<Panel> main(panel_spec(grey_panel, {120, 80}));
        main.args = args(3);
        App<Panel> hud(panel_spec(red_panel, {60, 20}));
        hud.settings.options.level = window::WindowLevel::AlwaysOnTop;
        hud.handle().place({Placement::Relative::Display, 1, 14, 92});
        main.window(std::make_unique<WindowSpec<Panel>>(std::move(hud), "hud"));
        if (!std::move(main).run()) std::_Exit(1);
        const tooling::HeadlessRun* run = tooling::headless_run::headless_run();
        if (!run || !run->log) std::_Exit(1);
        std::string lines = fmt::format("record {} fps {}x{} frames {} to {}\n", run->fps,
                                        run->size.first, run->size.second, run->dumped, run->end);
        for (const auto& e : run->log->entries)
          lines += fmt::format("{} t {} at {},{} {}x{}{}{}\n", e.key, e.t, e.x, e.y, e.width,
                               e.height, e.visible ? " visible" : "", e.focused ? " focused" : "");
        std::fputs(lines.c_str(), stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "record 60 fps 200x130 frames 3 to 0.0333+\n"
      "main t 0 at 40,25 120x80 visible\n"
      "hud t 0 at 14,92 60x20 visible focused\n$");
}

TEST_F(DesktopRun, ACloseHooksQuitRequestEndsTheRun) {
  App<Panel> app(panel_spec(grey_panel, {120, 80}));
  app.args = args(10);
  app.close_hook = [](Panel&, Tx& tx) { tx.window_request = el::tx::WindowRequest::Stronger; };
  AppHandle handle = app.handle();
  handle.close();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(std::move(app).run());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("quon: desktop of 1 windows, 1 frames in "), std::string::npos) << err;
  EXPECT_EQ(frames_written(), 1u) << "the frame that served the close is the last";
}

TEST_F(DesktopRun, WithoutAQuitEveryFrameIsWritten) {
  App<Panel> app(panel_spec(grey_panel, {120, 80}));
  app.args = args(3);
  app.hide_on_close = true;
  app.close_hook = [](Panel&, Tx& tx) { tx.close_window(); };
  app.handle().close();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(std::move(app).run());
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(frames_written(), 3u);
}

// A window whose runtime kept its paint list leaves its texture as it was, so the compositor
// keeps its shadow masks; a change, a new size or another target draws again.
TEST(DeskHost, AnIdleFrameLeavesItsTextureAndShadowMasksAsTheyWere) {
  Hosted h;
  h.build();
  h.handle.open();
  // A step of the desk host and a frame of its runtime, as the run does them.
  auto advance = [&] {
    h.step();
    h.window->advance(1.0 / 60);
  };
  advance();
  gpu::Instance instance = gpu::builtin::create_instance({2});
  auto adapter = instance.request_adapter();
  ASSERT_TRUE(adapter);
  auto pair = adapter->request_device();
  ASSERT_TRUE(pair);
  const fs::path backdrop = fs::path(::testing::TempDir()) / "idle_backdrop.png";
  std::vector<uint8_t> px(size_t{16} * 16 * 4, 200);
  ASSERT_TRUE(render::write_png(backdrop, 16, 16, px));
  auto compositor = wd::Compositor::create(pair->first, pair->second, 400, 300, backdrop);
  ASSERT_TRUE(compositor) << compositor.error();
  auto frame = [&]() -> bool {
    compositor->begin_frame();
    auto r = compositor->prepare(*h.window, 0, wd::FrameInfo{{0, 0}, 1, 1.0 / 60, 0, true});
    EXPECT_TRUE(r) << r.error();
    auto encoder = pair->first.create_command_encoder({"desktop"});
    auto out =
        render::Offscreen::with_format(pair->first, 400, 300, gpu::TextureFormat::Rgba8UnormSrgb);
    compositor->encode(*encoder, *out);
    auto commands = encoder->finish();
    EXPECT_TRUE(commands);
    if (commands) (void)pair->second.submit(std::span(&*commands, 1));
    return h.host().kept_frame();
  };
  EXPECT_FALSE(frame()) << "the first frame draws";
  advance();
  EXPECT_TRUE(frame()) << "nothing changed";
  ASSERT_TRUE(compositor->target(0)->masks_made);
  EXPECT_TRUE(frame());

  h.state().fill = Color{0.2f, 0.6f, 0.3f, 1};
  runtime::host::invalidate(h.host().runtime());
  advance();
  EXPECT_FALSE(frame()) << "a new fill draws";
  // The fill's colour transition draws each of its frames; at rest the texture is kept.
  int drawn = 1;
  for (advance(); !frame() && drawn < 120; advance())
    ++drawn;
  EXPECT_GT(drawn, 2) << "the transition's frames draw";
  EXPECT_LT(drawn, 120) << "the window comes to rest";
  EXPECT_TRUE(frame());
}

// A script's press of a global shortcut reaches the state at the window's next step, once; a
// chord nobody registered is refused; a tooling run registers nothing with the system.
TEST(DeskHost, PressedShortcutsRunAtTheNextStep) {
  os::sim::reset();
  Hosted h;
  h.app.shortcut("alt+F5", [](Panel& p, Tx&) {
    ++p.closes;
    return true;
  });
  h.build();
  ASSERT_TRUE(h.window->press_shortcut("option+F5"));
  EXPECT_TRUE(h.window->has_requests());
  EXPECT_EQ(h.state().closes, 0) << "nothing runs before the step";
  h.step();
  h.step();
  EXPECT_EQ(h.state().closes, 1);
  EXPECT_EQ(h.window->press_shortcut("alt+F6").error(), "unknown shortcut registration");
  EXPECT_EQ(os::carbon::sim::event_calls(os::carbon::sim::EventCall::Register), 0)
      << "a tooling run registers nothing with the system";
  h.window.reset();
  os::sim::reset();
}

// A script's "shortcut" event in a whole --desktop run reaches the chord the application
// declared: the frames after it show what its callback changed.
TEST_F(DesktopRun, AScriptedShortcutRunsTheDeclaredCallback) {
  App<Panel> app(panel_spec(grey_panel, {120, 80}));
  app.shortcut("cmd+shift+k", [](Panel& p, Tx&) {
    p.fill = Color{0.9f, 0.1f, 0.1f, 1};
    return true;
  });
  const fs::path script = dir_ / "script.json";
  {
    std::ofstream f(script);
    f << R"({"events": [{"t": 0.25, "type": "shortcut", "chord": "cmd+shift+k"}]})";
  }
  app.args = std::vector<std::string>{
      "--desktop", backdrop().string(), "--scale",       "1",     "--fps",       "10", "--frames",
      "6",         "--script",          script.string(), "--out", out().string()};
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(std::move(app).run());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("script shortcut"), std::string::npos) << err;
  EXPECT_EQ(os::carbon::sim::event_calls(os::carbon::sim::EventCall::Register), 0);
  auto before = gpu::testing::read_png((out() / "frame_0000.png").string());
  auto after = gpu::testing::read_png((out() / "frame_0005.png").string());
  ASSERT_TRUE(before && after);
  // The panel sits centred on the 200 x 130 backdrop; its middle pixel.
  const size_t middle = (size_t{65} * 200 + 100) * 4;
  EXPECT_LT(before->rgba[middle + 0], 250);
  EXPECT_NEAR(before->rgba[middle + 0], before->rgba[middle + 1], 3) << "grey before";
  EXPECT_GT(after->rgba[middle + 0], 200) << "red after";
  EXPECT_LT(after->rgba[middle + 1], 120);
}

// The targets a link handler was given, across the scripted run below.
std::vector<std::string>& opened_links() {
  static std::vector<std::string> opened;
  return opened;
}

// A panel whose one line of text, 40 points down, holds a link to "app://guide" after a plain
// word.
El link_view(const Panel&, runtime::Cx&) {
  El t = el::text("Read the guide").key("intro").size(110, 20);
  text::Link link;
  link.target = "app://guide";
  link.role = "link";
  link.start = 5;
  link.end = 14;
  t.text_mut().links.push_back(link);
  t.text_mut().on_link = element::Fn<void(States, std::string_view, Tx&)>(States::call_handler(
      [](Panel&, std::string_view target, Tx&) { opened_links().push_back(std::string(target)); }));
  return el::col()
      .key("root")
      .w_full()
      .h_full()
      .bg(Color{1, 1, 1, 1})
      .child(el::row().key("top").size(120, 40))
      .child(std::move(t));
}

// A script that taps a link by its target lands on the link's box: the handler runs once.
TEST_F(DesktopRun, AScriptTapsALinkByItsTarget) {
  opened_links().clear();
  const fs::path script = dir_ / "script.json";
  std::ofstream(script) << R"([{"t": 0.1, "type": "tap", "key": "app://guide"}])";
  AppSpec<Panel> spec = panel_spec(grey_panel, {120, 80});
  spec.view = link_view;
  App<Panel> app(spec);
  app.args = args(20);
  app.args->push_back("--script");
  app.args->push_back(script.string());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(std::move(app).run());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(opened_links(), (std::vector<std::string>{"app://guide"})) << err;
}

TEST_F(DesktopRun, EveryNthFrameOfTheRangeIsWrittenAndTheSnapshotMayFollowIt) {
  App<Panel> app(panel_spec(grey_panel, {120, 80}));
  const fs::path snap = dir_ / "snap.png";
  app.args = std::vector<std::string>{
      "--desktop", backdrop().string(), "--scale", "1",       "--fps", "10",    "--start",
      "1",         "--frames",          "10",      "--every", "3",     "--out", out().string(),
      "--snap",    snap.string(),       "--at",    "2.5"};
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(std::move(app).run());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("quon: desktop of 1 windows, 26 frames in "), std::string::npos)
      << "frames 0 to 25, the snapshot's: " << err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame_0000.png", "frame_0003.png", "frame_0006.png",
                                             "frame_0009.png"}));
  auto shot = gpu::testing::read_png(snap.string());
  ASSERT_TRUE(shot);
  auto first = gpu::testing::read_png((out() / "frame_0000.png").string());
  ASSERT_TRUE(first);
  EXPECT_EQ(shot->rgba, first->rgba) << "a window at rest looks the same in every frame";
}

TEST_F(DesktopRun, FirstPixelsArePrintedOnceWithTheFramesBytes) {
  App<Panel> app(panel_spec(grey_panel, {120, 80}));
  app.args = std::vector<std::string>{"--desktop", backdrop().string(), "--scale", "1", "--frames",
                                      "3",         "--first-pixels"};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(std::move(app).run());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  (void)::testing::internal::GetCapturedStderr();
  std::vector<nlohmann::json> lines;
  std::istringstream in(printed);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("quon-first-pixels "))
      lines.push_back(nlohmann::json::parse(line.substr(18)));
  ASSERT_EQ(lines.size(), 1u) << printed;
  EXPECT_EQ(lines[0]["pixel_bytes"], 200 * 130 * 4);
  for (const char* key : {"frame_cpu_ms", "gpu_init_ms", "headless_ms"})
    EXPECT_GE(lines[0][key].get<double>(), 0) << key;
  EXPECT_EQ(frames_written(), 0u) << "no --out: nothing written";
}

using DesktopRunDeath = DesktopRun;

TEST_F(DesktopRunDeath, RefusedOptionsEndTheRunWithTheirMessage) {
  struct Case {
    std::vector<std::string> extra;
    const char* message;
  };
  const Case cases[] = {
      {{"--list-scenes"}, "--list-scenes lists one window's scenes; drop --desktop"},
      {{"--size", "0.2x100", "--scale", "2"},
       "--desktop: the output, 0.2x100 points at --scale 2, must be 1 to 16384 pixels a side"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list = args(1);
    list.insert(list.end(), c.extra.begin(), c.extra.end());
    EXPECT_EXIT(
        {
          App<Panel> app(panel_spec(grey_panel, {120, 80}));
          app.args = list;
          app.window(std::make_unique<WindowSpec<Panel>>(
              App<Panel>(panel_spec(red_panel, {40, 20})), "hud"));
          (void)std::move(app).run();
        },
        ::testing::ExitedWithCode(2), "^" + std::string(c.message) + "\n$");
  }
}

}  // namespace
}  // namespace quon::app
