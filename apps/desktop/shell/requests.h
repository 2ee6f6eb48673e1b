// The requests the views and the application state start, one per backend call sequence; each
// returns at once and its result arrives as an AppEvent (see Services::spawn).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "apps/desktop/shell/services.h"
#include "apps/desktop/shell/shell.h"

namespace vorlane::shell {

namespace requests {

void open_external(const Services& services, std::string address);
void refresh_account(const Services& services);
// onboarding_status, then engine_snapshot.
void boot(const Services& services);
// The five newest history entries, then the statistics.
void load_home(const Services& services);
// The settings state for a view: read again from its sources for the settings dialog.
void load_settings(const Services& services, SettingsTarget target);
void repair_permissions(const Services& services);

// The onboarding's requests.
// The settings state, and the permission probe when `probe` is set.
void onboarding_open(const Services& services, bool probe);
void onboarding_request_permissions(const Services& services);
void onboarding_ensure_model(const Services& services);
void onboarding_persist(const Services& services, SettingsPatch patch, bool completing);
void onboarding_start_meter(const Services& services, std::optional<std::string> device);
void onboarding_poll_level(const Services& services);
void onboarding_last_transcript(const Services& services);
void onboarding_stop_meter(const Services& services);
void pause_hotkeys(const Services& services, bool paused);

// The style chosen in the menu-bar item: stored through the setter, then the menu shows the
// engine's current style.
void apply_tray_style(const Services& services, StyleSetter setter,
                      std::shared_ptr<TrayControl> tray, std::string style);

}  // namespace requests
}  // namespace vorlane::shell
