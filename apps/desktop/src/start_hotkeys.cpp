// Hotkey events become press, release and toggle commands of the backend.
#include "apps/desktop/src/start_hotkeys.h"

#include "base/log.h"

namespace vorlane::app {

namespace {

void forward(const std::weak_ptr<live::LiveBackend>& weak, hotkeys::HotkeyEvent event) {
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
  if (!sent) base::log("[vorlane] ", "hotkey command failed: {}", sent.error());
}

}  // namespace

live::HotkeyRuntime hotkey_runtime(std::weak_ptr<hotkeys::Hotkeys> service) {
  return std::make_shared<const live::HotkeyRuntimeFn>(
      [service = std::move(service)](
          const std::string& mode,
          const hotkey::HotkeyBinding& binding) -> std::expected<void, std::string> {
        auto hotkeys = service.lock();
        if (!hotkeys) return {};
        auto configured = hotkeys->configure(mode, binding.display_string());
        if (!configured) return std::unexpected(configured.error());
        return {};
      });
}

std::expected<std::shared_ptr<hotkeys::Hotkeys>, std::string> start_hotkeys(
    const std::shared_ptr<live::LiveBackend>& backend) {
  std::weak_ptr<live::LiveBackend> weak = backend;
  auto started =
      hotkeys::Hotkeys::start([weak](hotkeys::HotkeyEvent event) { forward(weak, event); });
  if (!started) return std::unexpected(started.error());
  auto service = std::make_shared<hotkeys::Hotkeys>(std::move(*started));

  auto [mode, binding] = backend->hotkey_config();
  auto configured = service->configure(mode, binding.display_string());
  if (!configured) return std::unexpected(configured.error());
  if (configured->warning) base::log("[vorlane] ", "hotkey: {}", *configured->warning);

  backend->set_hotkey_runtime(hotkey_runtime(service));
  return service;
}

}  // namespace vorlane::app
