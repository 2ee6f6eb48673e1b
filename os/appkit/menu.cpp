// The application's main menu on the simulated desktop, reset by os::sim::reset().
#include "os/appkit/menu.h"

#include <mutex>

#include "os/sim/sim.h"

namespace os::appkit {
namespace {

struct MainMenu {
  std::mutex mutex;
  std::optional<Menu> menu;
};

MainMenu& main() {
  static MainMenu m;
  return m;
}

const os::sim::OnReset reset_main_menu([] {
  std::lock_guard lock(main().mutex);
  main().menu.reset();
});

}  // namespace

std::optional<Menu> main_menu() {
  std::lock_guard lock(main().mutex);
  return main().menu;
}

void set_main_menu(std::optional<Menu> menu) {
  std::lock_guard lock(main().mutex);
  main().menu = std::move(menu);
}

}  // namespace os::appkit
