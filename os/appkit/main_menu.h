// NSApplication's main menu as the menu bar shows it: top-level menus with their items, set
// whole by the application. Main thread only; the simulated desktop (os/appkit/sim.h) reads
// the menus.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace os::appkit {

struct MenuBarItem {
  std::string id;     // empty for the system's standard items
  std::string title;  // "-" is a separator
  bool enabled = true;
};

struct MenuBarMenu {
  std::string title;
  std::vector<MenuBarItem> items;
};

// Replaces the whole main menu; each call counts as one rebuild.
void set_main_menu(std::vector<MenuBarMenu> menus);
std::vector<MenuBarMenu> main_menu();

}  // namespace os::appkit
