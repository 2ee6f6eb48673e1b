// The menu of the menu-bar item as plain values: open, settings, the style submenu, quit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlane::tray_menu {

struct MenuEntry {
  enum class Kind { Item, Check, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id;  // empty for separators and submenus
  std::string label;
  bool checked = false;
  std::vector<MenuEntry> entries;  // a submenu's

  static MenuEntry item(std::string id, std::string label);
  static MenuEntry check(std::string id, std::string label, bool checked);
  static MenuEntry separator();
  static MenuEntry submenu(std::string label, std::vector<MenuEntry> entries);
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

inline constexpr std::string_view kStyleIdPrefix = "style:";

// The six entries; the "Estilo" submenu checks the normalised current style.
std::vector<MenuEntry> build_menu(std::string_view prompt_mode, std::string_view last_translate);

}  // namespace vorlane::tray_menu
