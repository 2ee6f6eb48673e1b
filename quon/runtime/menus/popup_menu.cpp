// Finding items, validating a request, the JSON form, anchoring and the errors' texts.
#include "quon/runtime/menus/popup_menu.h"

#include <set>

#include "base/escape.h"

namespace quon::runtime::menus {
namespace popup_menu_model {

const Item* find_in(const PopupMenu& menu, std::string_view id) {
  for (const Entry& e : menu.entries) {
    if (const auto* item = std::get_if<Item>(&e)) {
      if (item->id == id) return item;
    } else if (const auto* sub = std::get_if<Submenu>(&e); sub && sub->menu) {
      if (const Item* found = find_in(*sub->menu, id)) return found;
    }
  }
  return nullptr;
}

std::optional<std::string> check(const PopupMenu& menu, std::set<std::string>& ids) {
  for (const Entry& e : menu.entries) {
    if (const auto* item = std::get_if<Item>(&e)) {
      if (item->id.empty()) return "an item has an empty id";
      if (!ids.insert(item->id).second) return "duplicate item id " + base::debug_quoted(item->id);
    } else if (const auto* sub = std::get_if<Submenu>(&e); sub && sub->menu) {
      if (auto fault = check(*sub->menu, ids)) return fault;
    }
  }
  return std::nullopt;
}

std::string keycaps(const element::Shortcut& s) {
  std::string out;
  for (const std::string& cap : s.menu_keycaps())
    out += cap;
  return out;
}

// Keys in sorted order, as the JSON form promises.
void write(std::string& out, const PopupMenu& menu) {
  out += "{\"items\":[";
  bool first = true;
  for (const Entry& e : menu.entries) {
    if (!first) out += ',';
    first = false;
    if (const auto* item = std::get_if<Item>(&e)) {
      out += "{\"checked\":";
      out += item->checked ? "true" : "false";
      out += ",\"enabled\":";
      out += item->enabled ? "true" : "false";
      out += ",\"id\":" + base::quoted_string(item->id);
      if (item->shortcut && item->shortcut->key != 255)
        out += ",\"keyEquivalent\":" + base::quoted_string(keycaps(*item->shortcut));
      if (item->symbol) out += ",\"symbol\":" + base::quoted_string(*item->symbol);
      out += ",\"title\":" + base::quoted_string(item->title) + "}";
    } else if (const auto* sub = std::get_if<Submenu>(&e)) {
      out += "{\"menu\":";
      write(out, sub->menu ? *sub->menu : PopupMenu{});
      out += ",\"submenu\":" + base::quoted_string(sub->title) + "}";
    } else {
      out += "{\"separator\":true}";
    }
  }
  out += ']';
  if (menu.selected) out += ",\"selected\":" + base::quoted_string(*menu.selected);
  out += '}';
}

}  // namespace popup_menu_model

using namespace popup_menu_model;

const Item* PopupMenu::find(std::string_view id) const {
  return find_in(*this, id);
}

std::string PopupMenu::to_json() const {
  std::string out;
  write(out, *this);
  return out;
}

std::optional<std::string> Request::validate() const {
  std::set<std::string> ids;
  return check(menu, ids);
}

Show Show::make(PopupMenu menu, float x, float y, float width, float height,
                const PopupAnchor& anchor) {
  Show s;
  bool over = false;
  if (menu.selected)
    for (const Entry& e : menu.entries)
      if (const auto* item = std::get_if<Item>(&e); item && item->id == *menu.selected) over = true;
  if (over) s.selected_id = menu.selected;
  s.x = x;
  s.y = over ? y : y + height;
  s.min_width = anchor.key() ? width : 0;
  s.menu = std::move(menu);
  return s;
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
