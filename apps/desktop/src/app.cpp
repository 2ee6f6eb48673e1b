// Start-up and the main loop of the desktop application.
#include "apps/desktop/src/app.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "apps/desktop/backend/live/live_backend.h"
#include "apps/desktop/platform/instance.h"
#include "apps/desktop/platform/tray.h"
#include "apps/desktop/src/autostart_adapter.h"
#include "apps/desktop/src/bundled_model_dir.h"
#include "apps/desktop/src/quit_signals.h"
#include "apps/desktop/src/scripted_run.h"
#include "apps/desktop/src/start_hotkeys.h"
#include "base/log.h"
#include "core/config/config.h"
#include "core/paste.h"
#include "os/dispatch/main_queue.h"

namespace vorlane::app {

namespace {

using namespace std::chrono_literals;
constexpr const char* kLog = "[vorlane] ";
constexpr auto kLoopWait = 20ms;
constexpr auto kSettleLimit = 30s;
// The exit status of a scripted run that did not end as its script expected; 1 is a bad script.
constexpr int kUnmetExpectation = 2;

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

std::optional<tray_menu::Tray> create_tray(
    const config::Config& settings, std::optional<base::Receiver<tray_menu::TrayEvent>>& events) {
  tray_menu::TrayOptions options{.icon = tray_menu::TrayImage::default_icon(),
                                 .tooltip = "Vorlane",
                                 .prompt_mode = std::string(settings.prompt_mode.id()),
                                 .last_translate = std::string(settings.last_translate_mode.id()),
                                 .wake = [] { os::dispatch::async_main([] {}); }};
  auto created = tray_menu::Tray::create(std::move(options));
  if (!created) {
    base::log(kLog, "menu-bar item unavailable: {}", created.error().message());
    return std::nullopt;
  }
  events.emplace(std::move(created->second));
  return std::move(created->first);
}

// Handles the menu-bar choices so far; true when the user chose Quit.
bool handle_tray(std::optional<base::Receiver<tray_menu::TrayEvent>>& events,
                 const live::LiveBackend& backend, tray_menu::Tray* item) {
  if (!events) return false;
  while (true) {
    auto next = events->try_recv();
    if (next.status != base::RecvStatus::Value) return false;
    const tray_menu::TrayEvent& event = *next.value;
    switch (event.kind) {
      case tray_menu::TrayEvent::Kind::Quit:
        return true;
      case tray_menu::TrayEvent::Kind::SetStyle: {
        if (auto set = backend.set_prompt_mode(event.style); !set) {
          base::log(kLog, "style change failed: {}", set.error());
        } else if (item) {
          const auto now = config::load_config();
          (void)item->set_prompt_mode(now.prompt_mode.id(), now.last_translate_mode.id());
        }
        break;
      }
      case tray_menu::TrayEvent::Kind::Open:
      case tray_menu::TrayEvent::Kind::Settings:
        break;  // no window to show yet
    }
  }
}

}  // namespace

int run() {
  install_quit_signals();
  auto claim = instance::claim_impl(kAppId, [] { base::log_line(kLog, "show requested"); });
  std::optional<instance::Primary> primary;
  if (!claim) {
    base::log(kLog, "single instance check failed ({}); continuing", claim.error());
  } else if (std::holds_alternative<instance::AlreadyRunning>(*claim)) {
    return 0;
  } else {
    primary.emplace(std::move(std::get<instance::Primary>(*claim)));
  }

  auto scripted = ScriptedRun::from_environment();
  if (!scripted) {
    base::log(kLog, "{}", scripted.error());
    return 1;
  }

  // Folders and files left readable by others (earlier versions wrote them so) become private.
  config::tighten_config_dir();
  const config::Config settings = config::load_config();
  auto backend = live::LiveBackend::with_options({.app_model_dir = bundled_model_dir(),
                                                  .app_version = std::string(kAppVersion),
                                                  .autostart = make_autostart()});
  backend->flush_telemetry();  // statistics queued by an earlier run
  auto watch = backend->subscribe();
  auto engine_up = [&] { return backend->engine_started() || quit_signal() != 0; };
  if (!wait_until(engine_up, kSettleLimit)) {
    base::log_line(kLog, "the engine did not start in time");
  }

  std::shared_ptr<hotkeys::Hotkeys> hotkeys;
  if (auto started = start_hotkeys(backend)) {
    hotkeys = std::move(*started);
  } else {
    base::log(kLog, "hotkeys unavailable: {}", started.error());
  }

  std::optional<base::Receiver<tray_menu::TrayEvent>> tray_events;
  auto item = create_tray(settings, tray_events);

  if (*scripted) {
    if (auto played = (*scripted)->start_playback(); !played) {
      base::log(kLog, "desktop script: {}", played.error());
      return 1;
    }
  }

  while (true) {
    os::dispatch::pump_main_queue(kLoopWait);
    (void)watch.try_recv();  // nobody shows snapshots yet; keep the queue short
    if (handle_tray(tray_events, *backend, item ? &*item : nullptr)) break;
    if (*scripted && (*scripted)->quit_due()) break;
    if (int signal = quit_signal()) {
      base::log(kLog, "quitting on signal {}", signal);
      break;
    }
  }

  // Quitting: no new recording starts, and one still running ends as a released hotkey ends it.
  if (*scripted) (*scripted)->stop();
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
  const std::string final_status = backend->engine_snapshot().status_text;
  if (!paste::wait_for_restore(5s)) base::log_line(kLog, "pasteboard restore did not finish");
  // The model lock is held for a whole preload; taking it waits for one still loading.
  (void)backend->stt()->is_model_loaded();

  item.reset();
  os::dispatch::drain_main_queue();
  backend->set_hotkey_runtime(nullptr);
  hotkeys.reset();
  os::dispatch::drain_main_queue();
  backend.reset();
  // The engine thread closes the subscription when it ends.
  auto closed = [&] { return watch.recv_timeout(100ms).status == base::RecvStatus::Closed; };
  if (!wait_until(closed, kSettleLimit)) base::log_line(kLog, "the engine thread did not end");

  if (!*scripted) return 0;
  fmt::print("[vorlane] engine status: {}\n", final_status);
  fmt::print("[vorlane] focused app received: {}\n", (*scripted)->focused_document());
  std::fflush(stdout);
  auto unmet = (*scripted)->unmet_expectations(final_status);
  for (const auto& message : unmet)
    base::log(kLog, "desktop script: {}", message);
  return unmet.empty() ? 0 : kUnmetExpectation;
}

}  // namespace vorlane::app
