// The process's one pop-up menu and its completion.
#include "os/appkit/popup_menu.h"

#include <mutex>
#include <utility>

#include "os/sim/sim.h"

namespace os::appkit {
namespace {

struct Open {
  PopupMenuShown menu;
  MenuDone done;
};

std::mutex g_mutex;
std::optional<Open> g_open;

// Takes the open menu out under the lock; its completion runs outside it.
std::optional<Open> take() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_open, std::nullopt);
}

const os::sim::OnReset reset_menu([] { (void)take(); });

}  // namespace

void popup_menu(PopupMenuShown menu, MenuDone done) {
  if (std::optional<Open> earlier = take(); earlier && earlier->done) earlier->done(std::nullopt);
  std::lock_guard lock(g_mutex);
  g_open = Open{std::move(menu), std::move(done)};
}

void close_popup_menu() {
  (void)take();
}

namespace sim {

std::optional<PopupMenuShown> open_menu() {
  std::lock_guard lock(g_mutex);
  if (!g_open) return std::nullopt;
  return g_open->menu;
}

bool choose_menu_item(std::optional<std::string> id) {
  std::optional<Open> open;
  {
    std::lock_guard lock(g_mutex);
    if (!g_open) return false;
    if (id) {
      bool choosable = false;
      for (const MenuItem& item : g_open->menu.items)
        if (item.id == *id && item.enabled) choosable = true;
      if (!choosable) return false;
    }
    open = std::exchange(g_open, std::nullopt);
  }
  if (open->done) open->done(std::move(id));
  return true;
}

}  // namespace sim
}  // namespace os::appkit
