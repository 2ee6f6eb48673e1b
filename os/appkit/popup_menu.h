// NSMenu's pop-up form as a window shows it: one menu at a time per process, popped up at a
// point of a window and completed later on the main thread with the chosen item's identifier,
// or none when the user dismissed it. On this machine the user is the simulated desktop
// (os/appkit/sim.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace os::appkit {

struct MenuItem {
  std::string id;
  std::string title;
  bool enabled = true;
};

struct PopupMenuShown {
  std::vector<MenuItem> items;
  uint64_t window = 0;  // the window it opened over
  float x = 0, y = 0;   // points, in the window
};

using MenuDone = std::function<void(std::optional<std::string> id)>;

// Pops the menu up; `done` runs once when the user picks an item or dismisses the menu. A menu
// popped up while another is open dismisses the earlier one first.
void popup_menu(PopupMenuShown menu, MenuDone done);
// Closes the open menu without calling its completion (its window went away).
void close_popup_menu();

}  // namespace os::appkit
