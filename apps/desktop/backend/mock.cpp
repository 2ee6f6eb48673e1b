#include "apps/desktop/backend/mock.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/unicode.h"
#include "core/clock.h"
#include "core/service_constants.h"

namespace vorlane::mock {
namespace {

struct SampleEntry {
  const char* id;
  const char* text;
  uint64_t words;
  double seconds;
  uint64_t age;
};

constexpr SampleEntry kSampleHistory[] = {
    {"1", "Você conseguiu abrir o arquivo que eu mandei hoje de manhã cedo?", 12, 8.0, 3600},
    {"2", "Lembrete: a reunião com a equipe foi remarcada para amanhã às dez horas.", 13, 10.0,
     86400},
    {"3", "Estou preso no trânsito, te ligo de volta assim que eu chegar.", 12, 7.0, 172800},
    {"4", "Podemos adiar a apresentação da nova proposta para a semana que vem, por favor?", 14,
     11.0, 259200},
    {"5", "Não esqueça de salvar os documentos na pasta compartilhada do time.", 11, 6.0, 604800},
};

api::SettingsState sample_state() {
  api::SettingsState s;
  s.snapshot.privacy_mode = "high";
  s.snapshot.prompt_mode = "fast";
  s.snapshot.transcription_endpoint = std::string(service::kDefaultServiceBase);
  s.snapshot.dictionary_terms = {"Vorlane", "Quillmind", "Brinmoor", "VX-200"};
  s.snapshot.hotkey_mode = "hold";
  s.snapshot.hotkey = "Right Ctrl";
  s.snapshot.status_text = "Pronto";
  s.snapshot.show_dictation_indicator = true;
  s.snapshot.keep_in_dock_on_close = true;
  s.input_devices = {"Microfone mock (USB)", "Microfone interno (mock)"};
  return s;
}

}  // namespace

float synthetic_level(uint64_t unix_millis) {
  float t = static_cast<float>(unix_millis);
  float level = std::sin(t / 180.0f) * 0.3f + 0.35f;
  return std::clamp(level, 0.0f, 1.0f);
}

std::shared_ptr<MockBackend> MockBackend::create(MockOptions options) {
  return std::make_shared<MockBackend>(std::move(options));
}

MockBackend::MockBackend(MockOptions options)
    : options_(std::move(options)), onboarding_{true, true, true, true}, state_(sample_state()) {}

api::SettingsState MockBackend::settings_state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

api::SettingsState MockBackend::refresh_settings_state() const {
  return settings_state();
}

api::EngineSnapshot MockBackend::engine_snapshot() const {
  std::lock_guard lock(state_mutex_);
  return state_.snapshot;
}

api::Result<api::SettingsState> MockBackend::save_settings(api::SettingsUpdate u) const {
  api::SettingsState result;
  {
    std::lock_guard lock(state_mutex_);
    api::EngineSnapshot& s = state_.snapshot;
    if (u.mic_device) {
      const auto& name = *u.mic_device;
      s.mic_device = name && !base::trim(*name).empty() ? name : std::nullopt;
    }
    if (u.prompt_mode) s.prompt_mode = *u.prompt_mode;
    if (u.transcription_endpoint) s.transcription_endpoint = *u.transcription_endpoint;
    if (u.dictionary_terms) s.dictionary_terms = *u.dictionary_terms;
    if (u.hotkey_mode) s.hotkey_mode = *u.hotkey_mode;
    if (u.hotkey) s.hotkey = *u.hotkey;
    if (u.api_token) s.has_api_token = !base::trim(*u.api_token).empty();
    if (u.show_dictation_indicator) s.show_dictation_indicator = *u.show_dictation_indicator;
    if (u.keep_in_dock_on_close) s.keep_in_dock_on_close = *u.keep_in_dock_on_close;
    if (u.start_at_login) state_.start_at_login = *u.start_at_login;
    result = state_;
  }
  if (u.macos_onboarding_completed) {
    std::lock_guard lock(onboarding_mutex_);
    onboarding_.completed = *u.macos_onboarding_completed;
  }
  subscribers_.broadcast(api::Event{api::Event::Snapshot{result.snapshot}});
  return result;
}

api::Result<api::OnboardingStatus> MockBackend::onboarding_status() const {
  std::lock_guard lock(onboarding_mutex_);
  return onboarding_;
}

api::Result<api::OnboardingStatus> MockBackend::probe_onboarding_status() const {
  return onboarding_status();
}

api::Result<api::OnboardingStatus> MockBackend::request_permissions() const {
  std::lock_guard lock(onboarding_mutex_);
  onboarding_.accessibility_granted = true;
  onboarding_.microphone_granted = true;
  return onboarding_;
}

api::Result<void> MockBackend::start_mic_meter() const {
  return {};
}

api::Result<void> MockBackend::start_mic_meter_on(std::optional<std::string>) const {
  return {};
}

api::Result<void> MockBackend::stop_mic_meter() const {
  return {};
}

api::Result<float> MockBackend::mic_meter_level() const {
  if (options_.level_millis) return synthetic_level(options_.level_millis());
  return synthetic_level(clock::unix_millis(clock::wall_now()));
}

void MockBackend::set_hotkeys_paused(bool paused) const {
  hotkeys_paused_.store(paused);
}

api::Result<std::vector<api::HistoryEntry>> MockBackend::transcript_history(
    std::optional<size_t> count) const {
  const uint64_t now =
      options_.wall_seconds ? options_.wall_seconds() : clock::unix_seconds(clock::wall_now());
  const size_t limit = count.value_or(api::kDefaultHistoryCount);
  std::vector<api::HistoryEntry> entries;
  for (const SampleEntry& e : kSampleHistory) {
    if (entries.size() >= limit) break;
    // A clock reading before the sample ages would give a wrapped time; keep it at 0.
    uint64_t created = now >= e.age ? now - e.age : 0;
    entries.push_back({e.id, e.text, "formal", e.words, e.seconds, std::to_string(created)});
  }
  return entries;
}

api::Result<api::HistoryStats> MockBackend::history_stats() const {
  api::HistoryStats stats;
  stats.weekly_minutes = {0.4, 0.8, 0.2, 1.1, 0.6, 0.9};
  stats.weekly_words = {20, 40, 10, 55, 30, 45};
  for (const SampleEntry& e : kSampleHistory) {
    stats.total_words += e.words;
    stats.total_seconds += e.seconds;
  }
  const double minutes = stats.total_seconds / 60.0;
  const double words = static_cast<double>(stats.total_words);
  stats.words_per_minute = minutes > 0.0 ? words / minutes : 0.0;
  stats.speed_factor = stats.words_per_minute / 40.0;
  stats.minutes_saved = std::max(words / 40.0 - minutes, 0.0);
  stats.recent_minutes = 4.0;
  return stats;
}

api::Result<api::AccountStatus> MockBackend::account_status() const {
  if (!engine_snapshot().has_api_token) return api::AccountStatus::not_connected();
  return api::AccountStatus{std::string(kMockEmail), std::string("Dev"), true};
}

bool MockBackend::local_stt_model_ready() const {
  std::lock_guard lock(model_mutex_);
  return model_ready_;
}

api::Result<void> MockBackend::prepare_local_stt_model() const {
  for (uint64_t i = 0; i <= kSimulatedDownloadSteps; ++i) {
    api::DownloadProgress p{true, kSimulatedModelBytes,
                            i * kSimulatedModelBytes / kSimulatedDownloadSteps};
    subscribers_.broadcast(api::Event{api::Event::ModelDownload{p}});
    if (options_.sleep) {
      options_.sleep(kSimulatedDownloadPause);
    } else {
      std::this_thread::sleep_for(kSimulatedDownloadPause);
    }
  }
  std::lock_guard lock(model_mutex_);
  model_ready_ = true;
  return {};
}

api::Result<void> MockBackend::open_external_url(std::string_view) const {
  return {};
}

api::EventReceiver MockBackend::subscribe() const {
  return subscribers_.subscribe();
}

}  // namespace vorlane::mock
