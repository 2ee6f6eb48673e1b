// Choosing the start-at-login switch the backend gets.
#include "apps/desktop/src/autostart_adapter.h"

#include "base/log.h"

namespace vorlane::app {

std::shared_ptr<const live::Autostart> make_autostart() {
  auto system = autostart::SystemAutostart::create();
  if (!system) {
    base::log("[vorlane] ", "start at login unavailable ({}); using an in-memory switch",
              system.error());
    return std::make_shared<live::NoopAutostart>(false);
  }
  return std::make_shared<AutostartAdapter>(
      std::make_unique<autostart::SystemAutostart>(std::move(*system)));
}

}  // namespace vorlane::app
