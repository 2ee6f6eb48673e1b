// The process's one pop-up menu and its completion.
#include "os/appkit/popup_menu.h"

#include <utility>

#include "os/appkit/one_open.h"
#include "os/sim/sim.h"

namespace os::appkit {
namespace {

OneOpen<PopupMenuShown> g_menu;
const os::sim::OnReset reset_menu([] { g_menu.close(); });

}  // namespace

void popup_menu(PopupMenuShown menu, MenuDone done) {
  g_menu.open(std::move(menu), std::move(done));
}

void close_popup_menu() {
  g_menu.close();
}

namespace sim {

std::optional<PopupMenuShown> open_menu() {
  return g_menu.shown();
}

bool choose_menu_item(std::optional<std::string> id) {
  return g_menu.complete(id, [&id](const PopupMenuShown& menu) {
    if (!id) return true;  // a dismissal
    for (const MenuItem& item : menu.items)
      if (item.id == *id && item.enabled) return true;
    return false;
  });
}

}  // namespace sim
}  // namespace os::appkit
