// The application's entry, its init and setup hooks, and the quit of scripted runs and signals.
#include "apps/desktop/src/app.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "apps/desktop/backend/live/live_backend.h"
#include "apps/desktop/backend/mock.h"
#include "apps/desktop/platform/instance.h"
#include "apps/desktop/shell/pairing.h"
#include "apps/desktop/shell/platform.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/shell/updates.h"
#include "apps/desktop/src/description.h"
#include "apps/desktop/src/quit_signals.h"
#include "apps/desktop/src/scripted_run.h"
#include "base/log.h"
#include "base/thread.h"
#include "core/config/config.h"
#include "core/paste.h"
#include "os/window/sim.h"
#include "quon/app/overlay.h"
#include "quon/tooling/headless_run.h"

namespace vorlane::app {

namespace {

using namespace std::chrono_literals;
using quon::app::AppHandle;
using shell::ShellEvent;
constexpr const char* kLog = "[vorlane] ";
constexpr auto kSettleLimit = 30s;
// The exit status of a scripted run that did not end as its script expected; 1 is a bad script.
constexpr int kUnmetExpectation = 2;

bool headless() {
  return quon::tooling::headless_run::headless_run() != nullptr;
}

// Waits (bounded) until `done` holds.
template <typename F>
bool wait_until(F done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// What the hooks (plain functions) share with the run that installed them.
struct Process {
  const Launch* launch = nullptr;
  std::optional<ScriptedRun>* scripted = nullptr;
  // The live backend and the services' threads, kept for the wind-down after the loop.
  std::shared_ptr<live::LiveBackend> live;
  std::shared_ptr<shell::SharedState> threads;
  // The running application's handle (not in a headless run).
  std::optional<AppHandle> handle;
};
Process g_process;

// The single-instance listener and the start of the loop meet here.
struct ShowCells {
  std::atomic<bool> show_requested{false};
  std::mutex mutex;
  std::optional<AppHandle> app_handle;  // written once

  void publish(AppHandle handle) {
    std::lock_guard lock(mutex);
    if (!app_handle) app_handle.emplace(std::move(handle));
  }
  std::optional<AppHandle> handle() {
    std::lock_guard lock(mutex);
    return app_handle;
  }
};

void queue_show(AppHandle& handle) {
  handle.with([](State& s, quon::element::Tx&) {
    s.on_shell(ShellEvent{ShellEvent::Kind::Open, {}});
    return true;
  });
}

// Serves a show remembered before the handle was there, or one that just arrived.
void serve_show(ShowCells& cells) {
  std::optional<AppHandle> handle = cells.handle();
  if (handle && cells.show_requested.exchange(false)) queue_show(*handle);
}

// Ends the loop through the handle when the script's quit time or a quit signal comes. It
// sleeps until one of them can have come: a signal, and the watch's end, wake it through their
// descriptors. Without one of those it looks every 20 ms.
class QuitWatch {
 public:
  QuitWatch(AppHandle handle, const ScriptedRun* scripted) {
    if (int fds[2]; ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      stop_read_ = fds[0];
      stop_write_ = fds[1];
    }
    auto started = base::spawn_named("vorlane-quit-watch", [this, handle, scripted]() mutable {
      while (!stop_.load()) {
        if (int signal = quit_signal()) {
          base::log(kLog, "quitting on signal {}", signal);
          handle.quit();
          return;
        }
        if (scripted && scripted->quit_due()) {
          handle.quit();
          return;
        }
        const int signals = quit_signal_fd();
        std::optional<std::chrono::nanoseconds> wait;
        if (scripted) wait = scripted->quit_wait(kLookAgain);
        if (signals < 0 || stop_read_ < 0)
          wait = std::min<std::chrono::nanoseconds>(wait.value_or(kLookAgain), kLookAgain);
        const int timeout =
            wait ? int(std::min<int64_t>(
                       std::chrono::ceil<std::chrono::milliseconds>(*wait).count(), kLongestWait))
                 : -1;
        ::pollfd watched[2] = {{stop_read_, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(watched, 2, timeout) > 0 && watched[1].revents != 0) drain_quit_signal_fd();
      }
    });
    if (started) thread_ = std::move(*started);
  }
  QuitWatch(const QuitWatch&) = delete;
  QuitWatch& operator=(const QuitWatch&) = delete;
  ~QuitWatch() {
    stop_.store(true);
    if (stop_write_ >= 0) {
      const char byte = 1;
      (void)!::write(stop_write_, &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {stop_read_, stop_write_})
      if (fd >= 0) ::close(fd);
  }

 private:
  static constexpr std::chrono::milliseconds kLookAgain{20};
  static constexpr int64_t kLongestWait = 60'000;  // ms, a bound for poll's int
  std::atomic<bool> stop_ = false;
  int stop_read_ = -1, stop_write_ = -1;
  std::thread thread_;
};

void start_platform(State& state, const quon::app::Waker& wake) {
  const std::shared_ptr<live::LiveBackend>& backend = state.live;
  if (!wait_until([&] { return backend->engine_started() || quit_signal() != 0; }, kSettleLimit))
    base::log_line(kLog, "the engine did not start in time");
  if (auto started = shell::platform::start_hotkeys(backend)) {
    if (started->warning)
      base::log(kLog, "the saved dictation hotkey is not active: {}", *started->warning);
    state.shell.keep.emplace_back(started->service);
  } else {
    base::log(kLog, "the dictation hotkey is not active: {}", started.error());
  }
  const std::string style = backend->engine_snapshot().prompt_mode;
  if (auto tray = shell::platform::make_tray(backend, style, wake)) {
    state.shell.set_tray(std::move(tray->control), std::move(tray->set_style), style);
    state.services.forward_tray(std::move(tray->events));
  } else {
    base::log(kLog, "no tray icon: {}", tray.error().message());
  }
}

}  // namespace

State init() {
  if (g_process.launch && g_process.launch->init) {
    State state = g_process.launch->init();
    g_process.threads = state.services.shared();
    return state;
  }
  std::shared_ptr<const api::Backend> backend;
  std::shared_ptr<const shell::Pairing> pairing;
  std::shared_ptr<const shell::Updates> updates;
  std::shared_ptr<live::LiveBackend> live;
  if (headless()) {
    // Headless frames run on virtual time: the simulated download does not wait, the meter
    // reads a fixed level and the sample history dates from a fixed day (19 December 2025,
    // 00:00 UTC), so that pictures of a run repeat.
    backend = mock::MockBackend::create({.sleep = [](std::chrono::milliseconds) {},
                                         .level_millis = [] { return uint64_t(0); },
                                         .wall_seconds = [] { return uint64_t(1'766'102'400); }});
    pairing = std::make_shared<shell::MockPairing>();
    updates = std::make_shared<shell::MockUpdates>();
  } else {
    // The first run writes the settings file (its hotkey "Right Ctrl") before the engine reads it.
    (void)config::load_config();
    live = shell::make_live_backend();
    backend = live;
    pairing = shell::HttpPairing::from_environment();
    updates = shell::make_updates();
  }
  auto [services, events] = shell::Services::create(backend, pairing, updates);
  State state(std::move(services), std::move(events));
  state.live = live;
  g_process.live = live;
  g_process.threads = state.services.shared();
  return state;
}

void setup(State& state, quon::app::Waker wake) {
  // A hidden main window makes no frame turns, so its poll would not drain what the background
  // threads send (the menu's Open, levels for the heads-up display): each send also queues a
  // drain on the main thread through the application's handle, which is served while hidden.
  if (g_process.handle) {
    state.services.set_waker([handle = *g_process.handle]() mutable {
      handle.with([](State& s, quon::element::Tx&) { return s.drain(); });
    });
  } else {
    state.services.set_waker(wake);
  }
  auto images = std::make_shared<quon::media::ImageCache>(wake);
  quon::media::Image hero = images->request_encoded(assets::hero_jpeg());
  (void)hero.wait();
  state.home.picture = hero;
  state.onboarding.setup(*images, assets::grain_png());
  const auto svg = assets::wordmark_svg();
  quon::media::Image logo = images->request_svg(
      std::string_view(reinterpret_cast<const char*>(svg.data()), svg.size()), 90, 2);
  (void)logo.wait();
  state.logo = logo;
  state.images = images;
  if (!headless()) {
    // The levels reach the heads-up display straight from the forwarder's thread.
    std::function<void(float)> levels;
    if (state.shell.hud) levels = [hud = state.shell.hud](float level) { hud->set_level(level); };
    state.services.forward_events(std::move(levels));
    if (state.live) start_platform(state, wake);
    state.shell.keep.emplace_back(std::make_shared<shell::updates::BackgroundChecks>(
        shell::updates::start_background_checks(state.services)));
    if (g_process.scripted && *g_process.scripted) {
      if (auto played = (**g_process.scripted).start_playback(); !played)
        base::log(kLog, "desktop script: {}", played.error());
    }
  }
  state.boot();
  state.refresh_account();
  state.home.load(state.services);
}

bool poll(State& state, quon::element::Tx& tx, double now) {
  return views::poll(state, tx, now);
}

int run(Launch launch) {
  install_quit_signals();
  g_process = Process{};
  g_process.launch = &launch;
  const bool published = headless();
  auto cells = std::make_shared<ShowCells>();

  std::optional<instance::Primary> primary;
  if (!published) {
    auto claim = instance::claim_impl(kAppId, [cells, on_show = launch.on_show] {
      cells->show_requested.store(true);
      serve_show(*cells);
      if (on_show) on_show();
    });
    if (!claim) {
      base::log(kLog, "single instance check failed ({}); continuing", claim.error());
    } else if (std::holds_alternative<instance::AlreadyRunning>(*claim)) {
      return 0;
    } else {
      primary.emplace(std::move(std::get<instance::Primary>(*claim)));
    }
  }

  std::optional<ScriptedRun> scripted;
  if (!launch.init) {
    auto loaded = ScriptedRun::from_environment();
    if (!loaded) {
      base::log(kLog, "{}", loaded.error());
      return 1;
    }
    if (*loaded) scripted.emplace(std::move(**loaded));
    // Folders and files left readable by others (earlier versions wrote them so) become private.
    config::tighten_config_dir();
  }
  g_process.scripted = &scripted;

  quon::app::App<State> app(description());
  if (launch.args) app.args = launch.args;
  apply_options(app);
  std::optional<QuitWatch> watch;
  if (!published) {
    auto hud = app.add_overlay(
        hud_overlay_spec(), hud::Overlay(base::system_clock(), main_display_size),
        [](hud::Overlay& o, quon::element::Tx& tx, double) { return hud::overlay_poll(o, tx); });
    app.hide_on_close = true;
    cells->publish(app.handle());
    g_process.handle = app.handle();
    if (launch.on_handle) launch.on_handle(app.handle());
    serve_show(*cells);
    app.replacement_init = [hud, handle = app.handle()]() mutable {
      State state = init();
      state.shell.window =
          std::make_unique<shell::AppWindowControl>(std::make_shared<AppHandle>(handle));
      state.shell.hud = std::make_unique<hud::HudHandle>(hud);
      return state;
    };
    watch.emplace(app.handle(), scripted ? &*scripted : nullptr);
    // The simulated desktop has no user of its own: its loop waits for the other threads, and
    // its clock keeps their real time (the display link's ticks, the recording's levels).
    os::window::sim::set_idle_wait(launch.idle_wait);
    os::window::sim::set_real_time(true);
  }

  if (auto ran = std::move(app).run(); !ran) base::log(kLog, "{}", ran.error());
  watch.reset();

  int status = 0;
  if (scripted) {
    std::string final_status;
    if (auto& backend = g_process.live) {
      // No new recording starts, and one still running ends as a released hotkey ends it.
      scripted->stop();
      backend->set_hotkeys_paused(true);
      if (backend->engine_snapshot().is_recording) {
        if (auto released = backend->release_hotkey(); !released)
          base::log(kLog, "could not end the recording: {}", released.error());
      }
      // A job still running would paste into a desktop that is going away; let it end first.
      wait_until(
          [&] {
            auto s = backend->engine_snapshot();
            return !s.is_recording && !s.is_processing;
          },
          kSettleLimit);
      final_status = backend->engine_snapshot().status_text;
      if (!paste::wait_for_restore(5s)) base::log_line(kLog, "pasteboard restore did not finish");
      // The model lock is held for a whole preload; taking it waits for one still loading.
      (void)backend->stt()->is_model_loaded();
    }
    fmt::print("[vorlane] engine status: {}\n", final_status);
    fmt::print("[vorlane] focused app received: {}\n", scripted->focused_document());
    std::fflush(stdout);
    auto unmet = scripted->unmet_expectations(final_status);
    for (const auto& message : unmet)
      base::log(kLog, "desktop script: {}", message);
    status = unmet.empty() ? 0 : kUnmetExpectation;
  }
  const bool had_live = g_process.live != nullptr;
  g_process.live.reset();
  // The engine thread closes the subscription when it ends, and the event forwarder with it.
  if (had_live && g_process.threads && !g_process.threads->wait_for_threads(kSettleLimit))
    base::log_line(kLog, "the engine thread did not end");
  g_process = Process{};
  primary.reset();
  return status;
}

}  // namespace vorlane::app
