// Construction of the live backend, its commands to the engine thread and the operations it
// passes on to history, account, model, meter and link check.
#include "apps/desktop/backend/live/live_backend.h"

#include <fmt/core.h>

#include <thread>

#include "apps/desktop/backend/live/engine_thread.h"
#include "apps/desktop/backend/live/level_poller.h"
#include "apps/desktop/backend/live/url.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "core/audio/devices.h"
#include "core/history.h"
#include "core/service_constants.h"
#include "core/telemetry.h"

namespace vorlane::live {
namespace {

std::unique_ptr<AccountApi> make_account_api(std::shared_ptr<const AccountApi> supplied) {
  if (supplied) return std::make_unique<SharedApi>(std::move(supplied));
  return std::make_unique<HttpAccountApi>(std::string(service::kDefaultServiceBase));
}

std::pair<std::string, hotkey::HotkeyBinding> hotkey_from_settings(const config::Config& c) {
  std::string mode = config::normalize_hotkey_mode(
      c.hotkey_mode == config::HotkeyMode::Toggle ? "toggle" : "hold");
  return {mode, hotkey::parse_hotkey_binding(c.hotkey).value_or(hotkey::HotkeyBinding{})};
}

stt::SttOptions stt_options(LiveBackendOptions& options) {
  return std::move(options.stt);
}

}  // namespace

api::EngineSnapshot snapshot_from_settings(const config::Config& c, std::string_view status_text) {
  api::EngineSnapshot s;
  s.privacy_mode = std::string(c.privacy_mode.id());
  s.prompt_mode = std::string(c.prompt_mode.id());
  s.transcription_endpoint = c.transcription_endpoint;
  s.dictionary_terms = c.dictionary_terms;
  s.hotkey_mode = std::string(c.hotkey_mode.id());
  s.hotkey = c.hotkey;
  s.status_text = std::string(status_text);
  s.mic_device = c.mic_device;
  s.has_api_token = !base::trim(c.api_token).empty();
  s.show_dictation_indicator = c.show_dictation_indicator;
  s.keep_in_dock_on_close = c.keep_in_dock_on_close;
  return s;
}

config::Config settings_from_snapshot(const api::EngineSnapshot& s, bool onboarding,
                                      const config::Config& file) {
  config::Config c;
  c.transcription_endpoint = s.transcription_endpoint;
  c.dictionary_terms = s.dictionary_terms;
  c.hotkey = s.hotkey;
  c.mic_device = s.mic_device;
  c.privacy_mode = config::PrivacyMode::parse_lenient(s.privacy_mode);
  c.prompt_mode = config::PromptMode::parse_lenient(s.prompt_mode);
  c.hotkey_mode = config::HotkeyMode::parse_lenient(s.hotkey_mode);
  c.macos_onboarding_completed = onboarding;
  c.show_dictation_indicator = s.show_dictation_indicator;
  c.keep_in_dock_on_close = s.keep_in_dock_on_close;
  c.api_token = file.api_token;
  c.last_translate_mode = file.last_translate_mode;
  return c;
}

std::optional<std::string> newest_history_id() {
  auto recent = history::list_recent(1);
  if (!recent || recent->empty()) return std::nullopt;
  return recent->front().id;
}

std::shared_ptr<LiveBackend> LiveBackend::with_options(LiveBackendOptions options) {
  return std::make_shared<LiveBackend>(Private{}, std::move(options));
}

LiveBackend::LiveBackend(Private, LiveBackendOptions options)
    : stt_(stt::ParakeetStt::create(stt_options(options))),
      account_(make_account_api(std::move(options.account_api))),
      list_input_devices_(std::move(options.list_input_devices)),
      autostart_(options.autostart ? std::move(options.autostart)
                                   : std::make_shared<NoopAutostart>()),
      apply_wait_(options.apply_wait),
      pause_(std::move(options.pause)),
      meter_({.open = std::move(options.open_meter_capture), .clock = options.clock}) {
  if (options.app_version) telemetry::set_app_version(*options.app_version);
  config::Config settings = config::load_config();
  if (options.app_model_dir) stt_->set_bundled_model_dir(*options.app_model_dir);
  shared_ = std::make_shared<state::Shared>(snapshot_from_settings(settings, "Starting..."));

  auto [tx, rx] = base::channel<EngineCommand>();
  commands_.sender = std::move(tx);
  EngineFactory factory = std::move(options.engine);
  if (!factory) factory = dictation_engine_factory();
  (void)engine::spawn_engine_thread(shared_, std::move(rx), settings, stt_, std::move(factory));
  engine::spawn_level_poller(shared_, options.clock ? options.clock : base::system_clock());

  hotkey_.config = hotkey_from_settings(settings);
  if (!list_input_devices_) {
    list_input_devices_ = std::make_shared<const ListInputDevices>(devices::list_input_devices);
  }
  saved_.onboarding_completed = settings.macos_onboarding_completed;
}

LiveBackend::~LiveBackend() = default;

api::Result<void> LiveBackend::send_command(EngineCommand command) const {
  std::lock_guard lock(commands_.mutex);
  if (!commands_.sender.send(std::move(command))) {
    return std::unexpected(std::string("Engine thread is unavailable."));
  }
  return {};
}

EngineCore::Outcome LiveBackend::apply_and_wait(config::Config c) const {
  auto [tx, rx] = base::oneshot<EngineCore::Outcome>();
  if (auto sent = send_command({EngineCommand::Apply{std::move(c), std::move(tx)}}); !sent) {
    return std::unexpected(sent.error());
  }
  auto reply = rx.recv_timeout(apply_wait_);
  switch (reply.status) {
    case base::RecvStatus::Value:
      return std::move(*reply.value);
    case base::RecvStatus::Timeout:
      return std::unexpected(
          std::string("Engine is busy (transcription in progress). Try again in a moment."));
    case base::RecvStatus::Closed:
      break;
  }
  return std::unexpected(std::string("Engine thread stopped responding."));
}

api::Result<void> LiveBackend::press_hotkey() const {
  if (hotkeys_paused_.load()) return {};
  return send_command({EngineCommand::Press{}});
}

api::Result<void> LiveBackend::toggle_hotkey() const {
  if (hotkeys_paused_.load()) return {};
  return send_command({EngineCommand::Toggle{}});
}

api::Result<void> LiveBackend::release_hotkey() const {
  return send_command({EngineCommand::Release{}});
}

std::pair<std::string, hotkey::HotkeyBinding> LiveBackend::hotkey_config() const {
  std::lock_guard lock(hotkey_.mutex);
  return hotkey_.config;
}

void LiveBackend::set_hotkey_runtime(HotkeyRuntime runtime) const {
  std::lock_guard lock(hotkey_.mutex);
  hotkey_.runtime = std::move(runtime);
}

void LiveBackend::flush_telemetry() const {
  auto thread =
      base::spawn_named("vorlane-telemetry", [] { telemetry::flush(config::load_config()); });
  if (thread) thread->detach();
}

api::Result<void> LiveBackend::set_prompt_mode(std::string_view text) const {
  std::lock_guard save(saved_.mutex);
  std::string mode = config::normalize_prompt_mode(text);
  api::EngineSnapshot stored = shared_->load_snapshot();
  if (mode == config::normalize_prompt_mode(stored.prompt_mode)) return {};
  config::Config file = config::load_config();

  bool connected = account_.is_connected(file.api_token, true);
  if (!config::mode_allowed_for_account(mode, connected)) {
    return std::unexpected(config::mode_account_block_reason(mode, connected));
  }
  config::Config c = settings_from_snapshot(stored, saved_.onboarding_completed, file);
  c.prompt_mode = config::PromptMode::parse_lenient(mode);
  c.last_translate_mode = config::PromptMode::parse_lenient(
      config::remember_translate_mode(mode, c.last_translate_mode.id()));
  if (auto saved = config::save_config(c); !saved) return std::unexpected(saved.error());
  auto applied = apply_and_wait(c);
  if (applied) return {};
  if (auto restored = config::save_config(file); !restored) {
    return std::unexpected(fmt::format("{}. Also failed to restore config file: {}.",
                                       applied.error(), restored.error()));
  }
  return std::unexpected(applied.error());
}

bool LiveBackend::engine_started() const {
  return shared_->engine_started.load();
}

api::EngineSnapshot LiveBackend::engine_snapshot() const {
  return shared_->load_snapshot();
}

void LiveBackend::set_hotkeys_paused(bool paused) const {
  hotkeys_paused_.store(paused);
}

api::Result<void> LiveBackend::start_mic_meter() const {
  return meter_.start(shared_->load_snapshot().mic_device);
}

api::Result<void> LiveBackend::start_mic_meter_on(std::optional<std::string> device) const {
  return meter_.start(std::move(device));
}

api::Result<void> LiveBackend::stop_mic_meter() const {
  meter_.stop();
  return {};
}

api::Result<float> LiveBackend::mic_meter_level() const {
  return meter_.level();
}

api::Result<std::vector<api::HistoryEntry>> LiveBackend::transcript_history(
    std::optional<size_t> count) const {
  return history::list_recent(count.value_or(api::kDefaultHistoryCount));
}

api::Result<api::HistoryStats> LiveBackend::history_stats() const {
  return history::compute_stats();
}

api::Result<api::AccountStatus> LiveBackend::account_status() const {
  return account_.status(config::load_config().api_token);
}

bool LiveBackend::local_stt_model_ready() const {
  return stt_->is_ready();
}

api::Result<void> LiveBackend::prepare_local_stt_model() const {
  return stt_->ensure_model_downloaded_with([this](const stt::DownloadProgress& p) {
    shared_->subscribers.broadcast(api::Event{api::Event::ModelDownload{p}});
  });
}

api::Result<void> LiveBackend::open_external_url(std::string_view text) const {
  return url::open_external_url(text);
}

api::EventReceiver LiveBackend::subscribe() const {
  return shared_->subscribers.subscribe();
}

void LiveBackend::pause(std::chrono::milliseconds d) const {
  if (pause_) {
    pause_(d);
  } else {
    std::this_thread::sleep_for(d);
  }
}

}  // namespace vorlane::live
