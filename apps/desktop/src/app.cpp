// Start-up and the main loop of the desktop application.
#include "apps/desktop/src/app.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "apps/desktop/backend/live/live_backend.h"
#include "apps/desktop/platform/instance.h"
#include "apps/desktop/shell/pairing.h"
#include "apps/desktop/shell/platform.h"
#include "apps/desktop/shell/requests.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/shell/updates.h"
#include "apps/desktop/src/quit_signals.h"
#include "apps/desktop/src/scripted_run.h"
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

// Applies what the background threads sent; true when the user chose Quit.
bool drain_events(shell::AppEventReceiver& events, const shell::Services& services,
                  shell::Shell& shell) {
  while (true) {
    auto next = events.try_recv();
    if (next.status != base::RecvStatus::Value) return false;
    shell::AppEvent& event = *next.value;
    if (auto* command = std::get_if<shell::ShellEvent>(&event.value)) {
      switch (command->kind) {
        case shell::ShellEvent::Kind::Quit:
          return true;
        case shell::ShellEvent::Kind::SetStyle:
          shell::requests::apply_tray_style(services, shell.set_style, shell.tray, command->style);
          break;
        case shell::ShellEvent::Kind::Open:
        case shell::ShellEvent::Kind::Settings:
          break;  // no window to show yet
      }
    } else if (auto* backend_event = std::get_if<api::Event>(&event.value)) {
      if (backend_event->is<api::Event::Snapshot>())
        shell.on_snapshot(backend_event->as<api::Event::Snapshot>().snapshot);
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
  auto backend = shell::make_live_backend();
  auto engine_up = [&] { return backend->engine_started() || quit_signal() != 0; };
  if (!wait_until(engine_up, kSettleLimit)) {
    base::log_line(kLog, "the engine did not start in time");
  }

  auto created = shell::Services::create(backend, shell::HttpPairing::from_environment(),
                                         shell::make_updates());
  std::optional<shell::Services> services(std::move(created.first));
  shell::AppEventReceiver app_events = std::move(created.second);
  auto wake = [] { os::dispatch::async_main([] {}); };
  services->set_waker(wake);
  services->forward_events();
  std::shared_ptr<shell::SharedState> threads = services->shared();

  shell::Shell shell;
  if (auto started = shell::platform::start_hotkeys(backend)) {
    if (started->warning) base::log(kLog, "hotkey: {}", *started->warning);
    shell.keep.emplace_back(started->service);
  } else {
    base::log(kLog, "hotkeys unavailable: {}", started.error());
  }

  const std::string style(settings.prompt_mode.id());
  if (auto tray = shell::platform::make_tray(backend, style, wake)) {
    shell.set_tray(std::move(tray->control), std::move(tray->set_style), style);
    services->forward_tray(std::move(tray->events));
  } else {
    base::log(kLog, "no tray icon: {}", tray.error().message());
  }

  if (*scripted) {
    if (auto played = (*scripted)->start_playback(); !played) {
      base::log(kLog, "desktop script: {}", played.error());
      return 1;
    }
  }

  while (true) {
    os::dispatch::pump_main_queue(kLoopWait);
    if (drain_events(app_events, *services, shell)) break;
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

  // The menu-bar item goes first (its forwarder ends with its channel), then the hotkeys.
  shell.set_tray(nullptr, nullptr, {});
  os::dispatch::drain_main_queue();
  backend->set_hotkey_runtime(nullptr);
  shell.keep.clear();
  os::dispatch::drain_main_queue();
  services.reset();
  app_events.close();
  backend.reset();
  // The engine thread closes the subscription when it ends, and the event forwarder with it.
  if (!threads->wait_for_threads(kSettleLimit)) {
    base::log_line(kLog, "the engine thread did not end");
  }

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
