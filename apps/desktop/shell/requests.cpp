#include "apps/desktop/shell/requests.h"

#include "apps/desktop/shell/shell.h"
#include "base/log.h"

namespace vorlane::shell::requests {

namespace {

constexpr size_t kHomeRows = 5;

AppEvent onboarding(OnboardingReply reply) {
  return AppEvent{std::move(reply)};
}

}  // namespace

void open_external(const Services& services, std::string address) {
  services.spawn([backend = services.backend(), address = std::move(address)] {
    return AppEvent{AppEvent::ExternalOpened{backend->open_external_url(address)}};
  });
}

void refresh_account(const Services& services) {
  services.spawn([backend = services.backend()] {
    return AppEvent{AppEvent::AccountLoaded{backend->account_status()}};
  });
}

void boot(const Services& services) {
  services.spawn([backend = services.backend()] {
    auto status = backend->onboarding_status();
    if (!status) return AppEvent{AppEvent::Booted{std::unexpected(status.error())}};
    return AppEvent{AppEvent::Booted{std::pair(*status, backend->engine_snapshot())}};
  });
}

void load_home(const Services& services) {
  services.spawn([backend = services.backend()] {
    auto recent = backend->transcript_history(kHomeRows);
    if (!recent) return AppEvent{AppEvent::HomeLoaded{std::unexpected(recent.error())}};
    auto stats = backend->history_stats();
    if (!stats) return AppEvent{AppEvent::HomeLoaded{std::unexpected(stats.error())}};
    return AppEvent{AppEvent::HomeLoaded{HomeData{std::move(*recent), std::move(*stats)}}};
  });
}

void load_settings(const Services& services, SettingsTarget target) {
  services.spawn([backend = services.backend(), target] {
    auto state = target == SettingsTarget::Settings ? backend->refresh_settings_state()
                                                    : backend->settings_state();
    return AppEvent{AppEvent::SettingsLoaded{std::move(state), target}};
  });
}

void repair_permissions(const Services& services) {
  services.spawn([backend = services.backend()] {
    return AppEvent{AppEvent::PermissionsRepaired{backend->request_permissions()}};
  });
}

void onboarding_open(const Services& services, bool probe) {
  services.spawn([backend = services.backend()] {
    return onboarding({OnboardingReply::Settings{backend->refresh_settings_state()}});
  });
  if (!probe) return;
  services.spawn([backend = services.backend()] {
    return onboarding({OnboardingReply::Permissions{backend->probe_onboarding_status()}});
  });
}

void onboarding_request_permissions(const Services& services) {
  services.spawn([backend = services.backend()] {
    return onboarding({OnboardingReply::PermissionRequest{backend->request_permissions()}});
  });
}

void onboarding_ensure_model(const Services& services) {
  services.spawn([backend = services.backend()] {
    if (backend->local_stt_model_ready()) return onboarding({OnboardingReply::Model{{}}});
    return onboarding({OnboardingReply::Model{backend->prepare_local_stt_model()}});
  });
}

void onboarding_persist(const Services& services, SettingsPatch patch, bool completing) {
  services.spawn([backend = services.backend(), patch = std::move(patch), completing]() mutable {
    return onboarding(
        {OnboardingReply::Saved{backend->save_settings(std::move(patch)), completing}});
  });
}

void onboarding_start_meter(const Services& services, std::optional<std::string> device) {
  services.spawn([backend = services.backend(), device = std::move(device)]() mutable {
    (void)backend->stop_mic_meter();
    return onboarding({OnboardingReply::MeterStarted{backend->start_mic_meter_on(device)}});
  });
}

void onboarding_poll_level(const Services& services) {
  services.spawn([backend = services.backend()] {
    return onboarding({OnboardingReply::MeterLevel{backend->mic_meter_level()}});
  });
}

void onboarding_last_transcript(const Services& services) {
  services.spawn([backend = services.backend()] {
    return onboarding({OnboardingReply::LastTranscript{backend->transcript_history(1)}});
  });
}

void onboarding_stop_meter(const Services& services) {
  services.spawn_silent([backend = services.backend()] { (void)backend->stop_mic_meter(); });
}

void pause_hotkeys(const Services& services, bool paused) {
  services.spawn_silent(
      [backend = services.backend(), paused] { backend->set_hotkeys_paused(paused); });
}

void apply_tray_style(const Services& services, StyleSetter setter,
                      std::shared_ptr<TrayControl> tray, std::string style) {
  services.spawn_silent([backend = services.backend(), setter = std::move(setter),
                         tray = std::move(tray), style = std::move(style)] {
    if (setter) {
      if (auto failed = setter(style)) base::log("[vorlane] ", "{}", *failed);
    }
    // The live backend's snapshot cannot fail; a tray that went away shows nothing.
    auto snapshot = backend->engine_snapshot();
    if (tray) tray->show_style(snapshot.prompt_mode);
  });
}

}  // namespace vorlane::shell::requests
