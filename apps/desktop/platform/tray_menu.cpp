// The menu model: fixed entries around the style list of the catalogue.
#include "apps/desktop/platform/tray_menu.h"

#include <fmt/core.h>

#include "core/config/prompt_mode.h"

namespace vorlane::tray_menu {

MenuEntry MenuEntry::item(std::string id, std::string label) {
  return {Kind::Item, std::move(id), std::move(label), false, {}};
}
MenuEntry MenuEntry::check(std::string id, std::string label, bool checked) {
  return {Kind::Check, std::move(id), std::move(label), checked, {}};
}
MenuEntry MenuEntry::separator() {
  return {Kind::Separator, "", "", false, {}};
}
MenuEntry MenuEntry::submenu(std::string label, std::vector<MenuEntry> entries) {
  return {Kind::Submenu, "", std::move(label), false, std::move(entries)};
}

std::vector<MenuEntry> build_menu(std::string_view prompt_mode, std::string_view last_translate) {
  std::string current = config::normalize_prompt_mode(prompt_mode);
  std::vector<MenuEntry> styles;
  for (auto& [id, label] : config::tray_prompt_mode_options(current, last_translate)) {
    styles.push_back(
        MenuEntry::check(fmt::format("{}{}", kStyleIdPrefix, id), std::move(label), id == current));
  }
  return {
      MenuEntry::item("open", "Abrir Vorlane"),
      MenuEntry::item("settings", "Configurações"),
      MenuEntry::separator(),
      MenuEntry::submenu("Estilo", std::move(styles)),
      MenuEntry::separator(),
      MenuEntry::item("quit", "Sair"),
  };
}

}  // namespace vorlane::tray_menu
