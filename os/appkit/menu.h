// NSApplication's main menu as the window hosts make sure of it: menus of items with their
// key equivalents. Main thread only; the simulated desktop starts without one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace os::appkit {

struct MenuItem {
  std::string title;
  std::string key_equivalent;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
  std::vector<Menu> submenus;
  friend bool operator==(const Menu&, const Menu&) = default;
};

// NSApp mainMenu; none until one is set.
std::optional<Menu> main_menu();
void set_main_menu(std::optional<Menu> menu);

}  // namespace os::appkit
