// The onboarding's permissions: accessibility trust through the accessibility API, microphone
// access by opening a short recording, and the privacy panes of System Settings.
#include <fmt/core.h>

#include "apps/desktop/backend/live/live_backend.h"
#include "base/log.h"
#include "base/process.h"
#include "core/audio/capture.h"
#include "core/audio/devices.h"
#include "os/ax/trust.h"

namespace vorlane::live {
namespace {

constexpr size_t kProbeSamples = 8000;     // 0.5 s at 16 kHz
constexpr size_t kRequestSamples = 16000;  // 1 s
constexpr std::chrono::milliseconds kProbeWait{120};
constexpr std::chrono::milliseconds kRequestWait{250};
constexpr std::chrono::milliseconds kAfterPanesWait{300};

constexpr std::string_view kPaneTemplates[] = {
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?{}",
    "x-apple.systempreferences:com.apple.preference.security?{}",
};

bool accessibility_trusted(bool prompt) {
  return os::ax::is_process_trusted_with_options(
      {{std::string(os::ax::kTrustedCheckOptionPrompt), prompt}});
}

// The second address only when "open" cannot be started at all.
void open_privacy_pane(std::string_view anchor) {
  for (std::string_view t : kPaneTemplates) {
    if (base::start_detached("open", fmt::format(fmt::runtime(t), anchor))) return;
  }
}

void log_request(std::string_view message) {
  base::log("[vorlane] ", "microphone request: {}", message);
}

}  // namespace

bool LiveBackend::probe_microphone() const {
  if (devices::list_input_devices().empty()) return false;
  auto capture = capture::start_capture(std::nullopt, kProbeSamples);
  if (!capture) return false;
  pause(kProbeWait);
  (void)std::move(*capture).stop_and_take_samples();
  return true;
}

api::OnboardingStatus LiveBackend::probed_status() const {
  config::Config settings = config::load_config();
  bool microphone = probe_microphone();
  bool accessibility = accessibility_trusted(false);
  return {true, settings.macos_onboarding_completed, accessibility, microphone};
}

api::Result<api::OnboardingStatus> LiveBackend::onboarding_status() const {
  config::Config settings = config::load_config();
  return api::OnboardingStatus{true, settings.macos_onboarding_completed,
                               accessibility_trusted(false), false};
}

api::Result<api::OnboardingStatus> LiveBackend::probe_onboarding_status() const {
  return probed_status();
}

api::Result<api::OnboardingStatus> LiveBackend::request_permissions() const {
  if (devices::list_input_devices().empty()) {
    log_request("Nenhum microfone encontrado.");
  } else if (auto capture = capture::start_capture(std::nullopt, kRequestSamples)) {
    pause(kRequestWait);
    (void)std::move(*capture).stop_and_take_samples();
  } else {
    log_request(fmt::format("Falha ao solicitar microfone: {}", capture.error()));
  }
  if (!accessibility_trusted(true)) open_privacy_pane("Privacy_Accessibility");
  if (!probe_microphone()) open_privacy_pane("Privacy_Microphone");
  pause(kAfterPanesWait);
  return probed_status();
}

}  // namespace vorlane::live
