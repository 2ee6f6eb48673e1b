// Main-window start-up: the window declaration the builder turns into (WindowSpec) and its
// `create`, which builds the application state, the window's runtime and its live host.
#pragma once

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/app/desktop_host.h"
#include "quon/app/host.h"
#include "quon/app/spec.h"
#include "quon/app/wakers.h"
#include "quon/media/playback.h"
#include "quon/platform/preferences.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/measure.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/tooling/headless.h"
#include "quon/tooling/trace.h"

namespace quon::app {

// AppSpec.size for a window declared by pixels: the pixels divided by the scale.
Size2 points_of_pixels(std::pair<uint32_t, uint32_t> pixels, float scale);

// The fit-content size: per axis min(max((width, height), lower), upper), a NaN operand of a
// minimum or maximum ignored.
Size2 fit_size(float width, float height, Size2 lower, std::optional<Size2> upper);

// The bounds of a content-fitted window: the window settings' minimum, else the declared one,
// else (420, 0); with a maximum, the lower bound is held under it per axis.
struct FitBounds {
  Size2 lower;
  std::optional<Size2> upper;
  bool default_lower = false;  // (420, 0) was used; the configuration's minimum becomes it
};
FitBounds fit_bounds(std::optional<Size2> settings_min, std::optional<Size2> spec_min,
                     std::optional<Size2> settings_max);

using tooling::headless::dark_of;

// Registers the builder's incoming-URL callback: each URL runs it on the state as an update.
template <class S>
std::optional<platform::open_url::incoming::Listening> listen_for_urls(const App<S>& app) {
  if (!app.url_hook) return std::nullopt;
  return platform::open_url::incoming::listen(
      [shared = app.shared, hook = app.url_hook](platform::open_url::Link link) {
        shared->with(Update([hook, url = std::move(link.text)](States states, Tx& tx) {
          hook(states.get<S>(), url, tx);
          return true;
        }));
      });
}

template <class S>
class WindowSpec final : public AnyWindowSpec {
 public:
  WindowSpec(App<S> app, std::string key) : app(std::move(app)), key_(std::move(key)) {
    settings = this->app.settings;
  }

  std::string key() const override { return key_; }
  std::vector<std::unique_ptr<AnyWindowSpec>> take_windows() override {
    return std::exchange(app.windows, {});
  }
  tooling::Args args(tooling::Args given) override {
    if (app.args) return tooling::Args::parse_from(*app.args);
    return given;
  }
  void run_headless(tooling::Args args, float scale) && override {
    if (settings.options.inner_size_pixels)
      app.spec.size = points_of_pixels(*settings.options.inner_size_pixels, scale);
    const bool transparent = settings.options.transparent;
    tooling::headless::run(std::move(app), args, transparent);
  }
  std::unique_ptr<window::desktop::DeskWindow>
      desk_window(const tooling::Args& args, bool chosen, float scale) && override {
    return make_desk_host(app, settings, key_, not_primary, args, chosen, scale);
  }
  std::unique_ptr<window::AnyHost> create(tooling::Args args, HostContext cx) && override;

  App<S> app;
  WindowSettings settings;
  std::optional<window::WindowHandle> handle;
  bool not_primary = false;

