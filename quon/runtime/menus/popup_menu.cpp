// Looking up a menu's items and the pop-up errors' texts.
#include "quon/runtime/menus/popup_menu.h"

#include <algorithm>

namespace quon::runtime::menus {

const Item* PopupMenu::find(std::string_view id) const {
  auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
  return it == items.end() ? nullptr : &*it;
}

std::string PopupMenuError::message() const {
  switch (kind) {
    case Kind::NotOpen:
      return "no pop-up menu is open";
    case Kind::NoSuchItem:
      return "the pop-up menu has no item " + id;
    case Kind::Disabled:
      return "pop-up menu item " + id + " is disabled";
  }
  return {};
}

}  // namespace quon::runtime::menus
