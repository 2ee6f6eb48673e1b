// The simulated menu bar: the status items shown, their menus, clicks on menu items, and
// failure injection into menu, icon and status item calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/appkit/status_item.h"

namespace os::sim::status_bar {

enum class Operation { AppendMenuItem, CreateIcon, CreateStatusItem, SetMenu };

// The next `times` calls of that operation fail with `message` (every one with times -1).
void inject_failure(Operation op, std::string message, int times = 1);

struct ShownItem {
  std::string id;
  std::string tooltip;
  uint32_t icon_width = 0;
  uint32_t icon_height = 0;
  bool icon_is_template = false;
  bool menu_on_left_click = false;
  std::vector<os::appkit::MenuNode> menu;
};

std::vector<ShownItem> items();

// Clicks the enabled menu item with that identifier in a shown status item's menu: the
// handler hears it through the main queue. False when no such item is shown.
bool click_menu_item(std::string_view menu_id);

// For the appkit layer.
std::optional<os::appkit::Error> take_failure(Operation op);
uint64_t show(ShownItem item);
bool replace_menu(uint64_t handle, std::vector<os::appkit::MenuNode> menu);
void remove(uint64_t handle);
void set_handler(os::appkit::MenuEventHandler handler);

}  // namespace os::sim::status_bar
