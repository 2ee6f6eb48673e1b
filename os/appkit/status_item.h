// The menu bar's status items as AppKit offers them: native menus built item by item, icons
// from RGBA pixels, a status item with icon, tooltip and menu, and one process-wide handler
// that hears the identifier of every activated menu item. Everything belongs to the main
// thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/error.h"

namespace os::appkit {

using Error = os::Error;

struct MenuNode {
  enum class Kind { Item, Check, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id;  // empty for separators and submenus
  std::string label;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuNode> children;
  friend bool operator==(const MenuNode&, const MenuNode&) = default;
};

class Menu {
 public:
  std::expected<void, Error> append_item(std::string id, std::string label, bool enabled);
  std::expected<void, Error> append_check_item(std::string id, std::string label, bool enabled,
                                               bool checked);
  std::expected<void, Error> append_separator();
  std::expected<void, Error> append_submenu(std::string label, bool enabled, Menu submenu);

  const std::vector<MenuNode>& nodes() const { return nodes_; }

 private:
  std::expected<void, Error> append(MenuNode node);
  std::vector<MenuNode> nodes_;
};

class Icon {
 public:
  // Four bytes per pixel, rows top to bottom; the size must match the pixels.
  static std::expected<Icon, Error> from_rgba(std::vector<uint8_t> rgba, uint32_t width,
                                              uint32_t height);
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const std::vector<uint8_t>& rgba() const { return rgba_; }

 private:
  Icon(std::vector<uint8_t> rgba, uint32_t width, uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}
  std::vector<uint8_t> rgba_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

struct StatusItemOptions {
  std::string id;
  Icon icon;
  bool icon_is_template = false;
  std::string tooltip;
  Menu menu;
  bool menu_on_left_click = false;
};

// Shown in the menu bar while it exists.
class StatusItem {
 public:
  static std::expected<StatusItem, Error> create(StatusItemOptions options);

  StatusItem(StatusItem&& other) noexcept;
  StatusItem& operator=(StatusItem&& other) noexcept;
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;
  ~StatusItem();

  std::expected<void, Error> set_menu(Menu menu);

 private:
  explicit StatusItem(uint64_t handle) : handle_(handle) {}
  uint64_t handle_ = 0;
};

using MenuEventHandler = std::function<void(std::string_view menu_id)>;

// Installs the process-wide handler (a later call replaces it); it is called on the main
// thread.
void set_menu_event_handler(MenuEventHandler handler);

}  // namespace os::appkit
