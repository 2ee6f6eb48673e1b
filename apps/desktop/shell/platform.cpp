#include "apps/desktop/shell/platform.h"

#include <cmath>
#include <cstdlib>
#include <system_error>

#include "base/executable_path.h"
#include "base/log.h"
#include "core/config/config.h"
#include "quon/element/color.h"
#include "quon/window/native_background.h"

namespace vorlane::shell::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "[vorlane] ";

void forward_hotkey(const std::weak_ptr<live::LiveBackend>& weak, hotkeys::HotkeyEvent event) {
  auto backend = weak.lock();
  if (!backend) return;
  api::Result<void> sent;
  switch (event) {
    case hotkeys::HotkeyEvent::Pressed:
      sent = backend->press_hotkey();
      break;
    case hotkeys::HotkeyEvent::Released:
      sent = backend->release_hotkey();
      break;
    case hotkeys::HotkeyEvent::Toggle:
      sent = backend->toggle_hotkey();
      break;
  }
  if (!sent) base::log(kLog, "{}", sent.error());
}

// Gamma-encoded sRGB of a linear channel, clamped and rounded to 8 bits.
uint8_t srgb8(float linear) {
  double v = linear;
  double encoded = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  encoded = std::clamp(encoded, 0.0, 1.0);
  return static_cast<uint8_t>(std::lround(encoded * 255.0));
}

}  // namespace

std::expected<StartedHotkeys, std::string> start_hotkeys(
    const std::shared_ptr<live::LiveBackend>& backend, std::shared_ptr<base::Clock> clock) {
  std::weak_ptr<live::LiveBackend> weak_backend = backend;
  auto started = hotkeys::Hotkeys::start(
      [weak_backend](hotkeys::HotkeyEvent event) { forward_hotkey(weak_backend, event); },
      std::move(clock));
  if (!started) return std::unexpected(started.error());
  auto service = std::make_shared<hotkeys::Hotkeys>(std::move(*started));

  std::weak_ptr<hotkeys::Hotkeys> weak = service;
  auto rebind = std::make_shared<const live::HotkeyRuntimeFn>(
      [weak](const std::string& mode,
             const hotkey::HotkeyBinding& binding) -> std::expected<void, std::string> {
        auto hotkeys = weak.lock();
        if (!hotkeys) return {};
        auto configured = hotkeys->configure(mode, binding.display_string());
        if (!configured) return std::unexpected(configured.error());
        return {};
      });

  StartedHotkeys out{service, std::nullopt};
  auto [mode, binding] = backend->hotkey_config();
  auto configured = service->configure(mode, binding.display_string());
  if (!configured) {
    out.warning = configured.error();
  } else if (configured->warning) {
    out.warning = configured->warning;
  }
  backend->set_hotkey_runtime(std::move(rebind));  // under the backend's hotkey lock
  return out;
}

void RealTray::show_style(const std::string& style) {
  auto shown = tray_->set_prompt_mode(style, last_translate_mode());
  if (!shown) base::log(kLog, "{}", shown.error());
}

std::expected<MadeTray, tray_menu::TrayError> make_tray(
    const std::shared_ptr<live::LiveBackend>& backend, const std::string& style,
    std::function<void()> wake) {
  tray_menu::TrayOptions options{.icon = tray_menu::TrayImage::default_icon(),
                                 .tooltip = "Vorlane",
                                 .prompt_mode = style,
                                 .last_translate = last_translate_mode(),
                                 .wake = std::move(wake)};
  auto created = tray_menu::Tray::create(std::move(options));
  if (!created) return std::unexpected(created.error());
  auto tray = std::make_shared<tray_menu::Tray>(std::move(created->first));
  StyleSetter setter = [backend](const std::string& mode) -> std::optional<std::string> {
    auto set = backend->set_prompt_mode(mode);
    if (!set) return set.error();
    return std::nullopt;
  };
  return MadeTray{std::make_shared<RealTray>(std::move(tray)), std::move(setter),
                  std::move(created->second)};
}

std::shared_ptr<const live::Autostart> make_autostart_from(
    std::expected<autostart::SystemAutostart, std::string> system) {
  if (!system) {
    base::log(kLog, "autostart unavailable ({}); the switch will not persist", system.error());
    return std::make_shared<live::NoopAutostart>(false);
  }
  return std::make_shared<AutostartAdapter>(
      std::make_unique<autostart::SystemAutostart>(std::move(*system)));
}

std::shared_ptr<const live::Autostart> make_autostart() {
  return make_autostart_from(autostart::SystemAutostart::create());
}

std::string last_translate_mode() {
  return std::string(config::load_config().last_translate_mode.id());
}

std::optional<fs::path> bundled_model_dir_from(const std::optional<std::string>& variable,
                                               const std::optional<fs::path>& executable) {
  fs::path candidate;
  if (variable && !variable->empty()) {
    candidate = *variable;
  } else if (executable) {
    fs::path folder = executable->parent_path();
    if (folder.empty()) folder = ".";
    bool in_bundle = folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents";
    candidate = in_bundle ? folder.parent_path() / "Resources" : folder;
  } else {
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::is_directory(candidate, ec)) return std::nullopt;
  return candidate;
}

std::optional<fs::path> bundled_model_dir() {
  std::optional<std::string> variable;
  if (const char* value = std::getenv("VORLANE_BUNDLED_MODEL_DIR")) variable = value;
  std::optional<fs::path> executable;
  if (auto exe = base::executable_path()) executable = std::move(*exe);
  return bundled_model_dir_from(variable, executable);
}

std::tuple<uint8_t, uint8_t, uint8_t> dark_background() {
  quon::element::Color c = quon::element::color::oklch(0.14f, 0.004f, 240.0f);
  return {srgb8(c.r), srgb8(c.g), srgb8(c.b)};
}

void apply_dark_background(os::window::Window& window) {
  auto [r, g, b] = dark_background();
  (void)quon::window::set_native_background(window, {r, g, b});
}

}  // namespace vorlane::shell::platform
