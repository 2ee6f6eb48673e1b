// The process's main menu and URL-event handler.
#include "os/appkit/main_menu.h"

#include <mutex>
#include <utility>

#include "os/sim/sim.h"

namespace os::appkit {
namespace {

std::mutex g_mutex;
std::vector<MenuBarMenu> g_menus;
unsigned g_rebuilds = 0;
std::function<void(std::string)> g_url_handler;
bool g_fail_url_handler = false;

const os::sim::OnReset reset_menu([] {
  std::lock_guard lock(g_mutex);
  g_menus.clear();
  g_rebuilds = 0;
  g_url_handler = nullptr;
  g_fail_url_handler = false;
});

}  // namespace

void set_main_menu(std::vector<MenuBarMenu> menus) {
  std::lock_guard lock(g_mutex);
  g_menus = std::move(menus);
  ++g_rebuilds;
}

std::vector<MenuBarMenu> main_menu() {
  std::lock_guard lock(g_mutex);
  return g_menus;
}

bool set_url_event_handler(std::function<void(std::string url)> handler) {
  std::lock_guard lock(g_mutex);
  if (g_fail_url_handler) return false;
  g_url_handler = std::move(handler);
  return true;
}

namespace sim {

unsigned main_menu_rebuilds() {
  std::lock_guard lock(g_mutex);
  return g_rebuilds;
}

bool send_url(const std::string& url) {
  std::function<void(std::string)> handler;
  {
    std::lock_guard lock(g_mutex);
    handler = g_url_handler;
  }
  if (!handler) return false;
  handler(url);
  return true;
}

void fail_url_handler(bool fail) {
  std::lock_guard lock(g_mutex);
  g_fail_url_handler = fail;
}

}  // namespace sim
}  // namespace os::appkit