 private:
  std::string key_;
};

template <class S>
std::unique_ptr<window::AnyHost> WindowSpec<S>::create(tooling::Args args, HostContext cx) && {
  // With --native, a window that keeps no native trace drops --trace and --frames; a
  // replacement argument list on the builder wins over the given options.
  if (args.native && !cx.native_trace) args.drop_native_scoped();
  if (app.args) args = tooling::Args::parse_from(*std::exchange(app.args, std::nullopt));
  if (not_primary && args.window != key_) {
    args.scene.reset();
    args.size.reset();
  }
  // Options asking for tooling work turn this window into a headless run.
  if (args.asks_tooling()) {
    if (settings.options.inner_size_pixels)
      app.spec.size = points_of_pixels(*settings.options.inner_size_pixels, args.scale.value_or(2));
    app.settings = settings;
    tooling::headless::run(std::move(app), args, settings.options.transparent);
    return nullptr;
  }
  media::video::enable_playback();
  // The window layer creates the builder's overlays, in the order declared.
  if (cx.overlays)
    for (auto& o : app.overlays)
      cx.overlays->push_back(std::move(o));
  app.overlays.clear();
  window::WindowHandle window_handle = handle ? std::move(*handle) : window::WindowHandle(key_);
  // The first block moves to the host and the builder keeps its defaults.
  KeptSettings keep;
  keep.first = std::exchange(app.first, FirstBlock{});
  keep.chrome = app.chrome;
  keep.primary = !not_primary;
  platform::native_menu::standard_macos::install(app.menus);
  // The window host binds its own clone of the proxy into the handle.
  const Waker live_waker = make_waker(WakeKind::Live, cx.proxy, cx.index);
  const Waker host_waker = make_waker(WakeKind::Host, cx.proxy, cx.index);
  const Waker request_waker = make_waker(WakeKind::Request, cx.proxy, cx.index);
  std::shared_ptr<Shared> shared = app.shared;
  const Waker state_waker = [shared] { shared->wake_runtime(); };
  auto built = tooling::headless::build_window(app, args.scene);
  const Size2 size = args.size.value_or(built.config.size);
  auto rt = tooling::headless::start(app, built, args,
                                     {.size = size,
                                      .scale = 1.0f,
                                      .transparent = settings.options.transparent,
                                      .own_window = true},
                                     state_waker);
  // A content-fitted window measures its content before the host opens it at that size.
  Size2 content = size;
  if (app.fit_content) {
    const FitBounds b = fit_bounds(settings.options.min_inner_size, built.config.min_size,
                                   settings.options.max_inner_size);
    if (b.default_lower) built.config.min_size = b.lower;
    keep.fits_content = true;
    runtime::host::fit_content(*rt);
    const float h = runtime::host::measure_content_height(*rt);
    content = fit_size(size.first, h, b.lower, b.upper);
    runtime::host::resize(*rt, content.first, content.second, 1.0f);
    built.config.size = content;
    args.size.reset();
  }
  keep.key_log_on = app.key_log;
  keep.glyph_switch = app.glyphs;
  keep.full_keyboard_access = platform::preferences::full_keyboard_access();
  keep.full_keyboard_nav = app.keyboard_navigation;
  // Live values wake the window through the live waker from here on; the runtime starts
  // hidden, so they wait until the host shows it.
  rt->subscribe_live(live_waker);
  runtime::host::start_live(*rt, {.interaction_log = args.trace.has_value(),
                                  .transparent = settings.options.transparent,
                                  .opens_links = !args.frames && !args.script && !args.trace});

  window::WindowSettings ws;
  ws.key = key_;
  ws.options = settings.options;
  ws.options.title = std::string(built.config.title);
  if (!ws.options.min_inner_size) ws.options.min_inner_size = built.config.min_size;
  if (keep.chrome && keep.chrome->buttons && !settings.titlebar)
    ws.options.chrome.titlebar_inset = keep.chrome->buttons;
  if (keep.chrome) {
    ws.options.chrome.custom_titlebar = keep.chrome->custom_titlebar;
    ws.options.chrome.movable_by_background = keep.chrome->movable_by_background;
  }
  ws.hidden_until_first_frame = true;
  ws.opens_at_start = settings.visible && settings.shown_at_start;
  ws.requested_inner_size = built.config.size;
  ws.hide_on_close = app.hide_on_close;
  ws.keeps_running = true;
  // --trace: the window writes its drawn frames (up to --frames) and keeps their events.
  if (args.trace) {
    tooling::trace::install();
    ws.trace = window::TraceSettings{*args.trace, args.frames, args.trace_all};
    ws.trace_buffer = std::make_shared<window::trace::Buffer>();
  }
  auto host = std::make_unique<AppHost<S>>(shared, size_t(cx.index), std::move(rt));
  AppHost<S>* h = host.get();
  if (auto hook = app.close_hook) {
    ws.close_hook = [h, hook](window::HostRuntime&) {
      auto& r = h->runtime();
      Tx tx = runtime::frame::new_tx(r);
      hook(r.state, tx);
      runtime::host::take_requests(r, std::move(tx));
      runtime::host::invalidate(r);
    };
  }
  if (auto hook = app.reopen_hook) {
    ws.reopen = [h, hook](bool any_visible) {
      auto& r = h->runtime();
      Tx tx = runtime::frame::new_tx(r);
      const bool handled = hook(r.state, any_visible, tx);
      runtime::host::take_requests(r, std::move(tx));
      return handled;
    };
  }
  if (auto callback = app.native_window) {
    ws.on_created = [callback](const window::WindowHandle& wh) {
      if (auto w = wh.window()) callback(**w);
    };
  }
  keep.args = args;
  keep.created = std::chrono::steady_clock::now();
  h->kept = std::move(keep);
  h->listening = listen_for_urls(app);
  h->host_waker = host_waker;
  h->attach(std::move(ws), window::LoopContext{cx.proxy, cx.gpu}, std::move(window_handle));
  // Registering the request waker wakes the window once, serving what was asked before.
  shared->set_waker(request_waker);
  h->shortcuts.emplace(platform::service::register_app_shortcuts(
      shared->shortcuts, shortcut_queue(shared), request_waker, false));
  h->menu_guard.emplace(platform::native_menu::Guard::attach(shared->menus, false));
  return host;
}

}  // namespace quon::app
