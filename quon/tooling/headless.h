// The headless driver's entries that window start-up shares with it: building a window's
// state from the application builder, building its runtime, and the driver's run, which builds
// the window offscreen and hands it to the frame loop (driver.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/instrument/gate.h"
#include "quon/media/image_atlas.h"
#include "quon/platform/native_menu.h"
#include "quon/platform/preferences.h"
#include "quon/platform/shortcuts.h"
#include "quon/runtime/commit/collect.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_requests.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/measure.h"
#include "quon/runtime/input/action.h"
#include "quon/runtime/input/attached.h"
#include "quon/runtime/runtime.h"
#include "quon/text/text_system.h"
#include "quon/tooling/args.h"
#include "quon/tooling/chrome.h"
#include "quon/tooling/driver.h"
#include "quon/tooling/script.h"
#include "quon/tooling/timeline.h"

namespace quon::tooling::headless {

// What build_window hands back: the state, the window configuration and the shared record.
template <class S, class Config, class SharedPtr>
struct Built {
  S state;
  Config config;
  SharedPtr shared;
};

// Paints where macOS draws the traffic lights into a captured RGBA frame (rows packed), with
// `lights` in points: three antialiased disks in red, yellow and green, and a one-pixel outline
// 4 points around them. Alpha stays; what falls outside the frame is not painted.
void paint_traffic_lights(uint8_t* pixels, uint32_t width, uint32_t height,
                          const std::array<Rect, 3>& lights, float scale);

// Publishes the run's record: the script's events as replayed, its path, the timeline's clock
// and range, the viewport in points and the scale.
void publish_run(const Args& args, const Plan& plan, std::pair<float, float> size, float scale);

// "no scene {:?}; scenes: {}": the name quoted, the scene names joined by ", ".
std::string no_scene_message(const std::string& name, const std::vector<std::string>& scenes);

// Runs the builder's replacement init when set, else the app's own init, then the named scene;
// an unknown scene ends the process with status 2.
template <class Builder>
auto build_window(Builder& app, const std::optional<std::string>& scene) {
  auto state = app.replacement_init ? (*app.replacement_init)() : app.spec.init();
  if (scene) {
    std::vector<std::string> names;
    bool found = false;
    for (const auto& s : app.spec.scenes) {
      names.emplace_back(s.name);
      if (s.name == *scene && !found) {
        found = true;
        s.apply(state);
      }
    }
    if (!found) args::die(no_scene_message(*scene, names));
  }
  return Built<decltype(state), decltype(app.spec), decltype(app.shared)>{std::move(state),
                                                                          app.spec, app.shared};
}

// Builds the window's text system from the configuration's fonts and families, the runtime
// with the view and the poll hook, the title request, the live subscription with the waker,
// and runs the setup hook with the state and the waker.
template <class S, class Config, class W>
std::unique_ptr<runtime::Runtime<S>> new_runtime(const Config& config, S state, bool dark, W waker,
                                                 float width, float height, float scale) {
  std::vector<text::FontFile> fonts;
  for (const auto& f : config.fonts)
    fonts.push_back(std::make_shared<const std::vector<uint8_t>>(f.begin(), f.end()));
  auto text = std::make_unique<text::TextSystem>(fonts, std::string(config.families.first),
                                                 std::string(config.families.second));
  auto view = config.view;
  auto rt = std::make_unique<runtime::Runtime<S>>(
      std::move(text), std::move(state),
      [view](const S& s, runtime::Cx& cx) { return view(s, cx); }, dark, width, height, scale);
  if (config.poll) rt->poll = config.poll;
  // Its images go into an atlas over pages of its own, which the frame's renderer uploads; a
  // window host finds the store in place and keeps it.
  auto store = std::make_shared<media::ImageAtlas>(rt->images);
  auto pages = store->pages();
  runtime::host::use_image_store(*rt, std::move(store), std::move(pages));
  runtime::host::start_title(*rt, config.title);
  rt->subscribe_live(waker);
  if (config.setup) config.setup(rt->state, waker);
  return rt;
}

// `--theme`: dark unless the value is exactly "light".
bool dark_of(const std::optional<std::string>& theme);

// The description's key hook, bool(S&, const KeyEvent&), as the runtime's: it hears the keys no
// element handler took while nothing has focus.
template <class S>
void install_key_hook(runtime::Runtime<S>& rt, bool (*key)(S&, const KeyEvent&)) {
  if (!key) return;
  runtime::input::set_key_hook(
      rt, element::Fn<bool(States, const KeyEvent&, Tx&)>(
              [key](States s, const KeyEvent& event, Tx&) { return key(s.get<S>(), event); }));
}

// What differs between the start-ups of a window's runtime: the application's own window, its
// window on the virtual desktop and the headless run.
struct Startup {
  std::pair<float, float> size;  // points
  float scale = 2;
  bool transparent = false;
  // The application's own window: the playground opens windowed, the description's key hook
  // hears the keys nothing took, and the system's reduced motion, accent and scroll-bar style
  // are read and watched; the offscreen runs keep the built-in ones.
  bool own_window = false;
};

// The one start-up of a window's runtime from the built state and the description: its runtime
// (new_runtime, dark unless --theme is "light"), the playground --playground asks for, the
// activation hook, the sRGB encoding the description's colour setting asks for, transparency,
// the system's settings (own window only) and the scroll-bar style with --scroll-bars' policy.
template <class Builder, class BuiltWindow, class W>
auto start(Builder& app, BuiltWindow& built, const Args& args, const Startup& how, W waker) {
  auto rt = new_runtime(built.config, std::move(built.state), dark_of(args.theme), std::move(waker),
                        how.size.first, how.size.second, how.scale);
  app.launch_playground(*rt, args, how.own_window);
  if (how.own_window) install_key_hook(*rt, built.config.key);
  if (app.activation_hook) rt->activation_hook = app.activation_hook;
  runtime::host::set_encode_srgb(*rt, app.colour);
  runtime::host::set_transparent(*rt, how.transparent);
  platform::scroll_bars::Style style = rt->host_state.scroll_bar_style;
  if (how.own_window) {
    runtime::host::set_reduced_motion(*rt, platform::preferences::reduced_motion());
    platform::accent::watch();
    runtime::host::set_system_accent(*rt, platform::accent::system_accent());
    platform::scroll_bars::watch();
    style = platform::scroll_bars::current();
  }
  if (args.scroll_bars) style.show = *args.scroll_bars;
  runtime::host::set_scroll_bar_style(*rt, style);
  return rt;
}

// Runs a hook of the application with a fresh sink on the runtime and folds what it asked into
// the runtime's effects.
template <class S, class Hook>
void run_hook(runtime::Runtime<S>& rt, Hook&& hook) {
  Tx tx = runtime::frame::new_tx(rt);
  hook(rt.state, tx);
  runtime::host::take_requests(rt, std::move(tx));
  runtime::host::invalidate(rt);
}

// headless::run: the application built as a window would build it, offscreen, frame by frame on
// the virtual clock, with the script's events delivered and the outputs the options ask for.
// `--list-scenes` only prints the scene names.
template <class Builder>
void run(Builder app, const Args& args, bool transparent) {
  wait_from_env();
  const auto run_start = Clock::now();
  Chrome chrome;
  if (app.chrome) chrome.origin = app.chrome->buttons;
  if (args.list_scenes) {
    std::string names;
    for (const auto& scene : app.spec.scenes)
      names += std::string(scene.name) + "\n";
    std::fputs(names.c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  instrument::gate::headless();
  Plan p = plan(args);
  const float scale = args.scale.value_or(2.0f);
  const auto size = args.size.value_or(app.spec.size);
  const auto pixels = pixel_size(size, scale);
  auto shots = std::make_unique<shots::Shots>(args, p.timeline.start, p.timeline.fps, scale,
                                              pixels.first, pixels.second);
  if (auto video = shots->start(args); !video) args::die(video.error());
  publish_run(args, p, size, scale);

  auto built = build_window(app, args.scene);
  auto shared = built.shared;
  // Headless: chords are recorded, menus kept without a menu bar; both are served each frame.
  // shortcut_queue is the application's, found through the shared record's type.
  auto shortcuts = platform::service::register_app_shortcuts(shared->shortcuts,
                                                             shortcut_queue(shared), nullptr, true);
  auto menus = platform::native_menu::Guard::attach(shared->menus, true);
  const bool dark = dark_of(args.theme);
  const auto state_at = Clock::now();
  auto rt =
      start(app, built, args, {.size = size, .scale = scale, .transparent = transparent}, [] {});
  const float inset = app.settings.titlebar ? 0.0f : chrome.titlebar_inset();
  if (runtime::host::set_titlebar_inset(*rt, inset)) runtime::host::request_relayout(*rt);
  runtime::host::use_memory_clipboard(*rt);
  if (app.fit_content) {
    runtime::host::fit_content(*rt);
    float h = runtime::host::measure_content_height(*rt);
    if (const auto& lower = app.settings.options.min_inner_size)
      h = std::max(h, lower->second);
    else if (built.config.min_size)
      h = std::max(h, built.config.min_size->second);
    if (const auto& upper = app.settings.options.max_inner_size) h = std::min(h, upper->second);
    runtime::host::resize(*rt, size.first, h, scale);
  }
  if (args.tree) runtime::commit::collect_key_warnings(*rt);
  // The trace carries the interaction lines of each frame.
  if (args.trace) runtime::frame::set_interaction_log(*rt, true);
  const auto runtime_at = Clock::now();

  Setup setup;
  setup.args = args;
  setup.plan = std::move(p);
  setup.size = size;
  setup.scale = scale;
  setup.pixels = pixels;
  setup.dark = dark;
  setup.transparent = transparent;
  setup.lights = chrome.traffic_light_rects();
  setup.min_size = app.settings.options.min_inner_size ? app.settings.options.min_inner_size
                                                       : built.config.min_size;
  setup.max_size = app.settings.options.max_inner_size;
  setup.run_start = run_start;
  setup.state_at = state_at;
  setup.runtime_at = runtime_at;
  auto& r = *rt;
  setup.apply_queued = [&shared, &menus](runtime::Core& core) -> std::optional<PlaceRequest> {
    const auto placement = shared->drain_headless(core, &menus, nullptr);
    if (!placement) return std::nullopt;
    using P = std::decay_t<decltype(*placement)>;
    return PlaceRequest{placement->relative == P::Relative::Pointer, placement->display,
                        placement->x, placement->y};
  };
  setup.serve = [&shortcuts, &menus] {
    shortcuts.drain();
    menus.drain();
  };
  setup.services.menu = [&shared](const std::string& item) -> std::expected<void, std::string> {
    if (auto done = platform::native_menu::activate_item(shared->menus, item); !done)
      return std::unexpected(done.error().message());
    return {};
  };
  setup.services.shortcut =
      [&shortcuts](const element::Shortcut& chord) -> std::expected<void, std::string> {
    if (auto done = platform::service::trigger(*shortcuts.control(), chord); !done)
      return std::unexpected(done.error().message());
    return {};
  };
  if (auto hook = app.reopen_hook) {
    setup.services.reopen = [&r, hook] {
      run_hook(r, [&](auto& state, Tx& tx) { hook(state, true, tx); });
    };
  }
  run_frames(std::move(setup), *rt, std::move(shots));
}

}  // namespace quon::tooling::headless
