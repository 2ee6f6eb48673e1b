// The shared application object, the uptime clock and the double-click interval. User defaults
// are held by the simulated desktop (os/appkit/sim.cpp).
#include "os/appkit/application.h"

#include <chrono>

#include "os/appkit/sim.h"

namespace os::appkit {

NSApplication& NSApplication::shared() {
  static NSApplication app;
  return app;
}

void NSApplication::reset() {
  *this = NSApplication();
}

double system_uptime() {
  if (auto set = sim::system_uptime()) return *set;
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double double_click_interval() {
  return 0.5;
}

}  // namespace os::appkit
