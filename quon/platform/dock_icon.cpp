// The Dock icon through the activation policy.
#include "quon/platform/dock_icon.h"

#include "os/appkit/application.h"
#include "os/dispatch/main_queue.h"
#include "quon/platform/native_menu.h"

namespace quon::platform::macos {

void set_dock_icon(bool show) {
  if (!os::dispatch::is_main()) return;
  auto& app = os::appkit::NSApplication::shared();
  if (show) {
    native_menu::default_macos::ensure_app_menu();
    app.set_activation_policy(os::appkit::ActivationPolicy::Regular);
  } else {
    app.set_activation_policy(os::appkit::ActivationPolicy::Accessory);
  }
}

}  // namespace quon::platform::macos
