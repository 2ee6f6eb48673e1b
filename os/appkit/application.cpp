// The shared application object, the uptime clock, user defaults and the double-click
// interval of the simulated desktop.
#include "os/appkit/application.h"

#include <chrono>
#include <mutex>

#include "os/sim/sim.h"

namespace os::appkit {
namespace {

struct Defaults {
  std::mutex mutex;
  std::map<std::string, std::string> strings;
  std::optional<double> uptime;
};

Defaults& defaults() {
  static Defaults d;
  return d;
}

const os::sim::OnReset reset_application([] {
  NSApplication::shared().reset();
  std::lock_guard lock(defaults().mutex);
  defaults().strings.clear();
  defaults().uptime.reset();
});

}  // namespace

NSApplication& NSApplication::shared() {
  static NSApplication app;
  return app;
}

void NSApplication::reset() {
  *this = NSApplication();
}

double system_uptime() {
  {
    std::lock_guard lock(defaults().mutex);
    if (defaults().uptime) return *defaults().uptime;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void set_system_uptime(std::optional<double> seconds) {
  std::lock_guard lock(defaults().mutex);
  defaults().uptime = seconds;
}

std::optional<std::string> user_default_string(const std::string& key) {
  std::lock_guard lock(defaults().mutex);
  auto it = defaults().strings.find(key);
  if (it == defaults().strings.end()) return std::nullopt;
  return it->second;
}

void set_user_default(const std::string& key, std::optional<std::string> value) {
  std::lock_guard lock(defaults().mutex);
  if (value)
    defaults().strings[key] = std::move(*value);
  else
    defaults().strings.erase(key);
}

double double_click_interval() {
  return 0.5;
}

}  // namespace os::appkit
