// The live pieces of the shell over the platform services and the live backend: the global
// hotkeys, the menu-bar item, start at login, and the helpers the start-up uses.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "apps/desktop/backend/live/autostart.h"
#include "apps/desktop/backend/live/live_backend.h"
#include "apps/desktop/platform/autostart.h"
#include "apps/desktop/platform/hotkeys.h"
#include "apps/desktop/platform/tray.h"
#include "apps/desktop/shell/shell.h"
#include "base/channel.h"

namespace os::window {
class Window;
}

namespace vorlane::shell::platform {

struct StartedHotkeys {
  std::shared_ptr<hotkeys::Hotkeys> service;
  std::optional<std::string> warning;  // the saved binding could not be registered as asked
};

// The hotkey service driving the backend's press, release and toggle, configured with the
// backend's binding; the backend re-registers later changes through a weak reference, so the
// rebind does nothing once the caller drops the service.
std::expected<StartedHotkeys, std::string> start_hotkeys(
    const std::shared_ptr<live::LiveBackend>& backend, std::shared_ptr<base::Clock> clock = {});

// The menu-bar item's control: the menu shows a style, the last translation style read again.
class RealTray final : public TrayControl {
 public:
  explicit RealTray(std::shared_ptr<tray_menu::Tray> tray) : tray_(std::move(tray)) {}
  void show_style(const std::string& style) override;

 private:
  std::shared_ptr<tray_menu::Tray> tray_;
};

struct MadeTray {
  std::shared_ptr<TrayControl> control;
  StyleSetter set_style;  // LiveBackend::set_prompt_mode
  base::Receiver<tray_menu::TrayEvent> events;
};

// The menu-bar item showing `style`; `wake` runs after each menu event is queued.
std::expected<MadeTray, tray_menu::TrayError> make_tray(
    const std::shared_ptr<live::LiveBackend>& backend, const std::string& style,
    std::function<void()> wake = {});

// The backend's start-at-login switch over the platform's registration.
class AutostartAdapter final : public live::Autostart {
 public:
  explicit AutostartAdapter(std::unique_ptr<autostart::Autostart> inner)
      : inner_(std::move(inner)) {}
  std::expected<bool, std::string> is_enabled() const override { return inner_->is_enabled(); }
  std::expected<void, std::string> set_enabled(bool enabled) const override {
    return inner_->set_enabled(enabled);
  }

 private:
  std::unique_ptr<autostart::Autostart> inner_;
};

// The adapter over the system's start at login; an in-memory switch (off) when that is
// unavailable, which holds its value until the application quits.
std::shared_ptr<const live::Autostart> make_autostart();
// The same with the system service's outcome given.
std::shared_ptr<const live::Autostart> make_autostart_from(
    std::expected<autostart::SystemAutostart, std::string> system);

// The settings file's last translation style.
std::string last_translate_mode();

// VORLANE_BUNDLED_MODEL_DIR when set and not empty; otherwise the executable's folder, or the
// bundle's "Contents/Resources" when the executable sits in "Contents/MacOS". Only an existing
// folder is given.
std::optional<std::filesystem::path> bundled_model_dir();
std::optional<std::filesystem::path> bundled_model_dir_from(
    const std::optional<std::string>& variable,
    const std::optional<std::filesystem::path>& executable);

// The main window's dark background, OKLCH(0.14, 0.004, 240) in 8-bit sRGB.
std::tuple<uint8_t, uint8_t, uint8_t> dark_background();
// The native-window hook: sets that background; a window without a native handle is left.
void apply_dark_background(os::window::Window& window);

}  // namespace vorlane::shell::platform
